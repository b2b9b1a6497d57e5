// Whole updates with the built-in definitions through the system's ports: JUCE's ALSA
// inputs, the project's SysEx output, alsa-lib and the emulated sequencer, to the device.
#include "AlsaTestBed.h"
#include "support/UpdaterReports.h"
#include "support/OrvaneRoad.h"
#include "midi/SysexSender.h"
#include <gtest/gtest.h>

namespace
{
    using Model = EmulatedDevice::Model;
    using Boot = EmulatedDevice::Boot;
    using StreamKind = EmulatedDevice::StreamKind;
    using OrvaneRoad::selectedVersion;
    using OrvaneRoad::tail;

    /** The packet sizes the sender cuts a member into (its own rule, packets of 256). */
    std::vector<unsigned int> cut (const RoadPackage::Member& member)
    {
        return SysexSender::getPacketLengths (member.bytes.size(), 256, tail);
    }

    class AlsaUpdateRoadTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (bed.node.isReady()) << bed.node.getError();
            MidiPorts::install (nullptr);

            members = OrvaneRoad::makeMembers();
            RoadPackage::write (packageFolder, "orvane44", selectedVersion, members);

            other = bed.plugIn (Model::otherMaker, 20);
            orvane = std::make_unique<SequencerDevice> (bed.sequencer, Model::orvane44, AlsaTestBed::orvaneClient);
            OrvaneRoad::prepare (orvane->getDevice(), members);
        }

        void TearDown() override
        {
            updater.reset();
            orvane.reset();
            other.reset();
        }

        void startUpdater()
        {
            juce::StringArray folders { packageFolder.getFullPathName() };
            updater = std::make_unique<FirmwareUpdater> (OrvaneRoad::definitions(), "Orvane 44 CV", false, collaborators.with (&reports), folders);
            ASSERT_TRUE (updater->selectFirmware (selectedVersion));
            updater->start();
        }

        AlsaTestBed& bed = AlsaTestBed::get();
        FirmwareUpdater::SystemCollaborators collaborators;   // real time: the sequencer's pace is the system's
        UpdaterReports reports;
        juce::File packageFolder { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("alsa-packages") };
        std::vector<RoadPackage::Member> members;
        std::unique_ptr<SequencerDevice> other, orvane;
        std::unique_ptr<FirmwareUpdater> updater;
    };
}

TEST_F (AlsaUpdateRoadTest, AWholeOrvaneUpdateArrivesByteForByteAndPaced)
{
    orvane->getDevice().plugIn();
    ASSERT_TRUE (orvane->waitUntilInSequencer (true, 5000));
    startUpdater();

    ASSERT_TRUE (reports.waitForState ("Idle, device detected", 15000)) << reports.describeAll();
    EXPECT_TRUE (test_support::pumpUntil ([&] { return reports.lastText ("InstalledVersion") == "1.0.9"; }, 2000));

    orvane->getDevice().restart (Boot::bootloader);   // the user's hands
    ASSERT_TRUE (reports.waitForState ("Download complete", 120000)) << reports.describeAll();
    test_support::pumpFor (200);

    EXPECT_EQ (reports.enteredStates().joinIntoString (" | "),
               "Idle, no device | Idle, device detected | Waiting for erase | DSP download | "
               "Waiting for reattach, DSP | Waiting for reattach, DSP check | Panel erase | "
               "Panel download | Waiting for reattach, panel | Download complete");
    EXPECT_EQ (reports.lastText ("InstructionsField"), "Installation successful.");
    EXPECT_EQ (reports.lastText ("InstalledVersion"), selectedVersion);

    OrvaneRoad::expectDelivered (orvane->getDevice(), members);

    // Each packet travelled as one event of its own size, in order, and each left after the
    // pause of the one before. Arrival times are taken on a shared machine: a late arrival may
    // shorten the next gap, so only half the pause is asserted; the figures are printed.
    std::vector<size_t> expectedSizes;

    for (auto& m : members)
        for (auto s : cut (m))
            expectedSizes.push_back (s);

    std::vector<SequencerDevice::Arrival> packets;

    for (auto& a : orvane->getArrivals())
        if (a.bytes >= 32)   // the commands are short; every firmware packet is at least 256 bytes here
            packets.push_back (a);

    std::vector<size_t> sizes;

    for (auto& p : packets)
        sizes.push_back (p.bytes);

    ASSERT_EQ (sizes, expectedSizes);

    double excess = 0.0;
    int gaps = 0;
    size_t first = 0;

    for (auto& m : members)
    {
        const auto count = cut (m).size();

        for (size_t i = first + 1; i < first + count; ++i)
        {
            const auto gap = packets[i].ms - packets[i - 1].ms;
            const auto pause = (double) SysexSender::getPauseMs ((unsigned int) packets[i - 1].bytes, 0.02f);
            EXPECT_GE (gap, pause / 2) << "packet " << i << " came " << gap << " ms after the one before; the pause is " << pause;
            excess += gap - pause;
            ++gaps;
        }

        first += count;
    }

    std::cout << "packet spacing: " << gaps << " gaps, on average " << juce::String (excess / gaps, 2)
              << " ms beyond the pause" << std::endl;
}

TEST_F (AlsaUpdateRoadTest, TheDeviceLeavingDuringASendTakesTheConnectionBreakRoad)
{
    members[0] = RoadPackage::member ("orvane44-fw2-" + selectedVersion + ".syx", 20000, 0);
    RoadPackage::write (packageFolder, "orvane44", selectedVersion, members);
    orvane->getDevice().setExpectedStreamLength (StreamKind::dsp, 20000 - tail);

    orvane->getDevice().plugIn (Boot::bootloader);
    ASSERT_TRUE (orvane->waitUntilInSequencer (true, 5000));
    startUpdater();
    ASSERT_TRUE (reports.waitForState ("Idle, bootloader detected", 15000)) << reports.describeAll();

    orvane->getDevice().restart (Boot::bootloader);
    ASSERT_TRUE (reports.waitForState ("DSP download", 30000)) << reports.describeAll();
    const auto from = (size_t) reports.indexOfState ("DSP download");
    ASSERT_TRUE (test_support::pumpUntil ([&] { auto v = reports.progressValues (from); return ! v.empty() && v.back() >= 0.05; }, 10000));

    LogLines::clear();
    orvane->getDevice().unplug();   // the cable is pulled: the client leaves the sequencer

    ASSERT_TRUE (reports.waitForState ("Waiting for reattach, DSP", 10000)) << reports.describeAll();
    EXPECT_LT (reports.progressValues (from).back(), 0.5);
    EXPECT_EQ (reports.enteredStates().joinIntoString (" | "),
               "Idle, no device | Idle, bootloader detected | Waiting for erase | DSP download | Waiting for reattach, DSP");
    EXPECT_TRUE (LogLines::get().contains ("Connection break !!!")) << LogLines::get().joinIntoString ("\n");

    // What went out before the break is an exact prefix of the member.
    const auto streams = orvane->getDevice().getStreams();
    ASSERT_GE (streams.size(), 1u);
    EXPECT_LT (streams[0].bytes.size(), members[0].bytes.size() / 2);
    EXPECT_TRUE (std::equal (streams[0].bytes.begin(), streams[0].bytes.end(), members[0].bytes.begin()));
}
