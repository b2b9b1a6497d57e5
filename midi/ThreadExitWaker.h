#pragma once

#include <juce_core/juce_core.h>
#include <functional>

/**
    Signals an event as soon as a juce::Thread is asked to stop, for as long as it lives,
    so that a wait on that event ends with the stop request instead of running its course.
    A null thread (a caller that is no juce::Thread) never signals.
*/
class ThreadExitWaker : public juce::Thread::Listener
{
public:
    /** Signals the event (a juce::WaitableEvent, a Clock::Event: anything with signal()). */
    template <typename Event>
    ThreadExitWaker (juce::Thread* t, Event& e) : thread (t), wake ([&e] { e.signal(); })
    {
        if (thread != nullptr)
            thread->addListener (this);
    }

    ~ThreadExitWaker() override
    {
        if (thread != nullptr)
            thread->removeListener (this);
    }

    void exitSignalSent() override { wake(); }

private:
    juce::Thread* thread;
    std::function<void()> wake;

    JUCE_DECLARE_NON_COPYABLE (ThreadExitWaker)
};
