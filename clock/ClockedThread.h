#pragma once

#include "Clock.h"

/**
    A juce::Thread whose waits keep a Clock's time: wait() and notify() here take the place
    of juce::Thread's, and a stop request (signalThreadShouldExit) ends a wait as it does
    there. The thread is enrolled with the clock from startThread() until run() returns, so
    that a virtual clock moves only while it waits.

    Subclasses implement runClocked() instead of run(), and call startThread() of this class
    (it hides juce::Thread's).
*/
class ClockedThread : public juce::Thread,
                      private juce::Thread::Listener
{
public:
    ClockedThread (const juce::String& name, Clock& clock);

    /** The subclass stops the thread in its own destructor, before its members go. */
    ~ClockedThread() override;

    /** Enrols the thread with the clock and starts it; does nothing while it runs.
        @returns false when the thread could not be started. Any thread but this one. */
    bool startThread();

    /** Waits on this thread until notify(), a stop request or this many milliseconds of the
        clock; a negative time waits without a limit of time.
        @returns true when woken before the time ran out. Call it on this thread only. */
    bool wait (double timeoutMs);

    /** Wakes the thread's wait, or lets its next one end at once. Any thread. */
    void notify();

    /** The clock the thread keeps time with. */
    Clock& getClock() const noexcept         { return threadClock; }

protected:
    /** The thread's work, in place of juce::Thread::run(). */
    virtual void runClocked() = 0;

private:
    void run() final;
    void exitSignalSent() override;

    Clock& threadClock;
    Clock::Event wakeUp;
    Clock::Participant pendingParticipant;   // taken by startThread(), handed to the thread as it starts

    JUCE_DECLARE_NON_COPYABLE (ClockedThread)
};
