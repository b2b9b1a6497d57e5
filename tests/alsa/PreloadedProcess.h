#pragma once

#include "SequencerSocketServer.h"
#include "SequencerSocketWire.h"
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

/**
    A program started with the sequencer socket's preload library in place of umockdev's, so
    that its opens of /dev/snd/seq reach this process's SequencerSocketServer; its standard
    output and its standard error go to files. Ended (SIGTERM, then SIGKILL with a failure)
    when destroyed while it runs.
*/
class PreloadedProcess
{
public:
    /** Starts the program (found on PATH) with these arguments in this folder; with home,
        HOME is that folder instead of this test process's own. */
    PreloadedProcess (const juce::StringArray& commandLine, const SequencerSocketServer& server,
                      const juce::File& folder, const juce::File& output, const juce::File& errors,
                      const juce::String& home = {})
    {
        // Made before the fork: the child of a threaded process only execs.
        std::vector<std::string> strings, args;

        for (auto** e = environ; *e != nullptr; ++e)
        {
            const juce::String entry (*e);

            // umockdev's preload belongs to this process alone (it loses Wine's descriptors).
            if (! entry.startsWith ("LD_PRELOAD=") && ! entry.startsWith ("UMOCKDEV_DIR=")
                && ! (home.isNotEmpty() && entry.startsWith ("HOME="))
                && ! entry.startsWith (juce::String (KVU_SEQUENCER_SOCKET_ENV) + "="))
                strings.push_back (entry.toStdString());
        }

        if (home.isNotEmpty())
            strings.push_back ("HOME=" + home.toStdString());

        strings.push_back ("LD_PRELOAD=" + SequencerSocketServer::findPreloadLibrary().getFullPathName().toStdString());
        strings.push_back (juce::String (KVU_SEQUENCER_SOCKET_ENV).toStdString() + "="
                           + server.getSocketFile().getFullPathName().toStdString());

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

        pid = fork();

        if (pid == 0)
        {
            const auto out = ::open (outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const auto err = ::open (errorPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);

            if (out < 0 || err < 0 || chdir (folderPath.c_str()) != 0)
                _exit (126);

            dup2 (out, 1);
            dup2 (err, 2);
            execvpe (argv[0], argv.data(), envp.data());
            _exit (127);
        }
    }

    ~PreloadedProcess()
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

    JUCE_DECLARE_NON_COPYABLE (PreloadedProcess)
};
