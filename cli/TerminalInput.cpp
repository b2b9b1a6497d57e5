/*
 * Turns keys, lines and signals into events for the message thread. A background thread sleeps in
 * poll() on the stop pipe, the signal pipe and standard input, and hands what it reads to post(),
 * which queues a call of the callback. The constructor sets up pipes, handlers and terminal mode
 * before the thread starts; the destructor joins the thread before it undoes them.
 */
#include "TerminalInput.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace
{
    // The self-pipe: written by the signal handler (write is async-signal-safe), read by
    // the input thread. One per process, as signal handlers are.
    int signalPipe[2] { -1, -1 };

    extern "C"
    {
        static void writeSignalToPipe (int signalNumber)
        {
            // The signal may land between a system call and its caller's look at errno, which a
            // failed write here must not change.
            const auto savedErrno = errno;
            const auto byte = (unsigned char) signalNumber;
            [[maybe_unused]] const auto written = ::write (signalPipe[1], &byte, 1);
            errno = savedErrno;
        }
    }

    bool makePipe (int fds[2])
    {
        if (::pipe (fds) != 0)
            return false;

        for (int i = 0; i < 2; ++i)
            ::fcntl (fds[i], F_SETFD, FD_CLOEXEC);

        // A full pipe must never block the signal handler.
        ::fcntl (fds[1], F_SETFL, ::fcntl (fds[1], F_GETFL) | O_NONBLOCK);
        return true;
    }

    void closePipe (int fds[2])
    {
        // Closed ends become -1, so a second call closes nothing.
        for (int i = 0; i < 2; ++i)
            if (fds[i] >= 0)
                ::close (std::exchange (fds[i], -1));
    }
}

//==============================================================================
/** Key by key, without echo; Ctrl-C still raises SIGINT. Put back on destruction. */
struct TerminalInput::TerminalMode
{
    TerminalMode()
    {
        if (::tcgetattr (STDIN_FILENO, &saved) != 0)
            return;

        auto raw = saved;
        // Only line buffering and echo go; ISIG is left alone, which keeps Ctrl-C a signal rather
        // than a key.
        raw.c_lflag &= (tcflag_t) ~(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        changed = ::tcsetattr (STDIN_FILENO, TCSANOW, &raw) == 0;
    }

    ~TerminalMode()
    {
        if (changed)
            ::tcsetattr (STDIN_FILENO, TCSANOW, &saved);
    }

    termios saved {};
    bool changed = false;
};

struct TerminalInput::SignalHandlers
{
    SignalHandlers()
    {
        // The pipe comes before the handlers, since a signal may arrive as soon as they are
        // installed.
        makePipe (signalPipe);

        struct sigaction action {};
        action.sa_handler = writeSignalToPipe;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;

        ::sigaction (SIGINT, &action, &savedInterrupt);
        ::sigaction (SIGTERM, &action, &savedTerminate);
    }

    ~SignalHandlers()
    {
        ::sigaction (SIGINT, &savedInterrupt, nullptr);
        ::sigaction (SIGTERM, &savedTerminate, nullptr);
        // Closed only after the former handlers are back, so no later signal writes to a closed
        // descriptor.
        closePipe (signalPipe);
    }

    struct sigaction savedInterrupt {}, savedTerminate {};
};

//==============================================================================
TerminalInput::TerminalInput (std::function<void (Event)> callback)
    : juce::Thread ("kvu input"), onEvent (std::move (callback))
{
    makePipe (stopPipe);
    signalHandlers = std::make_unique<SignalHandlers>();
    keyByKey = ::isatty (STDIN_FILENO) != 0;

    if (keyByKey)
        terminalMode = std::make_unique<TerminalMode>();

    startThread();
}

TerminalInput::~TerminalInput()
{
    signalThreadShouldExit();
    // poll() has no timeout, so the exit flag alone would not wake the thread; the byte does. The
    // unlimited wait then keeps the descriptors open until the thread has left them.
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write (stopPipe[1], &byte, 1);
    stopThread (-1);

    terminalMode.reset();
    signalHandlers.reset();
    closePipe (stopPipe);
}

void TerminalInput::post (Event event)
{
    // The message carries its own copy of the callback, as it may run after this object is gone.
    juce::MessageManager::callAsync ([callback = onEvent, event] { callback (event); });
}

void TerminalInput::run()
{
    bool inputOpen = true;

    while (! threadShouldExit())
    {
        // poll() skips a negative descriptor. A closed input would otherwise report itself ready
        // at every round; this way the thread goes on waiting for signals and the stop.
        pollfd fds[] = { { stopPipe[0], POLLIN, 0 },
                         { signalPipe[0], POLLIN, 0 },
                         { inputOpen ? STDIN_FILENO : -1, POLLIN, 0 } };

        if (::poll (fds, 3, -1) < 0)
        {
            // SA_RESTART does not cover poll(): a signal handled on this thread ends it with
            // EINTR, and the next round finds the byte.
            if (errno == EINTR)
                continue;

            return;
        }

        if (fds[0].revents != 0)
            return;

        if (fds[1].revents & POLLIN)
        {
            unsigned char signalNumber = 0;

            if (::read (signalPipe[0], &signalNumber, 1) == 1)
                post (signalNumber == SIGINT ? Event::interrupt : Event::terminate);
        }

        if (fds[2].revents != 0)
            readInput (inputOpen);
    }
}

void TerminalInput::readInput (bool& inputOpen)
{
    char buffer[256];
    const auto count = ::read (STDIN_FILENO, buffer, sizeof (buffer));

    if (count <= 0)
    {
        if (count < 0 && errno == EINTR)
            return;

        inputOpen = false;
        post (Event::endOfInput);
        return;
    }

    for (ssize_t i = 0; i < count; ++i)
    {
        const auto c = buffer[i];

        if (keyByKey)
        {
            if (c == '\n' || c == '\r')
                post (Event::enter);
            else if (c == 'c' || c == 'C')
                post (Event::cancelKey);
        }
        else if (c == '\n')
        {
            // A line may arrive over several reads, so it gathers until its newline. " Cancel"
            // becomes "cancel" and posts cancelKey; "yes" posts nothing.
            const auto text = line.trim().toLowerCase();
            line.clear();

            if (text.isEmpty())
                post (Event::enter);
            else if (text.startsWithChar ('c'))
                post (Event::cancelKey);
        }
        else
        {
            line += juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
        }
    }
}
