#pragma once

#include <juce_core/juce_core.h>
#include <condition_variable>
#include <limits>
#include <mutex>

/**
    Monotonic time, 64-bit, in microseconds, and the waits that keep it.

    Everything in the updater that waits for a moment (the engine's polls and time-outs, the
    selector's waits for a reply and for a port's turn, the sender's pauses, the emulated
    device's timed actions) takes a Clock from whoever makes it, instead of reading one of its
    own. The program passes a SystemClock; a test may pass a VirtualClock, whose time moves
    only when every thread that works with it is waiting on it, so that a road of thirty
    seconds runs in the time its work takes and no wait misses its moment under load.

    A wait is on an Event of the clock: it ends when the event is signalled or when the
    clock reaches its deadline. A thread that waits on the clock counts as waiting only
    while it is in such a wait; any other wait (a lock, a juce::WaitableEvent) counts as
    work, which holds a virtual clock still.

    Any thread, unless a member says otherwise.
*/
class Clock
{
public:
    /** Microseconds since an origin of the clock's own. */
    using Micros = juce::int64;

    /** A deadline that never comes. */
    static constexpr Micros never = std::numeric_limits<Micros>::max();

    virtual ~Clock() = default;

    /** Returns the time now; never less than an earlier reading. Any thread. */
    virtual Micros now() const = 0;

    /** Returns now() in milliseconds, fractions kept. Any thread. */
    double nowMs() const                         { return (double) now() / 1000.0; }

    /** Returns the deadline this many milliseconds after `from`: never for a negative
        time, saturated where it would overflow. */
    static Micros after (Micros from, double milliseconds) noexcept;

    //==============================================================================
    /**
        An event to wait on with this clock's time, the counterpart of juce::WaitableEvent:
        signal() wakes one wait, or the next one when nobody waits, and the wait that takes
        it resets it.

        Any thread; the clock must outlive its events.
    */
    class Event
    {
    public:
        explicit Event (Clock& c) : clock (c) {}


        /** Waits until the event is signalled or this many milliseconds have passed on the
            clock; a negative time waits for the signal alone.
            @returns true when the signal ended the wait */
        bool wait (double timeoutMs = -1.0)        { return clock.waitOn (*this, after (clock.now(), timeoutMs)); }

        /** Waits until the event is signalled or the clock reaches the deadline.
            @returns true when the signal ended the wait */
        bool waitUntil (Micros deadline)           { return clock.waitOn (*this, deadline); }

        /** Wakes the one waiting, or lets the next wait end at once. */
        void signal()                              { clock.signalEvent (*this); }

        /** Forgets a signal that no wait has taken yet. */
        void reset()                               { clock.resetEvent (*this); }

        Clock& getClock() const noexcept           { return clock; }

    private:
        friend class SystemClock;
        friend class VirtualClock;

        Clock& clock;
        std::mutex lock;                  // the system clock's; a virtual clock guards with its own
        std::condition_variable woken;    // the system clock's
        bool signalled = false;

        JUCE_DECLARE_NON_COPYABLE (Event)
    };

    //==============================================================================
    /**
        One thread that works with the clock, counted from before it starts until it ends.

        The owner takes it with enrol() before starting the thread and hands it over; the
        thread calls bindToThisThread() first thing, and lets it go when it ends. Until it
        is bound, and whenever the thread is not in a wait on the clock, the thread counts as
        working: a virtual clock does not move then. On the system clock it does nothing.
    */
    class Participant
    {
    public:
        Participant() = default;
        Participant (Participant&& other) noexcept   { swap (other); }
        Participant& operator= (Participant&& other) noexcept;
        ~Participant()                               { release(); }

        /** Makes the calling thread's waits on the clock count as this participant's. Call
            it on the thread, before its first wait. */
        void bindToThisThread();

        /** Stops counting: the thread's work no longer holds the clock. Called by the destructor. */
        void release();

        bool isEnrolled() const noexcept             { return clock != nullptr; }

    private:
        friend class Clock;
        void swap (Participant& other) noexcept;

        Clock* clock = nullptr;
        bool bound = false;
    };

    /** Counts one more thread as working with this clock. Any thread: the owner of the thread
        calls it before starting it. */
    Participant enrol();

protected:
    /** Waits on the event until it is signalled or the deadline is reached; true for the signal. */
    virtual bool waitOn (Event&, Micros deadline) = 0;
    virtual void signalEvent (Event&) = 0;
    virtual void resetEvent (Event&) = 0;

    /** True when the calling thread's participant is bound to this clock. */
    bool isThisThreadEnrolled() const noexcept;

    /** A participant enrolled, bound to its thread, or let go (bound or not). */
    virtual void participantEnrolled() {}
    virtual void participantBound() {}
    virtual void participantReleased (bool /*wasBound*/) {}
};

//==============================================================================
/**
    The computer's monotonic clock (std::chrono::steady_clock), as the programs use it.
    Holds no state: any number of them read the same time.
*/
class SystemClock : public Clock
{
public:
    Micros now() const override;

protected:
    bool waitOn (Event&, Micros deadline) override;
    void signalEvent (Event&) override;
    void resetEvent (Event&) override;
};
