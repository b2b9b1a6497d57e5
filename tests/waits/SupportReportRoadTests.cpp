// The last update as a support report tells it: roads that fail in named ways, run against the
// emulated Orvane 44 CV, leave a transcript (in memory and in its store on disk) whose states are
// the ones the engine reported and whose bytes are the ones the device received; the report made
// from the store holds both.
#include <gtest/gtest.h>
#include "support/UpdaterReports.h"
#include "support/OrvaneRoad.h"
#include "support/BuildPaths.h"
#include "engine/SupportReport.h"

namespace
{
    using namespace Road;

    enum class RoadFault
    {
        unplugMidSend,       // the cable is pulled during the DSP firmware
        cancelMidSend,       // the user clicks Cancel during the DSP firmware
        versionCheckFails    // the DSP firmware goes out whole, the device reports another version after it
    };

    struct FailedRoad
    {
        const char* name;
        RoadFault fault;
        const char* states;                    // the transcript's states, joined by " | "
        UpdateTranscript::Outcome outcome;
        bool dspWhole;                         // the DSP member went out whole
        const char* note;                      // the start of the DSP send's note, or "" for none
    };

    const FailedRoad failedRoads[] = {
        { "BrokenConnectionMidSend", RoadFault::unplugMidSend,
          "Idle, bootloader detected | Waiting for erase | DSP download | Waiting for reattach, DSP | Error, no device",
          UpdateTranscript::Outcome::failed, false, "connection broken" },
        // The state's GotoState still runs; the next state's first polling pass takes up the click.
        { "CancelMidSend", RoadFault::cancelMidSend,
          "Idle, bootloader detected | Waiting for erase | DSP download | Waiting for reattach, DSP | Update cancelled",
          UpdateTranscript::Outcome::cancelled, false, "left for state 'Update cancelled'" },
        { "VersionCheckFails", RoadFault::versionCheckFails,
          "Idle, bootloader detected | Waiting for erase | DSP download | Waiting for reattach, DSP"
          " | Waiting for reattach, DSP check | Error, device detected",
          UpdateTranscript::Outcome::failed, true, "" },
    };

    std::string failedRoadName (const ::testing::TestParamInfo<FailedRoad>& info)    { return info.param.name; }

    void PrintTo (const FailedRoad& road, std::ostream* out)    { *out << road.name; }

    /** Shorter than the built-in 45 s, longer than any wait of the road. */
    constexpr int reportRoadTimeoutSeconds = 12;

    class SupportReportRoadTest : public ::testing::TestWithParam<FailedRoad>
    {
    protected:
        void SetUp() override
        {
            members = OrvaneRoad::makeMembers ({ GetParam().fault == RoadFault::versionCheckFails ? 3000u : 30000u, 1016, 3000 });
            RoadPackage::write (packageFolder, "orvane44", selectedVersion, members);

            orvane = std::make_unique<EmulatedDevice> (installed.ports, Model::orvane44, "");
            OrvaneRoad::prepare (*orvane, members);

            if (GetParam().fault == RoadFault::versionCheckFails)
                orvane->setVersionAfterUpdate (EmulatedDevice::Version::release (1, 0, 9));
        }

        void TearDown() override
        {
            updater.reset();
            packageFolder.deleteRecursively();
            storeFolder.deleteRecursively();
        }

        void startUpdater()
        {
            juce::StringArray folders { packageFolder.getFullPathName() };
            updater = std::make_unique<FirmwareUpdater> (OrvaneRoad::definitions (reportRoadTimeoutSeconds), "Orvane 44 CV", false,
                                                         installed.collaborators (&reports), folders);
            updater->setRecorder (&recorder);
            ASSERT_TRUE (updater->selectFirmware (selectedVersion));
            updater->start();
        }

        bool waitForDspProgress (double fraction)
        {
            if (! reports.waitForState ("DSP download", 90000))
                return false;

            const auto from = (size_t) reports.indexOfState ("DSP download");
            return test_support::pumpUntil ([&] { auto v = reports.progressValues (from); return ! v.empty() && v.back() >= fraction; },
                                              30000);
        }

        /** The bytes of the DSP firmware the device received, over all its streams of that kind. */
        juce::int64 dspBytesReceived() const
        {
            juce::int64 bytes = 0;

            for (const auto& stream : orvane->getStreams())
                if (stream.kind == EmulatedDevice::StreamKind::dsp)
                    bytes += (juce::int64) stream.bytes.size();

            return bytes;
        }

        // The roads keep the test's own time: it moves only while everything waits.
        std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
        test_support::VirtualTime time { *clock };
        VirtualPortsInstalled installed { clock };
        UpdaterReports reports;
        juce::File packageFolder { test_support::homeFolder().getChildFile ("report-packages") };
        juce::File storeFolder { test_support::homeFolder().getChildFile ("report-transcripts") };
        const TranscriptStore store { storeFolder };
        UpdateRecorder recorder { store };
        std::vector<RoadPackage::Member> members;
        std::unique_ptr<EmulatedDevice> orvane;
        std::unique_ptr<FirmwareUpdater> updater;
    };
}

TEST_P (SupportReportRoadTest, TranscriptAndReportMatchTheRoad)
{
    const auto& road = GetParam();
    juce::StringArray expectedStates;
    expectedStates.addTokens (road.states, "|", {});
    expectedStates.trim();
    const auto endState = expectedStates[expectedStates.size() - 1];

    orvane->plugIn (Boot::bootloader);
    startUpdater();
    ASSERT_TRUE (reports.waitForState ("Idle, bootloader detected", 10000)) << reports.describeAll();
    orvane->restart (Boot::bootloader);

    if (road.fault == RoadFault::unplugMidSend || road.fault == RoadFault::cancelMidSend)
    {
        ASSERT_TRUE (waitForDspProgress (0.05)) << reports.describeAll();

        if (road.fault == RoadFault::unplugMidSend)
            orvane->unplug();
        else
            updater->buttonClicked ("InstallCancel");
    }

    ASSERT_TRUE (reports.waitForState (endState, 4 * reportRoadTimeoutSeconds * 1000 + 90000)) << reports.describeAll();

    // The transcript as the recorder holds it, and as another process reads it from the store.
    const auto recorded = recorder.getLast();
    const auto stored = store.loadLatest();
    ASSERT_TRUE (recorded.has_value());
    ASSERT_TRUE (stored.has_value());
    EXPECT_TRUE (recorded->toXml()->isEquivalentTo (stored->toXml().get(), false));
    EXPECT_EQ (store.getFiles().size(), 1);

    // Its states are the road's, as the engine reported them, in order and in time.
    juce::StringArray states;
    for (size_t i = 0; i < stored->states.size(); ++i)
    {
        states.add (stored->states[i].name);

        if (i > 0)
        {
            EXPECT_GE (stored->states[i].time, stored->states[i - 1].time) << stored->states[i].name;
        }
    }

    EXPECT_EQ (states.joinIntoString (" | "), expectedStates.joinIntoString (" | "));
    auto entered = reports.enteredStates();
    entered.removeRange (0, entered.indexOf (expectedStates[0]));
    entered.removeRange (states.size(), entered.size());
    EXPECT_EQ (states, entered) << reports.describeAll();
    EXPECT_EQ (stored->outcome, road.outcome) << UpdateTranscript::describe (stored->outcome);
    EXPECT_EQ (stored->version, selectedVersion);

    // One send, of the DSP member: the bytes the sender's output took, which the device received.
    ASSERT_EQ (stored->sends.size(), 1u);
    const auto& send = stored->sends[0];
    const auto dspSize = (juce::int64) members[0].bytes.size();
    EXPECT_EQ (send.member, members[0].name);
    EXPECT_EQ (send.size, dspSize);
    EXPECT_TRUE (send.note.startsWith (road.note)) << send.note;
    EXPECT_EQ (send.note.isEmpty(), juce::String (road.note).isEmpty()) << send.note;

    if (road.dspWhole)
    {
        EXPECT_EQ (send.bytesSent, dspSize - OrvaneRoad::tail);
    }
    else
    {
        EXPECT_GT (send.bytesSent, 0);
        EXPECT_LT (send.bytesSent, dspSize - OrvaneRoad::tail);
    }

    // A pulled cable may lose what was under way; nothing reaches the device that was not counted.
    if (road.fault == RoadFault::unplugMidSend)
    {
        EXPECT_LE (dspBytesReceived(), send.bytesSent);
    }
    else
    {
        EXPECT_EQ (dspBytesReceived(), send.bytesSent);
    }

    // The report made later from the store tells the same.
    SupportReport::Sources sources;
    sources.program = "test";
    sources.deviceName = "Orvane 44 CV";
    sources.transcript = stored;
    const auto report = SupportReport::make (sources);

    EXPECT_TRUE (report.contains ("Outcome: " + UpdateTranscript::describe (road.outcome))) << report;

    int from = report.indexOf ("== Last update");
    for (const auto& state : expectedStates)
    {
        const auto at = report.indexOf (from, " s  " + state + "\n");
        EXPECT_GT (at, from) << state << "\n" << report;
        from = juce::jmax (from, at);
    }

    EXPECT_TRUE (report.contains (members[0].name + ": " + juce::String (send.bytesSent) + " of " + juce::String (dspSize) + " bytes"))
        << report;
}

INSTANTIATE_TEST_SUITE_P (FailedRoads, SupportReportRoadTest, ::testing::ValuesIn (failedRoads), failedRoadName);
