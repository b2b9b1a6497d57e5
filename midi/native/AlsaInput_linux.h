#pragma once

#include "midi/MidiPorts.h"

#if JUCE_LINUX
#include <memory>

/**
    A system MIDI input on the ALSA sequencer whose reading thread always ends when asked.

    JUCE's ALSA inputs share a client and a reading thread that go away with the last
    input (the selector opens and closes its inputs at every poll); JUCE gives that thread
    three seconds to end and then kills it, which can leave a lock held. Here the inputs of
    the process share one client too, opened by the first input and closed with the last,
    but its thread waits only in poll() on the sequencer and on a wake-up pipe, reads without
    blocking, and is joined: it is never killed.

    Every input is a port of its own, connected from the source port that JUCE lists with
    the identifier "client-port". Its events become bytes as the kernel's MIDI drivers make
    them, and the bytes complete messages through JUCE's MIDI parser, as JUCE's input does,
    also when a SysEx message comes in several events. Each complete message goes to the
    callback on the reading thread; none does once stop() has returned.
*/
class AlsaInput : public MidiPorts::Input
{
public:
    /** Opens an input connected from this source, stopped.

        @param sourceIdentifier  JUCE's identifier of the source port, "client-port"
        @param name              the input's name, what the list shows for the source
        @param clientName        the name of the process's input client, if this input opens it
        @param callback          takes the complete messages; must outlive the input
        @returns the input; null when the sequencer or the source can't be reached.

        Message thread, as MidiPorts::openInput.
    */
    static std::unique_ptr<AlsaInput> open (const juce::String& sourceIdentifier,
                                            const juce::String& name,
                                            const juce::String& clientName,
                                            MidiPorts::InputCallback& callback);

    /** Takes the input off the client, so that no message reaches the callback afterwards, and
        deletes its port; the last input closes the client and joins its thread. Any thread. */
    ~AlsaInput() override;

    /** See MidiPorts::Input: any thread; stop() waits for a delivery under way. */
    juce::String getName() const override { return name; }
    void start() override;
    void stop() override;

private:
    /** The shared sequencer client and its reading thread. */
    class Client;

    AlsaInput (std::shared_ptr<Client> client, int port, const juce::String& name,
               MidiPorts::InputCallback& callback);

    const std::shared_ptr<Client> client;
    const int port;
    const juce::String name;
    MidiPorts::InputCallback& callback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlsaInput)
};

#endif
