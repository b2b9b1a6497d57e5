#pragma once

#include "log/Logging.h"
#include <juce_core/juce_core.h>

/**
    Asks a thread to stop, wakes its wait() and waits until it has ended; never kills it.

    juce::Thread::stopThread kills a thread that outlasts its time-out, which can leave a lock
    held or a port half-written. A thread that is still busy after graceMilliseconds is named
    in the log and waited for to the end instead.

    @param thread             a thread other than the calling one
    @param graceMilliseconds  how long it may take before the log names it
    @returns false when it took longer than graceMilliseconds (it has ended all the same)

    Any thread but the one being stopped.
*/
inline bool stopThreadWithoutForce (juce::Thread& thread, int graceMilliseconds)
{
    jassert (juce::Thread::getCurrentThreadId() != thread.getThreadId());

    thread.signalThreadShouldExit();
    thread.notify();

    if (thread.waitForThreadToExit (graceMilliseconds))
        return true;

    kvu_log ("Thread '" + thread.getThreadName() + "' did not end within " + juce::String (graceMilliseconds) + " ms");
    thread.waitForThreadToExit (-1);
    return false;
}
