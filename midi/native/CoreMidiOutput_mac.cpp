#include "midi/native/CoreMidiOutput_mac.h"

#if JUCE_MAC || KVU_COREMIDI_STANDIN
#include "midi/native/CoreMidiPackets.h"
#include "log/Logging.h"
#include <mutex>

// Recent SDKs mark the packet-list calls deprecated in favour of event lists; they remain the
// system's way to hand it a byte stream unchanged.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
    /** A CoreFoundation copy of a string, released with the holder. */
    class CoreMidiName
    {
    public:
        explicit CoreMidiName (const juce::String& s)
            : ref (CFStringCreateWithCString (nullptr, s.toRawUTF8(), kCFStringEncodingUTF8)) {}

        ~CoreMidiName()
        {
            if (ref != nullptr)
                CFRelease (ref);
        }

        CFStringRef get() const noexcept   { return ref; }

    private:
        const CFStringRef ref;

        JUCE_DECLARE_NON_COPYABLE (CoreMidiName)
    };

    /** The process's client: made by the first output that opens, then kept to the process's
        end (0 while it can't be made: a later open tries again). Message thread. */
    MIDIClientRef getProcessClient (const juce::String& clientName)
    {
        static std::mutex lock;
        static MIDIClientRef client = 0;

        const std::lock_guard<std::mutex> sl (lock);

        if (client == 0)
        {
            // No notifications: the ports are listed through JUCE, which has a client of its own.
            const CoreMidiName cfName (clientName);
            MIDIClientRef made = 0;
            const auto status = MIDIClientCreate (cfName.get(), nullptr, nullptr, &made);

            if (status == noErr)
                client = made;
            else
                kvu_log ("CoreMIDI client " + clientName + " can't be made (" + juce::String ((int) status) + ")");
        }

        return client;
    }
}

//==============================================================================
std::unique_ptr<CoreMidiOutput> CoreMidiOutput::open (const juce::String& identifier,
                                                      const juce::String& portName,
                                                      const juce::String& clientName)
{
    const auto uniqueId = CoreMidiPackets::parseUniqueId (identifier);
    MIDIObjectRef object = 0;
    MIDIObjectType type {};

    if (! uniqueId.has_value()
        || MIDIObjectFindByUniqueID (*uniqueId, &object, &type) != noErr
        || type != kMIDIObjectType_Destination)
    {
        kvu_log ("MIDI output " + portName + ": no CoreMIDI destination has the identifier " + identifier);
        return {};
    }

    const auto client = getProcessClient (clientName);

    if (client == 0)
        return {};

    const CoreMidiName cfName (portName);
    MIDIPortRef port = 0;
    const auto status = MIDIOutputPortCreate (client, cfName.get(), &port);

    if (status != noErr)
    {
        kvu_log ("MIDI output " + portName + ": no CoreMIDI port (" + juce::String ((int) status) + ")");
        return {};
    }

    return std::unique_ptr<CoreMidiOutput> (new CoreMidiOutput (port, (MIDIEndpointRef) object, portName));
}

CoreMidiOutput::CoreMidiOutput (MIDIPortRef p, MIDIEndpointRef e, const juce::String& n)
    : port (p), endpoint (e), name (n)
{
}

CoreMidiOutput::~CoreMidiOutput()
{
    if (bytesHeldBack > 0)
        kvu_log ("MIDI output " + name + ": " + juce::String ((juce::int64) bytesHeldBack)
                 + " bytes held back after a lost packet");

    MIDIPortDispose (port);
}

void CoreMidiOutput::sendMessageNow (const juce::MidiMessage& message)
{
    send (message.getRawData(), (size_t) message.getRawDataSize());
}

void CoreMidiOutput::sendBytesNow (const void* data, size_t numBytes)
{
    if (packetLost)
    {
        bytesHeldBack += numBytes;
        return;
    }

    packetLost = ! send (static_cast<const Byte*> (data), numBytes);
}

bool CoreMidiOutput::send (const Byte* data, size_t numBytes)
{
    if (numBytes == 0)
        return true;

    if (! isReachable())
    {
        kvu_log ("MIDI output " + name + ": " + juce::String ((juce::int64) numBytes) + " bytes not sent (the device has gone)");
        return false;
    }

    return CoreMidiPackets::forEachList (numBytes, [&] (size_t offset, size_t length)
    {
        const auto listSize = CoreMidiPackets::getListSize (length);
        listBuffer.resize ((listSize + sizeof (UInt32) - 1) / sizeof (UInt32));
        auto* list = reinterpret_cast<MIDIPacketList*> (listBuffer.data());

        // Time stamp 0: now. The sender paces the packets; the system must not hold them.
        auto* packet = MIDIPacketListInit (list);
        packet = MIDIPacketListAdd (list, listSize, packet, 0, length, data + offset);
        const auto status = packet != nullptr ? MIDISend (port, endpoint, list) : noErr;

        if (packet != nullptr && status == noErr)
            return true;

        jassert (packet != nullptr);   // the list is made to the packet's measure
        kvu_log ("MIDI output " + name + ": " + juce::String ((juce::int64) (numBytes - offset)) + " bytes not sent ("
                 + (packet != nullptr ? "status " + juce::String ((int) status) : juce::String ("no room in the packet list")) + ")");
        return false;
    });
}

bool CoreMidiOutput::isReachable()
{
    // A device unplugged may leave its endpoint behind, offline, where a send would go nowhere.
    // Other answers (a virtual endpoint without the property) leave it to MIDISend to fail.
    SInt32 offline = 0;
    const auto status = MIDIObjectGetIntegerProperty (endpoint, kMIDIPropertyOffline, &offline);

    if (status == kMIDIObjectNotFound)
        return false;

    return status != noErr || offline == 0;
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#endif
