#pragma once

#include <juce_events/juce_events.h>
#include <functional>

/**
    The message thread of the terminal program: the main thread runs JUCE's dispatch loop
    of juce_events, which on Linux waits on file descriptors of its own and needs no
    display. The engine reports and MIDI ports are opened on it as in the window; nothing
    of juce_gui_basics is initialised, so no X server is ever contacted.
*/
class MessageLoop
{
public:
    /** Makes the calling thread the message thread. */
    MessageLoop();

    /** Deletes what was registered for deletion at shutdown, then the message manager. */
    ~MessageLoop();

    /** Runs begin on the loop, then dispatches until quit is called; returns quit's status. */
    int run (std::function<void()> begin);

    /** Ends run() with this status once the current message has been handled. Message thread only. */
    void quit (int status);

private:
    int exitStatus = 0;

    JUCE_DECLARE_NON_COPYABLE (MessageLoop)
};

/**
    Runs a function on a thread of its own (MIDI inquiries block and must not hold up the
    message thread), then hands its result to the message thread.
*/
class BackgroundJob : public juce::Thread
{
public:
    /** job runs on the new thread; done runs on the message thread with job's result. */
    BackgroundJob (std::function<int()> job, std::function<void (int)> done);

    /** Asks the job to stop and waits for it: every wait of an inquiry ends on the request. */
    ~BackgroundJob() override;

    void run() override;

private:
    std::function<int()> job;
    std::function<void (int)> done;

    JUCE_DECLARE_NON_COPYABLE (BackgroundJob)
};
