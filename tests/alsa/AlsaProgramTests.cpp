// The unmodified program against the emulated devices: this process hosts the sequencer and
// the devices, and starts the program as a child under umockdev's preload library, so that its
// alsa-lib reaches the sequencer here. Run by program_test.sh, which gives it a virtual X
// server, a sandbox HOME and a copy of the program (KVU_PROGRAM, KVU_PROGRAM_HOME).
#include "AlsaTestBed.h"
#include "support/OrvaneRoad.h"
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    using Model = EmulatedDevice::Model;
    using Boot = EmulatedDevice::Boot;
    using Version = EmulatedDevice::Version;
    using Command = EmulatedDevice::Command;

    /** The program, started with its own HOME and its output in a file; ended when destroyed. */
    class ProgramProcess
    {
    public:
        ProgramProcess (const juce::File& program, const juce::File& home, const juce::File& output)
        {
            pid = fork();

            if (pid == 0)
            {
                setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
                const auto fd = ::open (output.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2 (fd, 1);
                dup2 (fd, 2);
                execl (program.getFullPathName().toRawUTF8(), program.getFullPathName().toRawUTF8(), (char*) nullptr);
                _exit (127);
            }
        }

        ~ProgramProcess()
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

        bool isRunning()
        {
            return pid > 0 && ! waitForExit (0);
        }

    private:
        bool waitForExit (int timeoutMs)
        {
            if (exited)
                return true;

            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

            for (;;)
            {
                int status = 0;

                if (waitpid (pid, &status, WNOHANG) == pid)
                    return exited = true;

                if (juce::Time::getMillisecondCounter() >= end)
                    return false;

                juce::Thread::sleep (20);
            }
        }

        pid_t pid = -1;
        bool exited = false;
    };

    /** How many windows whose title matches this pattern are shown on the X server of DISPLAY. */
    int visibleWindows (const juce::String& pattern)
    {
        juce::ChildProcess xdotool;

        // Its warnings (a window gone while it searched) go to stderr and are no windows.
        if (! xdotool.start (juce::StringArray { "xdotool", "search", "--onlyvisible", "--name", pattern },
                             juce::ChildProcess::wantStdOut))
            return -1;

        auto lines = juce::StringArray::fromLines (xdotool.readAllProcessOutput());
        lines.removeEmptyStrings();
        return lines.size();
    }

    class AlsaProgramTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            const auto* programPath = std::getenv ("KVU_PROGRAM");
            const auto* homePath = std::getenv ("KVU_PROGRAM_HOME");

            if (programPath == nullptr || homePath == nullptr)
                GTEST_SKIP() << "started by program_test.sh";

            ASSERT_TRUE (bed.node.isReady()) << bed.node.getError();
            program = juce::File (programPath);
            home = juce::File (homePath);
        }

        AlsaTestBed& bed = AlsaTestBed::get();
        juce::File program, home;
    };
}

TEST_F (AlsaProgramTest, TheProgramUpdatesTheOrvaneThroughTheSequencer)
{
    const auto version = OrvaneRoad::selectedVersion;
    const auto members = OrvaneRoad::makeMembers();
    RoadPackage::write (program.getParentDirectory(), "orvane44", version, members);

    auto other = bed.plugIn (Model::otherMaker, 20);
    SequencerDevice orvane (bed.sequencer, Model::orvane44, 24);
    auto& device = orvane.getDevice();
    OrvaneRoad::prepare (device, members);

    device.plugIn();
    ASSERT_TRUE (orvane.waitUntilInSequencer (true, 5000));

    const auto output = home.getChildFile ("program-output.txt");
    ProgramProcess process (program, home, output);

    // The program found the Orvane once it asked the alternative inquiry (the application answers it).
    ASSERT_TRUE (test_support::pumpUntil ([&] { return device.countCommands (Command::alternativeInquiry) > 0; }, 30000))
        << output.loadFileAsString();
    test_support::pumpFor (1500);
    ASSERT_TRUE (process.isRunning()) << output.loadFileAsString();

    device.restart (Boot::bootloader);   // the user's hands

    const auto done = [&]
    {
        return device.getStreams().size() >= 3 && device.getVersion() == Version::parse (version) && device.isPresent()
            && device.getMode() == EmulatedDevice::Mode::application;
    };

    ASSERT_TRUE (test_support::pumpUntil (done, 120000)) << device.getStreams().size() << " streams\n" << output.loadFileAsString();

    OrvaneRoad::expectDelivered (device, members);

    // The firmware went to the Orvane's port alone: the other device saw nothing but short commands.
    for (auto& a : other->getArrivals())
        EXPECT_LT (a.bytes, 32u);

    // The window is up, with no alert in front of it: the sequencer was there all along.
    EXPECT_TRUE (process.isRunning()) << output.loadFileAsString();
    EXPECT_EQ (visibleWindows ("^Orvane 44 CV Firmware Updater$"), 1);
    EXPECT_EQ (visibleWindows ("^Error\\.\\.\\.$"), 0);
    EXPECT_EQ (visibleWindows ("^No MIDI Access$"), 0);
}
