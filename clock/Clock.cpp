/*
 * Computes deadlines, counts the threads that work with a clock and implements the waits of the
 * system clock. A Participant runs from enrol() through bindToThisThread() to release(), and hooks
 * tell a derived clock of each step. SystemClock keeps a signal as a flag under the event's own
 * lock, and the wait that takes it clears it.
 */
#include "Clock.h"
#include <chrono>
#include <cmath>

namespace
{
    // The clock whose participant the calling thread is bound to: one at a time is enough,
    // a thread works with one clock.
    thread_local const Clock* boundClock = nullptr;
}

Clock::Micros Clock::after (Micros from, double milliseconds) noexcept
{
    if (milliseconds < 0.0)
        return never;

    const auto span = milliseconds * 1000.0;

    // Compared before adding, so the sum cannot overflow. Rounding up keeps a wait from ending
    // early: from 1000, 0.0005 ms is a span of 0.5 and gives 1001.
    if (span >= (double) (never - from))
        return never;

    return from + (Micros) std::ceil (span);
}

bool Clock::isThisThreadEnrolled() const noexcept
{
    return boundClock == this;
}

Clock::Participant Clock::enrol()
{
    Participant p;
    p.clock = this;
    participantEnrolled();
    return p;
}

Clock::Participant& Clock::Participant::operator= (Participant&& other) noexcept
{
    if (this != &other)
    {
        release();
        swap (other);
    }

    return *this;
}

void Clock::Participant::swap (Participant& other) noexcept
{
    std::swap (clock, other.clock);
    std::swap (bound, other.bound);
}

void Clock::Participant::bindToThisThread()
{
    jassert (clock != nullptr && ! bound);
    jassert (boundClock == nullptr);   // one clock per thread

    if (clock == nullptr || bound)
        return;

    boundClock = clock;
    bound = true;
    clock->participantBound();
}

void Clock::Participant::release()
{
    if (clock == nullptr)
        return;

    // boundClock is the calling thread's own, so a bound participant has to be released on its
    // thread for the mark to go.
    if (bound && boundClock == clock)
        boundClock = nullptr;

    clock->participantReleased (bound);
    clock = nullptr;
    bound = false;
}

//==============================================================================
Clock::Micros SystemClock::now() const
{
    using namespace std::chrono;
    return duration_cast<microseconds> (steady_clock::now().time_since_epoch()).count();
}

bool SystemClock::waitOn (Event& e, Micros deadline)
{
    std::unique_lock<std::mutex> sl (e.lock);
    const auto isSignalled = [&e] { return e.signalled; };

    // Kept apart from the timed wait, as never could overflow when converted to the steady clock's
    // finer units.
    if (deadline == never)
    {
        e.woken.wait (sl, isSignalled);
    }
    else
    {
        const std::chrono::steady_clock::time_point due { std::chrono::microseconds (deadline) };

        if (! e.woken.wait_until (sl, due, isSignalled))
            return false;
    }

    // Still under the lock: notify_all() wakes all the waiters, but the first to get here clears
    // the flag and the others go on waiting.
    e.signalled = false;
    return true;
}

void SystemClock::signalEvent (Event& e)
{
    {
        const std::lock_guard<std::mutex> sl (e.lock);
        e.signalled = true;
    }

    e.woken.notify_all();
}

void SystemClock::resetEvent (Event& e)
{
    const std::lock_guard<std::mutex> sl (e.lock);
    e.signalled = false;
}
