#pragma once

#include "midi/SystemMidiPortsPlatform.h"

#if JUCE_LINUX
#include <functional>
#include <memory>

/**
    The ALSA sequencer's MIDI ports as JUCE lists them, kept from the System client's
    announcements instead of listed afresh at each use.

    JUCE's listing opens and closes a sequencer client each time, which the sequencer
    announces to every client of the system, and the engine lists twice at every look at a
    send's ports. Here one client of the process, subscribed to the System Announce port
    (0:1), holds the lists: a port that comes, goes or changes (and a client that leaves)
    makes it list again, through its own client, which opens nothing; a listing a second
    (safetyListingMs) catches what a sequencer leaves unannounced (older kernels announce no
    renaming) or what it dropped from a full queue. Announcements of ports that no list
    shows (the process's own inputs and outputs, at every poll) change nothing.

    Its thread waits only in poll() on the client and on a wake-up pipe, reads without
    blocking and is joined at the end: it is never killed. A caller that finds announcements
    not yet taken takes them itself, so that a list is as current as a fresh listing: a
    change made before the call shows in it.
*/
class AlsaPortFollower : public SystemMidiPortsPlatform::FollowedPorts
{
public:
    /** Opens the client under this name, subscribes it to the announcements, lists the ports
        and starts following them.

        @param clientName    what the sequencer lists the client under
        @param listsChanged  called after each listing that changed the lists (their names,
                             order or addresses), on the thread that listed: the follower's,
                             or a caller's of getInputs/getOutputs that took announcements;
                             must return quickly. May be empty.
        @returns the follower; null when the sequencer can't be opened or announces nothing.
        Any thread.
    */
    static std::unique_ptr<AlsaPortFollower> open (const juce::String& clientName,
                                                   std::function<void()> listsChanged = {});

    /** Stops and joins the thread (at once: the wake-up ends its wait) and closes the client.
        Any thread but its own. */
    ~AlsaPortFollower() override;

    /** See SystemMidiPortsPlatform::FollowedPorts: any thread. */
    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() override;

    /** The longest time between two listings while nothing is announced. */
    static constexpr int safetyListingMs = 1000;

private:
    class Client;
    explicit AlsaPortFollower (std::unique_ptr<Client> client);

    std::unique_ptr<Client> client;

    JUCE_DECLARE_NON_COPYABLE (AlsaPortFollower)
};

#endif
