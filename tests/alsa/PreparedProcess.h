#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

extern char** environ;

/**
    A program started as a child of the test under an environment prepared for it, in a folder
    of its choosing, its standard output and standard error in files (one file for both when
    they are the same). Ended (SIGTERM, then SIGKILL with a failure) when destroyed while it runs.
*/
class PreparedProcess
{
public:
    /** This process's environment with some variables left out and others set. */
    struct Environment
    {
        /** Leaves out every variable of this name (and sets it again when set() names it). */
        Environment& remove (const juce::String& name)                             { removed.add (name); return *this; }

        /** Sets the variable, in place of this process's own. */
        Environment& set (const juce::String& name, const juce::String& value)
        {
            remove (name);
            added.add (name + "=" + value);
            return *this;
        }

        /** The entries, as execve takes them: this process's less those removed, then those set. */
        std::vector<std::string> entries() const
        {
            std::vector<std::string> result;

            for (auto** e = environ; *e != nullptr; ++e)
            {
                const juce::String entry (*e);

                if (! removed.contains (entry.upToFirstOccurrenceOf ("=", false, false)))
                    result.push_back (entry.toStdString());
            }

            for (auto& entry : added)
                result.push_back (entry.toStdString());

            return result;
        }

        juce::StringArray removed, added;
    };

    /** Starts the program with these arguments (the first one found on PATH when it is no path).

        @param commandLine  the program and its arguments
        @param environment  what it runs under
        @param folder       where it runs
        @param output       the file its standard output replaces
        @param errors       the file its standard error goes to (appended); the output's when the same
    */
    PreparedProcess (const juce::StringArray& commandLine, const Environment& environment,
                     const juce::File& folder, const juce::File& output, const juce::File& errors)
    {
        // Made before the fork: the child of a threaded process only execs.
        auto strings = environment.entries();
        std::vector<std::string> args;

        for (auto& a : commandLine)
            args.push_back (a.toStdString());

        std::vector<char*> envp, argv;

        for (auto& s : strings)
            envp.push_back (s.data());

        for (auto& a : args)
            argv.push_back (a.data());

        envp.push_back (nullptr);
        argv.push_back (nullptr);

        const auto folderPath = folder.getFullPathName().toStdString();
        const auto outPath = output.getFullPathName().toStdString();
        const auto errorPath = errors.getFullPathName().toStdString();
        const bool oneFile = output == errors;

        pid = fork();

        if (pid == 0)
        {
            const auto out = ::open (outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const auto err = oneFile ? out : ::open (errorPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);

            if (out < 0 || err < 0 || chdir (folderPath.c_str()) != 0)
                _exit (126);

            dup2 (out, 1);
            dup2 (err, 2);
            execvpe (argv[0], argv.data(), envp.data());
            _exit (127);
        }
    }

    ~PreparedProcess()
    {
        if (isRunning())
        {
            kill (pid, SIGTERM);

            if (! waitForExit (20000))
            {
                ADD_FAILURE() << "the program did not end when asked";
                kill (pid, SIGKILL);
                waitForExit (5000);
            }
        }
    }

    bool isRunning()            { return pid > 0 && ! waitForExit (0); }

    /** Waits for the program's end: its exit status (128 + the signal that ended it), or -1
        when it still runs. */
    int waitForStatus (int timeoutMs)
    {
        return waitForExit (timeoutMs) ? status : -1;
    }

private:
    bool waitForExit (int timeoutMs)
    {
        if (exited)
            return true;

        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        for (;;)
        {
            int s = 0;

            if (waitpid (pid, &s, WNOHANG) == pid)
            {
                status = WIFEXITED (s) ? WEXITSTATUS (s) : 128 + WTERMSIG (s);
                return exited = true;
            }

            if (juce::Time::getMillisecondCounter() >= end)
                return false;

            juce::Thread::sleep (20);
        }
    }

    pid_t pid = -1;
    bool exited = false;
    int status = -1;

    JUCE_DECLARE_NON_COPYABLE (PreparedProcess)
};
