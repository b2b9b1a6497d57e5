// The selector's handling of incoming MIDI: the bytes become a stream of messages, which
// reaches the selector's input callback while an inquiry for each built-in device ID is
// under way, as the MIDI input threads deliver them.
//
// The first byte chooses how the rest is cut into messages:
//   even: as a MIDI byte stream, a new message at every status byte, a SysEx message ending
//         with its F7 (what a port delivers from a well-behaved wire);
//   odd:  a length byte, then that many bytes of any content, again and again (what the
//         in-process ports and a broken driver can deliver: any bytes, any length, even none).
#include "FuzzSupport.h"
#include "midi/SysexMessages.h"

#include <vector>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    const juce::String portName ("Fuzz MIDI 1");

    /** Ports that open nothing: with the list empty an inquiry only records its device ID;
        with the one input listed, a reply can pin it. */
    class ListedPorts : public MidiPorts
    {
    public:
        juce::StringArray getInputNames() override   { return listed ? juce::StringArray (portName) : juce::StringArray(); }
        juce::StringArray getOutputNames() override  { return {}; }
        std::unique_ptr<Input> openInput (int, InputCallback&) override   { return {}; }
        std::unique_ptr<Output> openOutput (int) override                 { return {}; }

        bool listed = false;
    };

    std::shared_ptr<ListedPorts> ports;

    std::vector<Bytes> asMidiStream (const uint8_t* data, size_t size)
    {
        std::vector<Bytes> messages;
        Bytes current;

        for (size_t i = 0; i < size; ++i)
        {
            const auto byte = data[i];

            if (byte >= 0x80 && byte != 0xf7 && ! current.empty())
                messages.push_back (std::exchange (current, {}));

            current.push_back (byte);

            if (byte == 0xf7)
                messages.push_back (std::exchange (current, {}));
        }

        if (! current.empty())
            messages.push_back (current);

        return messages;
    }

    std::vector<Bytes> asLengthPrefixed (const uint8_t* data, size_t size)
    {
        std::vector<Bytes> messages;

        for (size_t i = 0; i < size;)
        {
            const size_t length = std::min ((size_t) data[i], size - i - 1);
            messages.emplace_back (data + i + 1, data + i + 1 + length);
            i += 1 + length;
        }

        return messages;
    }

    bool isVersionText (const juce::String& text)
    {
        return text.containsOnly ("0123456789.p");
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    ports = std::make_shared<ListedPorts>();
    MidiPorts::install (ports);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const auto messages = (data[0] & 1) == 0 ? asMidiStream (data + 1, size - 1)
                                             : asLengthPrefixed (data + 1, size - 1);

    for (const unsigned short deviceID : { SysexMessages::tarvexID, SysexMessages::lumentaID, SysexMessages::orvane44ID })
    {
        MIDIPortsSelector selector;

        ports->listed = false;

        if (selector.processMIDIDeviceInquiry (deviceID, false, 0) != MIDIPortsSelector::noDevice)
            FuzzSupport::fail ("an inquiry without ports found a device");

        ports->listed = true;

        for (const auto& message : messages)
        {
            // A message of no bytes still arrives as one, as the in-process ports pass it on.
            static const juce::uint8 none = 0;
            selector.handleIncomingMidiMessage (portName, juce::MidiMessage (message.empty() ? &none : message.data(),
                                                                             (int) message.size()));
        }

        const auto version = selector.getFirmwareVersion();
        const auto input = selector.getSelectedInputName();

        if (version != "Unknown" && ! isVersionText (version))
            FuzzSupport::fail ("firmware version text \"" + version + "\"");

        if ((input == "Auto") != (selector.getSelectedInputIndex() == -1) || (input != "Auto" && input != portName))
            FuzzSupport::fail ("selected input " + juce::String (selector.getSelectedInputIndex()) + " \"" + input + "\"");

        if (selector.isBootloader() && version.isNotEmpty())
            FuzzSupport::fail ("bootloader with firmware version \"" + version + "\"");
    }

    return 0;
}
