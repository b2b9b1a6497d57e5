#pragma once

#include <juce_events/juce_events.h>
#include <functional>

/**
    Runs a function on the message thread and waits until it has run.

    This is the one hand-over from the engine's threads to the message thread. Unlike
    juce::MessageManager::callFunctionOnMessageThread the wait is abandoned when the
    calling juce::Thread is asked to stop or the message loop has been told to quit,
    so the message thread can always wait for a stopping thread without a deadlock.
    An abandoned function is never run later.
*/
struct MessageThreadCall
{
    /** Returns true when the function has run. Runs it directly when called on the
        message thread, or when there is no message manager at all. */
    static bool runSync (std::function<void()> function);

    /** True once the message loop has been told to quit: no hand-over will run any more. */
    static bool isQuitting();
};
