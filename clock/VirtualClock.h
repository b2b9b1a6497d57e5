#pragma once

#include "Clock.h"
#include <vector>

/**
    A clock whose time moves only when every thread enrolled with it is waiting on it: then it
    jumps to the earliest deadline of those waits and wakes them. Time passes as fast as the
    work between the waits allows and never while a participant is at work, so a wait cannot
    run out because the machine was busy.

    A thread that waits on it without being enrolled does not hold it: its wait ends when the
    clock reaches its deadline, moved there by the others. With nobody enrolled the clock
    jumps to each deadline as it is waited for.

    A wait that no signal and no deadline can end (every participant waiting for a signal
    that only a participant could send) is a deadlock; it stays one, as on the system clock.

    Any thread.
*/
class VirtualClock : public Clock
{
public:
    /** Starts at this time: away from 0, so that nothing takes a zero for "unset" by chance. */
    explicit VirtualClock (Micros start = (Micros) 1000 * 1000 * 1000);
    ~VirtualClock() override;

    Micros now() const override;

    /** Waits on the clock until the deadline, as an Event's wait does, but for no more than
        this long in real time: the wait of a thread that also serves something outside the
        clock (the message loop) and must come back to it even while others are at work.
        @returns true when the clock reached the deadline */
    bool sleepUntil (Micros deadline, int realTimeLimitMs);

    /** Moves the time forward by hand, waking the waits it passes. */
    void advance (Micros by);

    /** How many enrolled threads are at work (not waiting on the clock) now; for tests. */
    int getWorking() const;

protected:
    bool waitOn (Event&, Micros deadline) override;
    void signalEvent (Event&) override;
    void resetEvent (Event&) override;

    void participantEnrolled() override;
    void participantBound() override;
    void participantReleased (bool wasBound) override;

private:
    struct Waiter
    {
        Micros deadline;
        Event* event;      // null for a sleep
        bool counted;      // an enrolled thread's wait: it stops holding the clock meanwhile
        bool woken = false;
    };

    /** The calling thread's participation, if bound to this clock. */
    bool isBoundHere() const;

    void wake (Waiter&);
    void moveOnIfAllWait();
    void add (Waiter&);
    void remove (Waiter&);

    mutable std::mutex lock;
    std::condition_variable changed;   // every wait waits on it: few threads, each checks its own flag
    Micros current;
    int working = 0;
    std::vector<Waiter*> waiters;

    JUCE_DECLARE_NON_COPYABLE (VirtualClock)
};
