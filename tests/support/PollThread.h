#pragma once

#include "midi/MIDIPortsSelector.h"
#include <atomic>
#include <functional>

namespace test_support
{
    /** Runs one poll of the selector on a thread named like the engine's, as the engine does. */
    class PollThread : public juce::Thread
    {
    public:
        using Poll = std::function<MIDIPortsSelector::Result()>;

        explicit PollThread (Poll p) : juce::Thread ("FirmwareUpdater"), poll (std::move (p)) {}
        ~PollThread() override   { stopThread (5000); }

        void run() override
        {
            result = poll();
            finished = true;
        }

        std::atomic<MIDIPortsSelector::Result> result { MIDIPortsSelector::noResult };
        std::atomic<bool> finished { false };

    private:
        Poll poll;
    };
}
