#pragma once

#include <juce_events/juce_events.h>
#include "clock/VirtualClock.h"
#include <functional>

// The updater reports on the message thread, which in a test is the test's own thread: a
// test that waits for a report runs the message loop meanwhile.
namespace test_support
{
    /** Runs the message loop until done() holds; false when timeoutMs ran out first: ms of the
        test's virtual clock while a VirtualTime is in force on this thread, real ms otherwise. */
    bool pumpUntil (std::function<bool()> done, int timeoutMs = 5000);

    /** Runs the message loop for this long (on the same clock): for what must not arrive. */
    void pumpFor (int milliseconds);

    /** The time of the clock that pumpUntil keeps on this thread, in ms. */
    double nowMs();

    /**
        Puts this thread's message-loop waits on a virtual clock for as long as it lives: the
        thread is enrolled with the clock, so that the clock moves only while the test waits in
        pumpUntil (and every other thread enrolled with it waits too). Between its waits the
        pump runs the message loop at every 20 ms of the clock and at least every 2 ms of real
        time, so a report the engine waits for is never held up.

        Make it on the test's thread, before the threads that use the clock start, and let it
        go after they have ended.
    */
    class VirtualTime
    {
    public:
        explicit VirtualTime (VirtualClock& clock);
        ~VirtualTime();

        VirtualClock& getClock() const noexcept    { return clock; }

    private:
        VirtualClock& clock;
        Clock::Participant participant;
        VirtualTime* previous;

        JUCE_DECLARE_NON_COPYABLE (VirtualTime)
    };
}
