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
    /** Runs the function on the message thread and waits for it.

        @param function  what to run; it runs at most once
        @returns true when the function has run; false when the call was given up before the
                 function started (a stop request to the calling juce::Thread, the message loop
                 quitting, a message that could not be posted), in which case it never runs.
                 Once started, the function is always waited for.

        Any thread. On the message thread, or when there is no message manager at all, the
        function runs directly on the calling thread.
    */
    static bool runSync (std::function<void()> function);

    /** True once the message loop has been told to quit: no hand-over will run any more. Any thread. */
    static bool isQuitting();
};
