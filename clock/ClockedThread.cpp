#include "ClockedThread.h"

ClockedThread::ClockedThread (const juce::String& name, Clock& c)
    : juce::Thread (name), threadClock (c), wakeUp (c)
{
    addListener (this);
}

ClockedThread::~ClockedThread()
{
    // A subclass that left its thread running would have it call runClocked() of a
    // destroyed object.
    jassert (! isThreadRunning());
    removeListener (this);
}

bool ClockedThread::startThread()
{
    if (isThreadRunning())
        return true;

    // Before the start, so that a virtual clock holds still until the thread is at work.
    pendingParticipant = threadClock.enrol();

    if (juce::Thread::startThread())
        return true;

    pendingParticipant.release();
    return false;
}

void ClockedThread::run()
{
    auto participant = std::move (pendingParticipant);
    participant.bindToThisThread();
    runClocked();
}

bool ClockedThread::wait (double timeoutMs)
{
    jassert (getCurrentThreadId() == getThreadId());

    if (threadShouldExit())
        return true;

    return wakeUp.wait (timeoutMs);
}

void ClockedThread::notify()
{
    wakeUp.signal();
}

void ClockedThread::exitSignalSent()
{
    wakeUp.signal();
}
