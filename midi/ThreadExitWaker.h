#pragma once

#include <juce_core/juce_core.h>

/**
    Signals an event as soon as a juce::Thread is asked to stop, for as long as it lives,
    so that a wait on that event ends with the stop request instead of running its course.
    A null thread (a caller that is no juce::Thread) never signals.
*/
class ThreadExitWaker : public juce::Thread::Listener
{
public:
    ThreadExitWaker (juce::Thread* t, juce::WaitableEvent& e) : thread (t), event (e)
    {
        if (thread != nullptr)
            thread->addListener (this);
    }

    ~ThreadExitWaker() override
    {
        if (thread != nullptr)
            thread->removeListener (this);
    }

    void exitSignalSent() override { event.signal(); }

    /** Waits this long on the calling thread; ends at once when that thread is asked to stop. */
    static void waitUnlessStopped (int milliseconds)
    {
        auto* thread = juce::Thread::getCurrentThread();
        juce::WaitableEvent stopped;
        const ThreadExitWaker waker (thread, stopped);

        if (thread == nullptr || ! thread->threadShouldExit())
            stopped.wait (milliseconds);
    }

private:
    juce::Thread* thread;
    juce::WaitableEvent& event;

    JUCE_DECLARE_NON_COPYABLE (ThreadExitWaker)
};
