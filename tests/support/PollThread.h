#pragma once

#include "midi/MIDIPortsSelector.h"
#include "midi/ThreadStop.h"
#include "clock/ClockedThread.h"
#include <atomic>
#include <functional>

namespace test_support
{
    /** Runs one poll of the selector on a thread named like the engine's and enrolled with the
        selector's clock, as the engine does, and keeps its result and how long it took on that clock. */
    class PollThread : public ClockedThread
    {
    public:
        using Poll = std::function<MIDIPortsSelector::Result()>;

        PollThread (Clock& c, Poll p) : ClockedThread ("FirmwareUpdater", c), poll (std::move (p)) {}

        // The longest poll (an Orvane 44 CV bootloader's inquiry) takes 3.5 s.
        ~PollThread() override   { stopThreadWithoutForce (*this, 10000); }

        void runClocked() override
        {
            const auto start = getClock().nowMs();
            result = poll();
            elapsedMs = getClock().nowMs() - start;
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
