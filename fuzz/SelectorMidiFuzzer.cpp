// The selector's handling of incoming MIDI: the bytes are what came off the wire, made into
// messages by JUCE's parser of a system input (which the in-process ports run too), and the
// messages reach the selector's input callback while an inquiry for each built-in device ID
// is under way, as the MIDI input threads deliver them.
//
// The first byte chooses the pieces in which the driver hands the bytes over:
//   even: all in one piece;
//   odd:  a length byte, then that many bytes, again and again (a SysEx split anywhere).
#include "FuzzSupport.h"
#include "midi/SysexMessages.h"
#include "midi/MidiDataConcatenator.h"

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
        std::unique_ptr<Output> openOutput (int, OpenFailure* f = nullptr) override { return failWith (f, OpenFailure::gone); }

        bool listed = false;
    };

    std::shared_ptr<ListedPorts> ports;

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

    const auto pieces = (data[0] & 1) == 0 ? std::vector<Bytes> { Bytes (data + 1, data + size) }
                                           : asLengthPrefixed (data + 1, size - 1);

    for (const unsigned short deviceID : { SysexMessages::tarvexID, SysexMessages::lumentaID, SysexMessages::orvane44ID })
    {
        SystemClock clock;
        MIDIPortsSelector selector { clock };

        ports->listed = false;

        if (selector.processMIDIDeviceInquiry (deviceID, false, 0) != MIDIPortsSelector::noDevice)
            FuzzSupport::fail ("an inquiry without ports found a device");

        ports->listed = true;

        struct Delivery
        {
            MIDIPortsSelector& selector;
            void handleIncomingMidiMessage (void*, const juce::MidiMessage& m)   { selector.handleIncomingMidiMessage (portName, m); }
            void handlePartialSysexMessage (void*, const juce::uint8*, int, double) {}
        } delivery { selector };

        juce::MidiDataConcatenator parser (256);

        for (const auto& piece : pieces)
            parser.pushMidiData (piece.data(), (int) piece.size(), 0.0, (void*) nullptr, delivery);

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
