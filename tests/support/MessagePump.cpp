#include "MessagePump.h"

#if JUCE_LINUX || JUCE_WINDOWS
namespace juce
{
    // JUCE's own step of its message loop (juce_linux_Messaging.cpp, juce_win32_Messaging.cpp):
    // dispatches one pending message, or returns false at once when there is none. The public
    // runDispatchLoopUntil sleeps a millisecond whenever the queue is empty, which on a virtual
    // clock would cost a real millisecond at every step of the clock.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#endif

namespace test_support
{
    namespace
    {
        // The virtual time in force on this thread, if any: the pump is a free function that
        // every test calls, and each thread has its own.
        thread_local VirtualTime* currentTime = nullptr;

        // A message-loop wait that no clock can end (a deadlock): failed after this much real time.
        constexpr double realLimitMs = 600000.0;
        constexpr Clock::Micros pumpStep = 20 * 1000;
        constexpr int realSliceMs = 1;

        /** Runs every message that is waiting, and returns when none is left. */
        void dispatchPendingMessages (juce::MessageManager& mm)
        {
           #if JUCE_LINUX || JUCE_WINDOWS
            juce::ignoreUnused (mm);

            for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
           #else
            mm.runDispatchLoopUntil (0);
           #endif
        }
    }

    VirtualTime::VirtualTime (VirtualClock& c) : clock (c), participant (c.enrol()), previous (currentTime)
    {
        participant.bindToThisThread();
        currentTime = this;
    }

    VirtualTime::~VirtualTime()
    {
        jassert (currentTime == this);
        currentTime = previous;
        participant.release();
    }

    double nowMs()
    {
        return currentTime != nullptr ? currentTime->getClock().nowMs() : juce::Time::getMillisecondCounterHiRes();
    }

    bool pumpUntil (std::function<bool()> done, int timeoutMs)
    {
        auto* mm = juce::MessageManager::getInstance();

        if (currentTime == nullptr)
        {
            const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

            while (! done())
            {
                if (juce::Time::getMillisecondCounterHiRes() > end)
                    return false;

                mm->runDispatchLoopUntil (5);
            }

            return true;
        }

        auto& clock = currentTime->getClock();
        const auto end = Clock::after (clock.now(), timeoutMs);
        const auto realEnd = juce::Time::getMillisecondCounterHiRes() + juce::jmax (realLimitMs, (double) timeoutMs);

        while (! done())
        {
            if (clock.now() >= end || juce::Time::getMillisecondCounterHiRes() > realEnd)
                return false;

            // Every message that is due, then a wait on the clock that lets it move.
            dispatchPendingMessages (*mm);
            clock.sleepUntil (juce::jmin (end, clock.now() + pumpStep), realSliceMs);
        }

        return true;
    }

    void pumpFor (int milliseconds)
    {
        pumpUntil ([] { return false; }, milliseconds);
    }
}
