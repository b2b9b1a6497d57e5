/*
 * Runs a command's blocking work on a worker thread while the main thread dispatches messages,
 * until the result, posted back as a message, leads to quit().
 */
#include "MessageLoop.h"

MessageLoop::MessageLoop()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

MessageLoop::~MessageLoop()
{
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
}

int MessageLoop::run (std::function<void()> begin)
{
    juce::MessageManager::callAsync (std::move (begin));
    juce::MessageManager::getInstance()->runDispatchLoop();
    return exitStatus;
}

void MessageLoop::quit (int status)
{
    JUCE_ASSERT_MESSAGE_THREAD
    exitStatus = status;
    juce::MessageManager::getInstance()->stopDispatchLoop();
}

//==============================================================================
BackgroundJob::BackgroundJob (std::function<int()> j, std::function<void (int)> d)
    : juce::Thread ("kvu job"), job (std::move (j)), done (std::move (d))
{
    startThread();
}

BackgroundJob::~BackgroundJob()
{
    // -1 waits without a time limit, so the thread is never killed in the middle of a job.
    stopThread (-1);
}

void BackgroundJob::run()
{
    const auto result = job();

    // A job that was asked to stop reports nothing. The lambda copies done, so it can still run
    // after this object is gone.
    if (! threadShouldExit())
        juce::MessageManager::callAsync ([finished = done, result] { finished (result); });
}
