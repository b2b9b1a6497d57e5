#pragma once

#include <juce_events/juce_events.h>
#include <functional>

/**
    The keys and signals that reach kvu update, handed to the message thread.

    A thread of its own waits (poll, no timeout) on standard input, on the self-pipe that
    the signal handler writes to and on a pipe that ends the wait when the input stops.
    The handler for SIGINT and SIGTERM only writes one byte to the self-pipe; everything
    else happens on the message thread.

    On a terminal, input is read key by key without echo (the terminal's settings come
    back when the input stops); from a pipe or a file it is read line by line: an empty
    line is Enter, a line starting with c is c.
*/
class TerminalInput : private juce::Thread
{
public:
    enum class Event
    {
        enter,          // Enter
        cancelKey,      // c
        interrupt,      // Ctrl-C (SIGINT)
        terminate,      // SIGTERM
        endOfInput      // standard input is closed
    };

    /** Starts reading; events reach onEvent on the message thread. */
    explicit TerminalInput (std::function<void (Event)> onEvent);

    /** Stops reading, puts the signals' handlers and the terminal back. */
    ~TerminalInput() override;

private:
    void run() override;
    void readInput (bool& inputOpen);
    void post (Event event);

    std::function<void (Event)> onEvent;
    int stopPipe[2] { -1, -1 };
    bool keyByKey = false;
    juce::String line;

    struct TerminalMode;
    std::unique_ptr<TerminalMode> terminalMode;

    struct SignalHandlers;
    std::unique_ptr<SignalHandlers> signalHandlers;

    JUCE_DECLARE_NON_COPYABLE (TerminalInput)
};
