#pragma once

#include "midi/MidiPorts.h"

#if JUCE_MAC || KVU_COREMIDI_STANDIN
#include "midi/native/CoreMidiDeclarations_mac.h"
#include <vector>

/**
    A system MIDI output on CoreMIDI that delivers raw packets byte-exact.

    JUCE's own output turns each message into Universal MIDI Packets on macOS 11 and later,
    taking a message that starts with F0 for a whole SysEx message and dropping the bytes of
    one that doesn't: a firmware packet cut through a SysEx message arrives short or not at
    all. Here each packet goes to the endpoint as one packet list carrying exactly its bytes,
    which CoreMIDI documents as the way to send a SysEx message in parts.

    Raw packets are parts of one stream: once a packet is lost (the system refused it, or
    the endpoint has gone or is offline), the packets after it are held back too, so that the
    device sees a stream cut short instead of one with a hole in it.

    Every output is a port of its own on one CoreMIDI client that the process keeps to its
    end, as the system asks: a client disposed of may take the MIDI server with it.
*/
class CoreMidiOutput : public MidiPorts::Output
{
public:
    /** Opens an output to this destination.

        @param identifier  JUCE's identifier of the destination (see CoreMidiPackets::parseUniqueId)
        @param name        the output's name, what the list shows for the destination
        @param clientName  the name of the process's client, if this output makes it
        @returns the output; null when the identifier names no destination of the system, or
                 the client or port can't be made.

        Message thread, as MidiPorts::openOutput (CoreMIDI wants its client made there).
    */
    static std::unique_ptr<CoreMidiOutput> open (const juce::String& identifier,
                                                 const juce::String& name,
                                                 const juce::String& clientName);

    /** Disposes of the output's port, logging the bytes held back after a lost packet. The
        thread that used it, or any once it is no longer used. */
    ~CoreMidiOutput() override;

    /** See MidiPorts::Output: the sends come from one thread at a time, the output's user's.
        Each hands its bytes to MIDISend, which queues them and does not wait for the device. */
    juce::String getName() const override { return name; }
    void sendMessageNow (const juce::MidiMessage& message) override;
    void sendBytesNow (const void* data, size_t numBytes) override;

private:
    CoreMidiOutput (MIDIPortRef port, MIDIEndpointRef endpoint, const juce::String& name);

    bool send (const Byte* data, size_t numBytes);
    bool isReachable();

    const MIDIPortRef port;
    const MIDIEndpointRef endpoint;
    const juce::String name;

    // Touched by the sending thread only.
    std::vector<UInt32> listBuffer;   // words: a packet list wants 4-byte alignment
    bool packetLost = false;
    size_t bytesHeldBack = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CoreMidiOutput)
};

#endif
