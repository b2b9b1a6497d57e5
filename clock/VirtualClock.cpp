#include "VirtualClock.h"
#include <algorithm>

VirtualClock::VirtualClock (Micros start) : current (start) {}

VirtualClock::~VirtualClock()
{
    // Every thread that waits on the clock must have ended before it goes.
    jassert (waiters.empty());
}

Clock::Micros VirtualClock::now() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return current;
}

int VirtualClock::getWorking() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return working;
}

bool VirtualClock::isBoundHere() const
{
    return isThisThreadEnrolled();
}

void VirtualClock::add (Waiter& w)
{
    waiters.push_back (&w);

    if (w.counted)
        --working;

    moveOnIfAllWait();
}

void VirtualClock::remove (Waiter& w)
{
    // A wait that ends without being woken (a real-time limit) takes up its work again here.
    if (! w.woken && w.counted)
        ++working;

    waiters.erase (std::find (waiters.begin(), waiters.end(), &w));
}

void VirtualClock::wake (Waiter& w)
{
    if (w.woken)
        return;

    // Counted at once as working again, before the thread runs, so that the time does not
    // move on past what it is about to do.
    w.woken = true;

    if (w.counted)
        ++working;
}

void VirtualClock::moveOnIfAllWait()
{
    bool wokeAny = false;

    while (working == 0)
    {
        auto next = never;

        for (auto* w : waiters)
            if (! w->woken)
                next = std::min (next, w->deadline);

        if (next == never)
            break;

        current = std::max (current, next);

        for (auto* w : waiters)
            if (! w->woken && w->deadline <= current)
                wake (*w);

        wokeAny = true;
    }

    if (wokeAny)
        changed.notify_all();
}

bool VirtualClock::waitOn (Event& e, Micros deadline)
{
    std::unique_lock<std::mutex> sl (lock);

    for (;;)
    {
        if (e.signalled)
        {
            e.signalled = false;
            return true;
        }

        if (deadline <= current)
            return false;

        Waiter w { deadline, &e, isBoundHere() };
        add (w);
        changed.wait (sl, [&w] { return w.woken; });
        remove (w);
        // Woken by a signal (taken by another wait, perhaps) or by the time: look again.
    }
}

bool VirtualClock::sleepUntil (Micros deadline, int realTimeLimitMs)
{
    std::unique_lock<std::mutex> sl (lock);

    if (deadline <= current)
        return true;

    Waiter w { deadline, nullptr, isBoundHere() };
    add (w);
    changed.wait_for (sl, std::chrono::milliseconds (juce::jmax (0, realTimeLimitMs)), [&w] { return w.woken; });
    remove (w);
    return current >= deadline;
}

void VirtualClock::signalEvent (Event& e)
{
    const std::lock_guard<std::mutex> sl (lock);
    e.signalled = true;

    for (auto* w : waiters)
        if (w->event == &e)
            wake (*w);

    changed.notify_all();
}

void VirtualClock::resetEvent (Event& e)
{
    const std::lock_guard<std::mutex> sl (lock);
    e.signalled = false;
}

void VirtualClock::advance (Micros by)
{
    jassert (by >= 0);
    const std::lock_guard<std::mutex> sl (lock);
    current += juce::jmax ((Micros) 0, by);

    for (auto* w : waiters)
        if (w->deadline <= current)
            wake (*w);

    changed.notify_all();
}

void VirtualClock::participantEnrolled()
{
    const std::lock_guard<std::mutex> sl (lock);
    ++working;
}

void VirtualClock::participantBound() {}

void VirtualClock::participantReleased (bool)
{
    const std::lock_guard<std::mutex> sl (lock);
    --working;
    jassert (working >= 0);
    moveOnIfAllWait();
}
