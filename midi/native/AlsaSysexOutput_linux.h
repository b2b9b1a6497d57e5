#pragma once

#include "midi/MidiPorts.h"

#if JUCE_LINUX
#include <alsa/asoundlib.h>
#include <memory>
#include <mutex>
#include <vector>

/**
    A system MIDI output on the ALSA sequencer that delivers raw packets byte-exact.

    JUCE's own ALSA output feeds each message through a MIDI-event encoder that it resets
    afterwards, so a firmware packet cut through a SysEx message is swallowed. Here each
    packet travels as one variable-length SysEx event carrying exactly its bytes, sent
    direct to the subscribers (the one destination connected at open) and not queued.
    Complete messages other than SysEx go out as the sequencer's ordinary events.

    Raw packets are parts of one stream: once a packet is lost (the sequencer refused it
    for longer than retryLimitMs), the packets after it are held back too, so that the
    device sees a stream cut short instead of one with a hole in it.

    Every output is a port of its own, connected to the destination port that JUCE lists
    with the identifier "client-port", on one sequencer client that the outputs of the
    process share: the selector opens an output for every poll, and a client each time
    would announce itself to every other client of the system again and again.
*/
class AlsaSysexOutput : public MidiPorts::Output
{
public:
    /** Opens an output connected to this destination.

        @param destinationIdentifier  JUCE's identifier of the destination port, "client-port"
        @param name                   the output's name, what the list shows for the destination
        @param clientName             the name of the process's output client, if this output opens it
        @returns the output; null when the sequencer or the destination can't be reached, or the
                 identifier is no "client-port".

        Message thread, as MidiPorts::openOutput.
    */
    static std::unique_ptr<AlsaSysexOutput> open (const juce::String& destinationIdentifier,
                                                  const juce::String& name,
                                                  const juce::String& clientName);

    /** Deletes the output's port, logging the bytes held back after a lost packet; the last
        output closes the client. The thread that used it, or any once it is no longer used. */
    ~AlsaSysexOutput() override;

    /** See MidiPorts::Output: the sends come from one thread at a time, the output's user's,
        and wait up to retryLimitMs while the sequencer has no room. */
    juce::String getName() const override { return name; }
    void sendMessageNow (const juce::MidiMessage& message) override;
    void sendBytesNow (const void* data, size_t numBytes) override;

    //==============================================================================
    /** The events that carry one raw packet: a single SysEx event holding exactly the
        bytes (none for an empty packet). The event points into data, which must outlive it.
        Source and destination are left for the sender to fill in. Any thread. */
    static std::vector<snd_seq_event_t> buildPacketEvents (const juce::uint8* data, size_t numBytes);

    /** The events that carry one complete message: SysEx (and anything the encoder can't
        make whole events of) as for a packet, other messages as their ordinary events. Any thread. */
    static std::vector<snd_seq_event_t> buildMessageEvents (const juce::uint8* data, size_t numBytes);

    /** How long a write refused for lack of room is retried, in all. */
    static constexpr int retryLimitMs = 300;

private:
    /** The shared sequencer client: opened by the first output, closed with the last. */
    class Client;

    AlsaSysexOutput (std::shared_ptr<Client> client, int port, const juce::String& name);

    bool send (std::vector<snd_seq_event_t> events);
    bool write (snd_seq_event_t& event);

    const std::shared_ptr<Client> client;
    const int port;
    const juce::String name;

    // Touched by the sending thread only.
    bool packetLost = false;
    size_t bytesHeldBack = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlsaSysexOutput)
};

#endif
