#pragma once

/**
    How each platform's build opens a port of the system that JUCE lists, and whether it can
    follow the lists instead of listing them at each use; the listing itself is the same
    everywhere (SystemMidiPorts.cpp). One file per platform in native/ defines, in namespace
    SystemMidiPortsPlatform:

    - openInput (device, clientName, callback): the input of this listed device, delivering
      its complete messages to the callback; null when it can't be opened.
    - openOutput (device, clientName, failure): the output of this listed device; null when it
      can't be opened, with the reason in failure where the platform tells it (none where not).
    - followsPorts(): whether this platform's lists are followed where they can be; where they
      should be but can't be now (no sequencer yet), a listing is kept for a while instead.
    - followPorts (clientName, listsChanged): the lists kept from the system's announcements
      of its changes, calling listsChanged after each change they show; null where the system
      announces nothing (or listing is cheap, as Windows' count of MIDI devices) or they can't
      be followed now.

    clientName is what the system lists for the process's own clients, where it needs any.
    SystemMidiPorts.cpp defines countListing(), which a platform's follower calls for each
    listing of its own.
*/
#include "midi/MidiPorts.h"
#include <juce_audio_devices/juce_audio_devices.h>
#include <functional>

namespace SystemMidiPortsPlatform
{
    /** The system's ports as JUCE lists them, kept current by a platform's follower. */
    class FollowedPorts
    {
    public:
        virtual ~FollowedPorts() = default;

        /** The lists as they are at the call, in JUCE's order, with its names and identifiers.
            Any thread. */
        virtual juce::Array<juce::MidiDeviceInfo> getInputs() = 0;
        virtual juce::Array<juce::MidiDeviceInfo> getOutputs() = 0;
    };

    /** Whether followPorts can follow this platform's lists at all. Any thread. */
    bool followsPorts();

    /** listsChanged is called on the follower's thread or on a caller's that took its
        announcements, after the lists show the change; it must return quickly. */
    std::unique_ptr<FollowedPorts> followPorts (const juce::String& clientName,
                                                std::function<void()> listsChanged);

    /** Counts one listing of the system's ports (MidiPorts::getNumSystemListings). Any thread. */
    void countListing();

    std::unique_ptr<MidiPorts::Input> openInput (const juce::MidiDeviceInfo& device,
                                                 const juce::String& clientName,
                                                 MidiPorts::InputCallback& callback);

    std::unique_ptr<MidiPorts::Output> openOutput (const juce::MidiDeviceInfo& device,
                                                   const juce::String& clientName,
                                                   MidiPorts::OpenFailure& failure);
}
