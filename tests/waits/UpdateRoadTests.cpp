// Whole updates with the built-in definitions against the emulated devices, with synthetic
// packages: the states, texts, buttons and progress the window is shown, and the bytes the
// device received.
#include <gtest/gtest.h>
#include "support/UpdaterReports.h"
#include "support/OrvaneRoad.h"
#include "support/BuildPaths.h"
#if JUCE_WINDOWS
 #include "support/WinMmOverVirtualPorts.h"
 #include "log/Logging.h"
#endif

namespace
{
    using namespace Road;

    class UpdateRoadTest : public ::testing::Test
    {
    protected:
        /** The package of the selected version for a model, members of the given sizes. */
        void writePackage (const juce::String& stem, const juce::StringArray& memberStems, std::vector<size_t> sizes)
        {
            members.clear();

            for (int i = 0; i < memberStems.size(); ++i)
                members.push_back (RoadPackage::member (memberStems[i] + selectedVersion + ".syx", sizes[(size_t) i], i));

            RoadPackage::write (packageFolder, stem, selectedVersion, members);
        }

        void writeOrvanePackage (size_t dspSize = 3000, size_t panelSize = 4000)
        {
            members = OrvaneRoad::makeMembers ({ dspSize, 1016, panelSize });
            RoadPackage::write (packageFolder, "orvane44", selectedVersion, members);
        }

        EmulatedDevice& makeDevice (Model model, Version version, int tail)
        {
            device = std::make_unique<EmulatedDevice> (installed.ports, model);

            device->setTiming (OrvaneRoad::timing (3000));   // streams end at their length; see OrvaneRoad
            device->setVersion (version);
            device->setVersionAfterUpdate (Version::parse (selectedVersion));

            // The device knows how long each stream is, less the tail the updater keeps back.
            const std::vector<StreamKind> kinds = model == Model::orvane44
                ? std::vector<StreamKind> { StreamKind::dsp, StreamKind::panelErase, StreamKind::panelFirmware }
                : std::vector<StreamKind> { StreamKind::firmware };

            for (size_t i = 0; i < kinds.size() && i < members.size(); ++i)
                device->setExpectedStreamLength (kinds[i], members[i].bytes.size() - (size_t) tail);

            return *device;
        }

        std::unique_ptr<FirmwareUpdater> startUpdater (const juce::String& deviceName)
        {
            juce::StringArray folders { packageFolder.getFullPathName() };
            auto updater = std::make_unique<FirmwareUpdater> (OrvaneRoad::definitions(), deviceName, false,
                                                              installed.collaborators (&reports), folders);

            EXPECT_EQ (updater->getLatestAvailableFirmware(), selectedVersion);
            EXPECT_TRUE (updater->selectFirmware (updater->getLatestAvailableFirmware()));
            updater->start();
            return updater;
        }

        bool waitForState (const juce::String& state, int timeoutMs)
        {
            return reports.waitForState (state, timeoutMs);
        }

        /** The device's own waits block their thread. Here that is the message thread, which the
            engine needs for every report and every port it opens: a blocking wait would hold the
            engine still and wait for what it keeps from happening. These pump it meanwhile. */
        bool waitForStreams (size_t count, int timeoutMs)
        {
            return test_support::pumpUntil ([&] { return device->getStreams().size() >= count; }, timeoutMs);
        }

        bool waitUntilPresent (bool present, int timeoutMs)
        {
            return test_support::pumpUntil ([&] { return device->isPresent() == present; }, timeoutMs);
        }

        /** Every stream the device took equals its member, less the tail. */
        void expectStreamsReceived (size_t firstMember, size_t count, int tail)
        {
            ASSERT_TRUE (waitForStreams (count, 2000));
            const auto streams = device->getStreams();
            ASSERT_EQ (streams.size(), count);

            for (size_t i = 0; i < count; ++i)
            {
                const auto& sent = members[firstMember + i].bytes;
                const std::vector<juce::uint8> expected (sent.begin(), sent.end() - tail);
                EXPECT_TRUE (streams[i].bytes == expected) << members[firstMember + i].name << ": " << streams[i].bytes.size()
                                                           << " bytes received of " << expected.size();
                EXPECT_TRUE (streams[i].complete) << members[firstMember + i].name;
            }
        }

        /** An Orvane 44 CV in its bootloader, restarted into it by the user: the updater is
            sending the DSP firmware of this size, and some of it has gone out. */
        std::unique_ptr<FirmwareUpdater> startDspDownload (size_t dspSize)
        {
            writeOrvanePackage (dspSize);
            makeDevice (Model::orvane44, Version::release (1, 0, 9), 2).plugIn (Boot::bootloader);

            auto updater = startUpdater ("Orvane 44 CV");

            if (! waitForState ("Idle, bootloader detected", 10000))
                return nullptr;

            device->restart (Boot::bootloader);

            if (! waitForState ("DSP download", 20000))
                return nullptr;

            const auto from = (size_t) reports.indexOfState ("DSP download");

            if (! test_support::pumpUntil ([&] { auto v = reports.progressValues (from); return ! v.empty() && v.back() >= 0.05; }, 10000))
                return nullptr;

            return updater;
        }

        void expectPromptDestruction (std::unique_ptr<FirmwareUpdater>& updater)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            updater.reset();
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1500.0);
            EXPECT_EQ (installed.countOpenHandles(), 0);
        }

        /** Within a state that sends a member, the progress only grows from 0. The sender counts
            a packet after its pause and the watch ends on its finished flag, so the last value
            lies between the share sent before the last packet and the share sent in all. */
        void expectProgressOfOneSend (const juce::String& state, size_t member, int tail)
        {
            const auto from = (size_t) reports.indexOfState (state);
            const auto values = reports.progressValues (from);
            ASSERT_GE (values.size(), 3u) << reports.describeAll (from);

            EXPECT_EQ (values.front(), 0.0);

            for (size_t i = 1; i < values.size(); ++i)
                EXPECT_GE (values[i], values[i - 1]);

            const auto size = (double) members[member].bytes.size();
            auto lastPacket = (size_t) size - (size_t) tail;

            while (lastPacket >= 2 * 256)
                lastPacket -= 256;

            EXPECT_GE (values.back(), (size - (double) tail - (double) lastPacket) / size);
            EXPECT_LE (values.back(), (size - (double) tail) / size);
        }

        // The road keeps the test's own time: it moves only while everything waits.
        std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
        test_support::VirtualTime time { *clock };
        VirtualPortsInstalled installed { clock };
        UpdaterReports reports;
        juce::File packageFolder { test_support::homeFolder().getChildFile ("packages") };
        std::vector<RoadPackage::Member> members;
        std::unique_ptr<EmulatedDevice> device;
    };
}

//==============================================================================
TEST_F (UpdateRoadTest, OrvaneFromDetectionToSuccess)
{
    writeOrvanePackage();
    auto& orvane = makeDevice (Model::orvane44, Version::release (1, 0, 9), 2);
    orvane.plugIn();

    auto updater = startUpdater ("Orvane 44 CV");
    ASSERT_TRUE (waitForState ("Idle, device detected", 8000)) << reports.describeAll();
    EXPECT_TRUE (test_support::pumpUntil ([&] { return reports.lastText ("InstalledVersion") == "1.0.9"; }, 2000));

    orvane.restart (Boot::bootloader);   // the user's hands
    ASSERT_TRUE (waitForState ("Download complete", 120000)) << reports.describeAll();
    EXPECT_TRUE (test_support::pumpUntil ([&] { return reports.lastText ("InstructionsField") == "Installation successful."; }))
        << reports.describeAll();

    const juce::StringArray expected { "Idle, no device", "Idle, device detected", "Waiting for erase", "DSP download",
                                       "Waiting for reattach, DSP", "Waiting for reattach, DSP check", "Panel erase",
                                       "Panel download", "Waiting for reattach, panel", "Download complete" };
    EXPECT_EQ (reports.enteredStates().joinIntoString (" | "), expected.joinIntoString (" | "));
    EXPECT_EQ (reports.lastText ("InstructionsField"), "Installation successful.");
    EXPECT_EQ (reports.lastText ("InstalledVersion"), selectedVersion);
    EXPECT_GE (reports.describeAll().indexOf ("button InstallCancel = \"Cancel\" (on)"), 0);
    EXPECT_TRUE (reports.describeAll().endsWith ("button InstallCancel = \"Cancel\" (off)\n"
                                                 "text InstructionsField = \"Installation successful.\" (on)\n"));

    expectProgressOfOneSend ("DSP download", 0, 2);
    expectProgressOfOneSend ("Panel download", 2, 2);
    expectStreamsReceived (0, 3, 2);
}

TEST_F (UpdateRoadTest, OrvaneComingBackWithAnotherVersionIsAnError)
{
    writeOrvanePackage();
    auto& orvane = makeDevice (Model::orvane44, Version::release (1, 0, 9), 2);
    orvane.setVersionAfterUpdate (Version::release (1, 2, 0));
    orvane.plugIn (Boot::bootloader);

    auto updater = startUpdater ("Orvane 44 CV");
    ASSERT_TRUE (waitForState ("Idle, bootloader detected", 10000)) << reports.describeAll();
    orvane.restart (Boot::bootloader);

    ASSERT_TRUE (waitForState ("Error, device detected", 60000)) << reports.describeAll();
    EXPECT_TRUE (test_support::pumpUntil ([&] { return reports.lastText ("InstructionsField").contains ("The installation failed."); }))
        << reports.describeAll();
    EXPECT_EQ (reports.enteredStates().joinIntoString (" | "),
               "Idle, no device | Idle, bootloader detected | Waiting for erase | DSP download | "
               "Waiting for reattach, DSP | Waiting for reattach, DSP check | Error, device detected");
    EXPECT_EQ (reports.lastText ("InstalledVersion"), "1.2.0");
    EXPECT_TRUE (reports.lastText ("InstructionsField").contains ("The installation failed.  Try the installation again"));
    expectStreamsReceived (0, 1, 2);
}

TEST_F (UpdateRoadTest, OrvanePanelModeAtStartInstallsThePanelAndReportsAFailedVersion)
{
    writeOrvanePackage();
    auto& orvane = makeDevice (Model::orvane44, Version::release (1, 2, 0), 2);
    orvane.setVersionAfterUpdate (Version::release (1, 2, 0));   // the panel alone does not change it
    orvane.setPanelState (2);   // its panel firmware was interrupted
    orvane.plugIn();

    auto updater = startUpdater ("Orvane 44 CV");
    ASSERT_TRUE (waitForState ("Idle, panel update mode", 10000)) << reports.describeAll();
    EXPECT_TRUE (test_support::pumpUntil ([&] { return reports.describeAll().endsWith ("button InstallCancel = \"Install\" (on)\n"); }))
        << reports.describeAll();
    EXPECT_EQ (reports.lastText ("InstalledVersion"), "Unknown");

    updater->buttonClicked ("InstallCancel");
    ASSERT_TRUE (waitForState ("Download complete", 60000)) << reports.describeAll();
    EXPECT_TRUE (test_support::pumpUntil ([&] { return reports.lastText ("InstructionsField") == "Installation failed.  Please try again."; }))
        << reports.describeAll();

    EXPECT_EQ (reports.enteredStates().joinIntoString (" | "),
               "Idle, no device | Idle, panel update mode | Panel erase | Panel download | "
               "Waiting for reattach, panel | Download complete");
    EXPECT_EQ (reports.lastText ("InstructionsField"), "Installation failed.  Please try again.");

    expectStreamsReceived (1, 2, 2);   // the panel erase and the panel firmware
}

TEST_F (UpdateRoadTest, CancelDuringTheDspDownloadStopsTheSenderAndGoesBackToIdle)
{
    auto updater = startDspDownload (20000);
    ASSERT_NE (updater, nullptr) << reports.describeAll();
    auto& orvane = *device;

    // The stream that the stop cuts short ends after a short pause.
    auto timing = orvane.getTiming();
    timing.streamPauseMs = 300;
    orvane.setTiming (timing);

    updater->buttonClicked ("InstallCancel");
    ASSERT_TRUE (waitForStreams (1, 3000));
    test_support::pumpFor (300);
    const auto received = orvane.getStreams().front().bytes.size();

    // The state's Wait and GotoState still run; the next state's first polling pass takes up the click.
    ASSERT_TRUE (waitForState ("Update cancelled", 8000)) << reports.describeAll();

    // Nothing more went out after the stop: the stream is a prefix of the member, far from its end.
    const auto streams = orvane.getStreams();
    ASSERT_GE (streams.size(), 1u);
    EXPECT_LE (streams.front().bytes.size(), received + 256);
    EXPECT_LT (streams.front().bytes.size(), members[0].bytes.size() / 2);
    EXPECT_TRUE (std::equal (streams.front().bytes.begin(), streams.front().bytes.end(), members[0].bytes.begin()));

    EXPECT_TRUE (test_support::pumpUntil ([&] { return reports.lastText ("InstructionsField") == "Update cancelled."; }))
        << reports.describeAll();
    ASSERT_TRUE (reports.waitForState ("Idle, no device", 8000, (size_t) reports.indexOfState ("Update cancelled")));
    EXPECT_EQ (reports.enteredStates().joinIntoString (" | "),
               "Idle, no device | Idle, bootloader detected | Waiting for erase | DSP download | "
               "Waiting for reattach, DSP | Update cancelled | Idle, no device");
}

TEST_F (UpdateRoadTest, UnpluggingDuringASendTakesTheConnectionBreakPath)
{
    auto updater = startDspDownload (20000);
    ASSERT_NE (updater, nullptr) << reports.describeAll();
    auto& orvane = *device;
    const auto from = (size_t) reports.indexOfState ("DSP download");

    orvane.unplug();

    // Its "No device" entry leads on, after the state's remaining Wait.
    ASSERT_TRUE (waitForState ("Waiting for reattach, DSP", 8000)) << reports.describeAll();
    EXPECT_LT (reports.progressValues (from).back(), 0.5);
    EXPECT_EQ (reports.enteredStates().joinIntoString (" | "),
               "Idle, no device | Idle, bootloader detected | Waiting for erase | DSP download | Waiting for reattach, DSP");
}

#if JUCE_WINDOWS
TEST_F (UpdateRoadTest, ADriverThatKeepsAFirmwareBufferTakesTheConnectionBreakPath)
{
    // The updater's outputs are the Windows build's own, on WinMM scripted over the ports.
    auto winMm = std::make_shared<WinMmOverVirtualPorts> (installed.ports);
    MidiPorts::install (winMm);

    /** The log's lines while it lives (made before the updater, so it outlives its logging). */
    struct LogCapture
    {
        LogCapture()    { previous = kvu_log_set_sink ([this] (const juce::String& line) { const juce::ScopedLock sl (lock); lines.add (line); }); }
        ~LogCapture()   { kvu_log_set_sink (previous); }
        bool contains (const juce::String& line) const   { const juce::ScopedLock sl (lock); return lines.contains (line); }
        juce::String all() const                           { const juce::ScopedLock sl (lock); return lines.joinIntoString ("\n"); }

        KvuLogSink previous;
        juce::CriticalSection lock;
        juce::StringArray lines;
    };

    LogCapture log;

    auto updater = startDspDownload (20000);
    ASSERT_NE (updater, nullptr) << reports.describeAll();
    const auto from = (size_t) reports.indexOfState ("DSP download");

    // The driver keeps the next buffer, and every one after it: the send gives up on it
    // within its bound, and the device is out of reach through that output.
    winMm->keepBuffers (true);

    ASSERT_TRUE (waitForState ("Waiting for reattach, DSP", 20000)) << reports.describeAll();
    EXPECT_LT (reports.progressValues (from).back(), 0.5);
    EXPECT_EQ (reports.enteredStates().joinIntoString (" | "),
               "Idle, no device | Idle, bootloader detected | Waiting for erase | DSP download | Waiting for reattach, DSP");
    EXPECT_GE (winMm->numResets(), 1);

    // The send ended on the output's failure, not on a look at the ports.
    EXPECT_TRUE (log.contains ("Connection break (the output failed) !!!")) << log.all();

    // The device took whole packets from the start of the member, and nothing else (its stream
    // ends after its pause).
    ASSERT_TRUE (waitForStreams (1, 20000));
    const auto received = device->getStreams()[0].bytes;
    const auto& member = members[0].bytes;
    EXPECT_EQ (received.size() % 256, 0u);
    EXPECT_TRUE (std::equal (received.begin(), received.end(), member.begin()));

    updater.reset();
    EXPECT_EQ (winMm->numOpenHandles(), 0);
    MidiPorts::install (installed.ports);
}
#endif

TEST_F (UpdateRoadTest, LumentaAndTarvexInstallTheirOneStream)
{
    struct Case { const char* deviceName; Model model; const char* stem; int tail; const char* success; };
    const Case cases[] {
        { "Lumenta", Model::lumenta, "lumta", 2, "Update successful." },
        { "Tarvex", Model::tarvex, "tarvex", 0, "Update completed successfully." },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.deviceName);
        reports.reports.clear();
        packageFolder.deleteRecursively();
        installed.selector.reset();
        writePackage (c.stem, { juce::String (c.stem) + "-fw-" }, { 3000 });

        auto& d = makeDevice (c.model, Version::release (1, 1, 0), c.tail);
        d.plugIn (Boot::bootloader);

        auto updater = startUpdater (c.deviceName);
        ASSERT_TRUE (waitForState ("Idle, bootloader detected", 8000)) << reports.describeAll();
        test_support::pumpFor (100);
        updater->buttonClicked ("InstallCancel");

        ASSERT_TRUE (waitForState ("Download complete", 60000)) << reports.describeAll();
        EXPECT_TRUE (test_support::pumpUntil ([&] { return reports.lastText ("InstructionsField") == c.success; }))
            << reports.describeAll();
        EXPECT_EQ (reports.enteredStates().joinIntoString (" | "),
                   "Idle, no device | Idle, bootloader detected | Firmware erase | Erase, waiting for reattach | "
                   "Firmware download | Waiting for new firmware | Download complete");
        EXPECT_EQ (d.countCommands (EmulatedDevice::Command::erase), 1);
        EXPECT_EQ (reports.lastText ("InstructionsField"), c.success);
        expectProgressOfOneSend ("Firmware download", 0, c.tail);
        expectStreamsReceived (0, 1, c.tail);

        updater.reset();
        device.reset();
    }
}

TEST_F (UpdateRoadTest, APackageRewrittenAfterStartUpSendsTheBytesThatWereVerified)
{
    writeOrvanePackage();
    const auto verified = members;
    makeDevice (Model::orvane44, Version::release (1, 0, 9), 2).plugIn (Boot::bootloader);
    auto updater = startUpdater ("Orvane 44 CV");

    // A valid package of the same version and member sizes, other bytes, written over the file.
    std::vector<PackageWriter::Member> others;
    for (size_t i = 0; i < members.size(); ++i)
    {
        auto m = RoadPackage::member (members[i].name, members[i].bytes.size(), 100 + (int) i);
        others.push_back ({ m.name, juce::MemoryBlock (m.bytes.data(), m.bytes.size()) });
    }
    juce::MemoryBlock replacement;
    ASSERT_TRUE (PackageWriter::buildPackage ("orvane44-" + selectedVersion + ".sha", others, replacement).wasOk());
    ASSERT_TRUE (TestPackages::overwriteInPlace (packageFolder.getChildFile ("orvane44-" + selectedVersion + ".mfw"), replacement));

    ASSERT_TRUE (waitForState ("Idle, bootloader detected", 10000)) << reports.describeAll();
    device->restart (Boot::bootloader);
    ASSERT_TRUE (waitForState ("Waiting for reattach, DSP", 30000)) << reports.describeAll();
    members = verified;
    expectStreamsReceived (0, 1, 2);
}

TEST_F (UpdateRoadTest, DestroyingTheUpdaterDuringASendIsPrompt)
{
    auto updater = startDspDownload (30000);
    ASSERT_NE (updater, nullptr) << reports.describeAll();

    expectPromptDestruction (updater);
}


TEST_F (UpdateRoadTest, DestroyingTheUpdaterDuringTheEndPollingIsPrompt)
{
    writeOrvanePackage (3000, 1500);
    auto& orvane = makeDevice (Model::orvane44, Version::release (1, 2, 0), 2);
    orvane.setPanelState (2);
    auto timing = orvane.getTiming();
    timing.restartMs = 30000;   // after the panel firmware the device stays away
    orvane.setTiming (timing);
    orvane.plugIn();

    auto updater = startUpdater ("Orvane 44 CV");
    ASSERT_TRUE (waitForState ("Idle, panel update mode", 10000)) << reports.describeAll();
    test_support::pumpFor (100);
    updater->buttonClicked ("InstallCancel");
    ASSERT_TRUE (waitForState ("Panel download", 30000)) << reports.describeAll();

    // The whole panel firmware went out; its end polling now finds no device, which its table ignores.
    ASSERT_TRUE (waitForStreams (2, 10000)) << reports.describeAll();
    ASSERT_TRUE (waitUntilPresent (false, 5000));
    test_support::pumpFor (1500);
    EXPECT_EQ (reports.enteredStates().joinIntoString (" | "),
               "Idle, no device | Idle, panel update mode | Panel erase | Panel download");
    EXPECT_EQ (reports.lastText ("InstructionsField"), "Installing second phase firmware ...");

    expectPromptDestruction (updater);
    expectStreamsReceived (1, 2, 2);
}
