#pragma once

#include "midi/MIDIPortsSelector.h"
#include "midi/ThreadStop.h"
#include <atomic>
#include <functional>

namespace test_support
{
    /** Runs one poll of the selector on a thread named like the engine's, as the engine does,
        and keeps its result and how long it took. */
    class PollThread : public juce::Thread
    {
    public:
        using Poll = std::function<MIDIPortsSelector::Result()>;

        explicit PollThread (Poll p) : juce::Thread ("FirmwareUpdater"), poll (std::move (p)) {}

        // The longest poll (an Orvane 44 CV bootloader's inquiry) takes 3.5 s.
        ~PollThread() override   { stopThreadWithoutForce (*this, 10000); }

        void run() override
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            result = poll();
            elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
            finished = true;
        }

        std::atomic<MIDIPortsSelector::Result> result { MIDIPortsSelector::noResult };
        std::atomic<double> elapsedMs { 0.0 };
        std::atomic<bool> finished { false };

    private:
        Poll poll;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PollThread)
    };
}
