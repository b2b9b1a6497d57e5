// The unmodified program against the emulated devices: this process hosts the sequencer and
// the devices, and starts the program as a child under umockdev's preload library, so that its
// alsa-lib reaches the sequencer here. Run by program_test.sh, which gives it a virtual X
// server, a sandbox HOME and a copy of the program (KVU_PROGRAM, KVU_PROGRAM_HOME).
#include "AlsaTestBed.h"
#include "support/OrvaneRoad.h"
#include "PreparedProcess.h"
#include <gtest/gtest.h>

namespace
{
    using Model = EmulatedDevice::Model;
    using Boot = EmulatedDevice::Boot;
    using Version = EmulatedDevice::Version;
    using Command = EmulatedDevice::Command;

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
    // It inherits umockdev's preload, through which its alsa-lib reaches the sequencer here.
    PreparedProcess process ({ program.getFullPathName() }, PreparedProcess::Environment().set ("HOME", home.getFullPathName()),
                             juce::File::getCurrentWorkingDirectory(), output, output);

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
