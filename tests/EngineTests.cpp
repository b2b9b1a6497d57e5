// The engine on small definitions documents: the order of its reports, clicks, time-outs,
// restarts and stops. Devices, where a test needs one, are emulated on virtual ports.
#include <gtest/gtest.h>
#include "support/UpdaterReports.h"
#include "support/RoadPackages.h"
#include "support/WallClock.h"
#include "emulator/EmulatedDevice.h"
#include "log/Logging.h"

namespace
{
    /** A document with one machine for "Test device" (or another name), which answers as device 0008. */
    juce::String machineDocument (const juce::String& states, const juce::String& initialState = "Start",
                           const juce::String& timeoutState = "Start", int timeoutSeconds = 45,
                           const juce::String& deviceName = "Test device")
    {
        return "<FirmwareUpdaters><FirmwareUpdater deviceName=\"" + deviceName + "\" communicationMode=\"MIDI\""
               " MIDIDeviceID=\"0008\" fileNamePattern=\"test-fw-\" initialState=\"" + initialState + "\""
               " timeout=\"" + juce::String (timeoutSeconds) + "\" timeoutState=\"" + timeoutState + "\">"
               + states + "</FirmwareUpdater></FirmwareUpdaters>";
    }

    /** The engine against the virtual ports on a clock of the test's own: a virtual one, on
        which the waits of a test take no more time than its work, unless a test must see the
        system's time. */
    class EngineTest : public ::testing::Test
    {
    protected:
        explicit EngineTest (std::shared_ptr<Clock> c = {})
            : clock (c != nullptr ? std::move (c) : std::make_shared<VirtualClock>()),
              time (makeVirtualTime (*clock)),
              installed (clock)
        {
        }

        static std::unique_ptr<test_support::VirtualTime> makeVirtualTime (Clock& c)
        {
            auto* v = dynamic_cast<VirtualClock*> (&c);
            return v != nullptr ? std::make_unique<test_support::VirtualTime> (*v) : nullptr;
        }

        std::unique_ptr<FirmwareUpdater> makeUpdater (const juce::String& xml)
        {
            juce::StringArray noFolders;
            return std::make_unique<FirmwareUpdater> (xml, juce::String ("Test device"), false, installed.collaborators (&reports), noFolders);
        }

        std::unique_ptr<FirmwareUpdater> startUpdater (const juce::String& xml)
        {
            auto updater = makeUpdater (xml);
            updater->start();
            return updater;
        }

        /** Destroys the updater and returns how long that took, in milliseconds. */
        static double destroy (std::unique_ptr<FirmwareUpdater>& updater)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            updater.reset();
            return juce::Time::getMillisecondCounterHiRes() - start;
        }

        std::shared_ptr<Clock> clock;
        std::unique_ptr<test_support::VirtualTime> time;
        VirtualPortsInstalled installed;
        UpdaterReports reports;
    };

    /** The engine on the system's clock, for what only the system's time shows. */
    class EngineOnSystemTimeTest : public EngineTest
    {
    protected:
        EngineOnSystemTimeTest() : EngineTest (std::make_shared<SystemClock>()) {}
    };
}

//==============================================================================
TEST_F (EngineTest, ReportsInOrderAndAGotoStateWaitsForTheEndOfTheList)
{
    auto updater = startUpdater (machineDocument (
        "<State name=\"Start\" pollingMode=\"none\">"
        "  <Print text=\"first\"/>"
        "  <GotoState state=\"Second\"/>"
        "  <GotoState state=\"Third\"/>"
        "  <Wait time=\"0.3\"/>"
        "  <Print text=\"true\"/>"
        "</State>"
        "<State name=\"Second\" pollingMode=\"none\"><Print text=\"never\"/></State>"
        "<State name=\"Third\" pollingMode=\"none\">"
        "  <TextField name=\"InstalledVersion\" text=\"?(version) / ?(version)\"/>"
        "  <TextField name=\"Installing\" text=\"\" visible=\"false\"/>"
        "  <Button name=\"InstallCancel\" text=\"Install\" state=\"Enabled\"/>"
        "  <Button name=\"InstallCancel\" text=\"Cancel\" state=\"enabled\"/>"
        "  <Check name=\"versionNumber\" value=\"true\"><Print text=\"same\"/></Check>"
        "  <Check name=\"versionNumber\" value=\"false\"><Print text=\"different\"/></Check>"
        "  <Check name=\"VersionNumber\" value=\"false\"><Print text=\"unknown check\"/></Check>"
        "</State>"));

    ASSERT_TRUE (reports.waitForState ("Third", 3000)) << reports.describeAll();
    test_support::pumpFor (200);   // anything more would show up now

    const juce::StringArray expected {
        "state \"none\" > \"Start\"",
        "progress 0.0000",
        "print  = \"first\" (off)",
        "print  = \"true\" (on)",
        "state \"Start\" > \"Third\"",
        "progress 0.0000",
        "text InstalledVersion = \"Unknown / Unknown\" (on)",
        "text Installing = \"\" (off)",
        "button InstallCancel = \"Install\" (off)",
        "button InstallCancel = \"Cancel\" (on)",
        "print  = \"different\" (off)" };

    EXPECT_EQ (reports.describeAll(), expected.joinIntoString ("\n") + "\n");
}

TEST_F (EngineTest, WaitSleepsTheTruncatedProduct)
{
    const std::vector<std::pair<float, int>> cases {
        { 0.0105f, 10 }, { 5.0f, 5000 }, { 3.0f, 3000 }, { 0.0009f, 0 }, { 0.0f, 0 }, { 0.082f, 82 } };

    for (auto [seconds, milliseconds] : cases)
        EXPECT_EQ (FirmwareUpdater::getWaitMilliseconds (seconds), milliseconds) << seconds;
}

TEST_F (EngineTest, ClicksFollowTheButtonsOfTheStateDue)
{
    const auto xml = machineDocument (
        "<State name=\"Start\" pollingMode=\"none\">"
        "  <Button name=\"InstallCancel\" text=\"Install\" state=\"enabled\" gotoState=\"Other\"/>"
        "  <Button name=\"InstallCancel\" text=\"Install\" state=\"disabled\" gotoState=\"Last\"/>"
        "  <Button name=\"Self\" text=\"\" state=\"enabled\" gotoState=\"Start\"/>"
        "  <Button name=\"Inert\" text=\"\" state=\"enabled\"/>"
        "  <Check name=\"versionNumber\" value=\"false\"><Button name=\"Nested\" gotoState=\"Other\"/></Check>"
        "</State>"
        "<State name=\"Other\" pollingMode=\"none\"/>"
        "<State name=\"Last\" pollingMode=\"MIDI ports\"/>");

    struct Case { const char* button; const char* entered; };
    const Case cases[] {
        { "InstallCancel", "Last" },    // the last matching button wins, enabled or not
        { "installcancel", nullptr },   // names are compared exactly
        { "Self", nullptr },            // the state the engine is in: no report, no re-run
        { "Inert", nullptr },           // no gotoState
        { "Nested", nullptr },          // buttons inside a Check are not clicked
    };

    for (auto& c : cases)
    {
        reports.reports.clear();
        auto updater = startUpdater (xml);
        // state, progress, four buttons and the one of the Check
        ASSERT_TRUE (test_support::pumpUntil ([&] { return reports.reports.size() >= 7; }, 2000));
        const auto before = reports.reports.size();

        updater->buttonClicked (c.button);

        if (c.entered != nullptr)
        {
            EXPECT_TRUE (reports.waitForState (c.entered, 2000, before)) << c.button << "\n" << reports.describeAll();
        }
        else
        {
            test_support::pumpFor (300);
            EXPECT_EQ (reports.reports.size(), before) << c.button << "\n" << reports.describeAll();
        }
    }
}

TEST_F (EngineTest, AClickDuringTheInstructionsIsTakenUpAfterThem)
{
    auto updater = startUpdater (machineDocument (
        "<State name=\"Start\" pollingMode=\"none\">"
        "  <Button name=\"InstallCancel\" text=\"Cancel\" state=\"enabled\" gotoState=\"Clicked\"/>"
        "  <Wait time=\"0.5\"/>"
        "  <Print text=\"after the wait\"/>"
        "</State>"
        "<State name=\"Clicked\" pollingMode=\"none\"/>"));

    ASSERT_TRUE (test_support::pumpUntil ([&] { return reports.reports.size() >= 3; }, 2000));
    updater->buttonClicked ("InstallCancel");   // the Wait is not cut short by it

    ASSERT_TRUE (reports.waitForState ("Clicked", 3000));
    EXPECT_LT (reports.describeAll().indexOf ("after the wait"), reports.describeAll().indexOf ("> \"Clicked\""));
}

TEST_F (EngineTest, AStateWithoutAnswersTimesOutToItsOwnOrTheMachinesTimeoutState)
{
    const auto states =
        "<State name=\"Own\" pollingMode=\"MIDI Device inquiry\" timeoutState=\"Own target\"/>"
        "<State name=\"Machine's\" pollingMode=\"midi device INQUIRY\"/>"
        "<State name=\"Own target\" pollingMode=\"none\"/>"
        "<State name=\"Machine target\" pollingMode=\"none\"/>";

    // No MIDI input at all: every inquiry answers noDevice at once.
    for (auto [initial, target] : { std::pair { "Own", "Own target" }, std::pair { "Machine's", "Machine target" } })
    {
        reports.reports.clear();
        auto updater = startUpdater (machineDocument (states, initial, "Machine target", 1));
        EXPECT_TRUE (reports.waitForState (target, 4000)) << initial << "\n" << reports.describeAll();
        EXPECT_EQ (reports.enteredStates(), juce::StringArray (initial, target));
    }
}

TEST_F (EngineOnSystemTimeTest, AStepOfTheWallClockNeitherHastensNorHoldsBackATimeOut)
{
    const auto states =
        "<State name=\"Start\" pollingMode=\"MIDI Device inquiry\"/>"
        "<State name=\"Timed out\" pollingMode=\"none\"/>";

    if (! test_support::canStepWallClock())
        GTEST_SKIP() << "this platform's wall clock can't be stepped for one process";

    struct PutBack { ~PutBack() { test_support::stepWallClock (0); } } putBack;

    // An hour ahead, as the time-out runs: still two seconds. An hour back: not an hour longer.
    for (const auto step : { 3600, -3600 })
    {
        reports.reports.clear();
        auto updater = startUpdater (machineDocument (states, "Start", "Timed out", 2));
        ASSERT_TRUE (reports.waitForState ("Start", 2000));
        test_support::stepWallClock (step);

        if (step > 0)
        {
            test_support::pumpFor (1000);
            EXPECT_EQ (reports.enteredStates(), juce::StringArray ("Start")) << "stepped " << step << " s";
        }

        EXPECT_TRUE (reports.waitForState ("Timed out", 6000)) << "stepped " << step << " s\n" << reports.describeAll();
        test_support::stepWallClock (0);
    }
}

TEST_F (EngineTest, AnAnsweringDeviceKeepsAStateAliveAndShowsItsVersion)
{
    EmulatedDevice device (installed.ports, EmulatedDevice::Model::tarvex);
    device.setVersion (EmulatedDevice::Version::release (1, 7, 2));
    device.plugIn();

    auto updater = startUpdater (machineDocument (
        "<State name=\"Start\" pollingMode=\"MIDI Device inquiry\">"
        "  <TextField name=\"InstalledVersion\" text=\"?(version)\"/>"
        "  <PollingState value=\"No device\" gotoState=\"Gone\"/>"
        "</State>"
        "<State name=\"Gone\" pollingMode=\"none\"/>", "Start", "Gone", 1));

    // Three inquiries answered, well past the one-second time-out: still there.
    test_support::pumpFor (3200);
    EXPECT_EQ (reports.enteredStates(), juce::StringArray ("Start")) << reports.describeAll();
    EXPECT_EQ (reports.lastText ("InstalledVersion"), "Unknown");

    juce::String inputName ("Auto");
    updater->selectMidiInputName (inputName);   // a restart: the state is entered again
    ASSERT_TRUE (test_support::pumpUntil ([&] { return reports.enteredStates().size() == 2; }, 2000));
    EXPECT_EQ (reports.reports[(size_t) reports.indexOfState ("Start", 1)].describe(), "state \"none\" > \"Start\"");
    ASSERT_TRUE (test_support::pumpUntil ([&] { return reports.lastText ("InstalledVersion") == "1.7.2"; }, 2000));

    device.unplug();
    EXPECT_TRUE (reports.waitForState ("Gone", 4000)) << reports.describeAll();
    juce::ignoreUnused (updater);
}

TEST_F (EngineTest, PortChoicesAndAdvancedModeRestartTheMachine)
{
    auto updater = startUpdater (machineDocument (
        "<State name=\"Start\" pollingMode=\"none\">"
        "  <Button name=\"InstallCancel\" text=\"Install\" state=\"enabled\" gotoState=\"Other\"/>"
        "</State>"
        "<State name=\"Other\" pollingMode=\"none\"/>"));

    ASSERT_TRUE (reports.waitForState ("Start", 2000));
    updater->buttonClicked ("InstallCancel");
    ASSERT_TRUE (reports.waitForState ("Other", 2000));

    juce::String noSuchPort ("No such port");
    EXPECT_FALSE (updater->selectMidiInputName (noSuchPort));
    ASSERT_TRUE (test_support::pumpUntil ([&] { return reports.enteredStates().size() == 3; }, 2000));
    EXPECT_EQ (reports.reports[(size_t) reports.indexOfState ("Start", 3)].describe(), "state \"none\" > \"Start\"");

    // The same mode again changes nothing; another mode starts the engine afresh.
    updater->setAdvancedMode (false);
    test_support::pumpFor (200);
    EXPECT_EQ (reports.enteredStates().size(), 3);

    const auto beforeRestart = reports.reports.size();
    updater->setAdvancedMode (true);
    EXPECT_TRUE (updater->getAdvancedMode());
    ASSERT_TRUE (test_support::pumpUntil ([&] { return reports.enteredStates().size() == 4; }, 2000));
    EXPECT_EQ (reports.enteredStates()[3], "Start");
    EXPECT_EQ (reports.reports[(size_t) reports.indexOfState ("Start", beforeRestart)].describe(), "state \"none\" > \"Start\"");
}

TEST_F (EngineTest, AClickEndsTheWaitAfterAnEraseAtTheEndOfAStep)
{
    EmulatedDevice device (installed.ports, EmulatedDevice::Model::tarvex);
    device.plugIn (EmulatedDevice::Boot::bootloader);

    // The wait goes in steps of 100 ms and looks at clicks after each: a click made before
    // the erase (during the Wait) still leaves the device one step; one made during the wait
    // ends it long before its 10 s.
    struct Case { const char* when; const char* wait; };
    const Case cases[] { { "before the erase", "0.4" }, { "during the erase wait", "0" } };

    for (auto& c : cases)
    {
        reports.reports.clear();
        installed.selector.reset();
        const auto erasesBefore = device.countCommands (EmulatedDevice::Command::erase);

        auto updater = startUpdater (machineDocument (
            "<State name=\"Start\" pollingMode=\"MIDI Device inquiry\">"
            "  <PollingState value=\"Bootloader detected\" gotoState=\"Erase\"/>"
            "</State>"
            "<State name=\"Erase\" pollingMode=\"none\">"
            "  <Button name=\"InstallCancel\" text=\"Cancel\" state=\"enabled\" gotoState=\"Cancelled\"/>"
            "  <Wait time=\"" + juce::String (c.wait) + "\"/>"
            "  <Print text=\"erasing\"/>"
            "  <SendSysEx messageKind=\"erase\"/>"
            "  <Print text=\"erase wait over\"/>"
            "</State>"
            "<State name=\"Cancelled\" pollingMode=\"none\"/>"));

        ASSERT_TRUE (reports.waitForState ("Erase", 4000)) << c.when << "\n" << reports.describeAll();

        if (juce::String (c.wait) == "0")
        {
            ASSERT_TRUE (test_support::pumpUntil ([&] { return device.countCommands (EmulatedDevice::Command::erase) > erasesBefore; }, 2000));
        }

        updater->buttonClicked ("InstallCancel");
        ASSERT_TRUE (reports.waitForState ("Cancelled", 3000)) << c.when << "\n" << reports.describeAll();

        const auto erasing = reports.indexOf ("print  = \"erasing\" (off)");
        const auto over = reports.indexOf ("print  = \"erase wait over\" (off)");
        ASSERT_GE (erasing, 0) << c.when;
        ASSERT_GT (over, erasing) << c.when;
        EXPECT_LT (over, reports.indexOfState ("Cancelled")) << c.when;
        EXPECT_EQ (device.countCommands (EmulatedDevice::Command::erase), erasesBefore + 1) << c.when;

        const auto waited = reports.reports[(size_t) over].receivedMs - reports.reports[(size_t) erasing].receivedMs;
        EXPECT_GE (waited, 99.0) << c.when;
        EXPECT_LT (waited, 5000.0) << c.when;
    }
}

TEST_F (EngineTest, ScanAllPortsSetsThePortChoicesBackToAutoOnEntry)
{
    EmulatedDevice device (installed.ports, EmulatedDevice::Model::tarvex);
    device.plugIn();
    installed.ports->addInput ("Silent MIDI 1");
    installed.ports->addOutput ("Silent MIDI 1");

    // Pinned to ports where nothing answers, an inquiry finds nothing; scanning all ports
    // forgets the choice and finds the device where it is.
    struct Case { const char* mode; bool found; };
    const Case cases[] { { "Scan ALL ports", true }, { "MIDI Device inquiry", false } };

    for (auto& c : cases)
    {
        reports.reports.clear();
        juce::String silent ("Silent MIDI 1");
        ASSERT_TRUE (installed.selector.selectMidiInputByName (silent));
        ASSERT_TRUE (installed.selector.selectMidiOutputByName (silent));

        auto updater = startUpdater (machineDocument (juce::String ("<State name=\"Start\" pollingMode=\"") + c.mode + "\">"
                                               "  <PollingState value=\"Device detected\" gotoState=\"Found\"/>"
                                               "</State>"
                                               "<State name=\"Found\" pollingMode=\"none\"/>"));

        EXPECT_EQ (reports.waitForState ("Found", 3000), c.found) << c.mode << "\n" << reports.describeAll();
        EXPECT_EQ (installed.selector.getSelectedOutputName(), c.found ? device.getPortName() : silent) << c.mode;
    }
}

TEST_F (EngineTest, AGoneUpdaterLeavesNothingOfItsDeviceInTheSharedSelector)
{
    EmulatedDevice device (installed.ports, EmulatedDevice::Model::tarvex);
    device.plugIn();

    {
        auto updater = startUpdater (machineDocument ("<State name=\"Start\" pollingMode=\"MIDI Device inquiry\">"
                                               "  <PollingState value=\"Device detected\" gotoState=\"Found\"/>"
                                               "</State>"
                                               "<State name=\"Found\" pollingMode=\"none\"/>"));
        ASSERT_TRUE (reports.waitForState ("Found", 3000)) << reports.describeAll();
        ASSERT_EQ (installed.selector.getSelectedOutputName(), device.getPortName());
        ASSERT_NE (installed.selector.getFirmwareVersion(), MIDIPortsSelector::unknownVersion);
    }

    auto& selector = installed.selector;
    EXPECT_EQ (selector.getSelectedInputName(), MIDIPortsSelector::anyPortName);
    EXPECT_EQ (selector.getSelectedOutputName(), MIDIPortsSelector::anyPortName);
    EXPECT_EQ (selector.getSelectedInputIndex(), -1);
    EXPECT_EQ (selector.getSelectedOutputIndex(), -1);
    EXPECT_EQ (selector.getFirmwareVersion(), MIDIPortsSelector::unknownVersion);
    EXPECT_FALSE (selector.isBootloader());
}

TEST_F (EngineTest, DestroyingTheUpdaterEndsEveryLongWaitPromptly)
{
    // A device that never answers: an inquiry waits its full second for it.
    const auto input = installed.ports->addInput ("Silent MIDI 1");
    const auto output = installed.ports->addOutput ("Silent MIDI 1");

    struct Case { const char* phase; const char* instructions; const char* mode; };
    const Case cases[] {
        { "a Wait", "<Wait time=\"30\"/>", "none" },
        { "the erase wait", "<SendSysEx messageKind=\"erase\"/>", "none" },
        { "an inquiry", "", "MIDI Device inquiry" },
        { "an idle state", "", "none" },
    };

    for (auto& c : cases)
    {
        reports.reports.clear();
        auto updater = startUpdater (machineDocument (juce::String ("<State name=\"Start\" pollingMode=\"") + c.mode + "\">"
                                               + "<Print text=\"entered\"/>" + c.instructions + "</State>"));
        ASSERT_TRUE (test_support::pumpUntil ([&] { return reports.reports.size() >= 3; }, 2000)) << c.phase;
        test_support::pumpFor (300);

        EXPECT_LT (destroy (updater), 1000.0) << c.phase;
        EXPECT_EQ (installed.ports->getNumOpenHandles (input), 0) << c.phase;
        EXPECT_EQ (installed.ports->getNumOpenHandles (output), 0) << c.phase;
    }

    EXPECT_GT (installed.ports->getNumTimesOpened (input), 0);
}

//==============================================================================
namespace
{
    /** A Tarvex (which keeps no tail back) with a package of one member of a chosen size. */
    class FirmwareSendTest : public EngineTest
    {
    protected:
        std::unique_ptr<FirmwareUpdater> startTarvexUpdater (const juce::String& states, const juce::String& initialState,
                                                             size_t memberSize, const juce::String& selectedVersion = "1.3.2")
        {
            const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("packages");
            folder.deleteRecursively();
            member = RoadPackage::member ("tarvex-fw-1.3.2.syx", memberSize, 0);
            RoadPackage::write (folder, "tarvex", "1.3.2", { member });

            juce::StringArray folders { folder.getFullPathName() };
            auto updater = std::make_unique<FirmwareUpdater> (machineDocument (states, initialState, "Start", 45, "Tarvex"),
                                                              juce::String ("Tarvex"), false, installed.collaborators (&reports), folders);
            EXPECT_TRUE (updater->selectFirmware (selectedVersion));
            updater->start();
            return updater;
        }

        RoadPackage::Member member;
    };

    // Found by an inquiry, the device's ports are pinned and the send has an output; entered
    // directly, the choice is still Auto and there is none. What the end polling finds moves
    // the engine on; the Print shows that the instruction has ended.
    juce::String sendStates (const juce::String& messageKind)
    {
        return "<State name=\"Start\" pollingMode=\"MIDI Device inquiry\">"
               "  <PollingState value=\"Device detected\" gotoState=\"Send\"/>"
               "</State>"
               "<State name=\"Send\" pollingMode=\"none\">"
               "  <SendSysEx messageKind=\"" + messageKind + "\" endPollingMode=\"MIDI Device inquiry\" packetSize=\"256\" waitTime=\"0.02\">"
               "    <PollingState value=\"Device detected\" gotoState=\"Found after the send\"/>"
               "  </SendSysEx>"
               "  <Print text=\"send over\"/>"
               "</State>"
               "<State name=\"Found after the send\" pollingMode=\"none\"/>";
    }
}

TEST_F (FirmwareSendTest, TheMemberItsOutputAndItsSizeDecideWhatASendDoes)
{
    EmulatedDevice device (installed.ports, EmulatedDevice::Model::tarvex);
    auto timing = device.getTiming();
    // Each case sets the length of its member: the stream ends at its last byte. A pause
    // longer than any between two packets keeps a member in one stream on a busy machine.
    timing.streamPauseMs = 1000;
    device.setTiming (timing);
    device.plugIn();

    struct Case
    {
        const char* name;
        const char* messageKind;
        size_t size;
        const char* initialState;
        std::vector<double> progress;   // reported in the state, when known in advance
        bool sent;                      // the member reached the device
        bool endPolled;
        const char* selectedVersion = "1.3.2";
    };

    const Case cases[] {
        // Nothing to send is a complete send: 100 % shown, then the end polling as after any other.
        { "empty member", "tarvex-fw-$(version)", 0, "Start", { 0.0, 1.0 }, false, true },
        // A name without "$(version)" is used as it is.
        { "member of 600 bytes", "tarvex-fw-1.3.2", 600, "Start", {}, true, true },
        // No output chosen: nothing sent, and the connection is broken; no end polling, no success.
        { "no output", "tarvex-fw-$(version)", 600, "Send", { 0.0 }, false, false },
        // Member names are made with the version's text as selected: the package of that version has
        // no member of that name, so nothing at all, not even the end polling. (A package without a
        // member named in the package's own version text is refused when collected.)
        { "version selected in other words", "tarvex-fw-$(version)", 600, "Start", { 0.0 }, false, false, "01.3.2" },
    };

    for (auto& c : cases)
    {
        reports.reports.clear();
        installed.selector.reset();
        const auto streamsBefore = device.getStreams().size();
        device.setExpectedStreamLength (EmulatedDevice::StreamKind::firmware, c.size);

        auto updater = startTarvexUpdater (sendStates (c.messageKind), c.initialState, c.size, c.selectedVersion);

        ASSERT_TRUE (test_support::pumpUntil ([&] { return reports.indexOf ("print  = \"send over\" (off)") >= 0; }, 8000))
            << c.name << "\n" << reports.describeAll();
        test_support::pumpFor (300);

        juce::StringArray expectedStates;

        if (juce::String (c.initialState) == "Start")
            expectedStates.add ("Start");

        expectedStates.add ("Send");

        if (c.endPolled)
            expectedStates.add ("Found after the send");

        EXPECT_EQ (reports.enteredStates().joinIntoString (" | "), expectedStates.joinIntoString (" | ")) << c.name;

        const auto progress = reports.progressValues ((size_t) reports.indexOfState ("Send"));
        ASSERT_FALSE (progress.empty()) << c.name;
        EXPECT_EQ (progress.front(), 0.0) << c.name;

        if (! c.progress.empty())
        {
            EXPECT_EQ (progress, c.progress) << c.name;
        }
        else
        {
            EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end())) << c.name;
            EXPECT_GT (progress.back(), 0.0) << c.name;
        }

        // The bytes of every stream since this case began, in order.
        const auto received = [&]
        {
            EmulatedDevice::Bytes bytes;
            const auto streams = device.getStreams();

            for (auto i = streamsBefore; i < streams.size(); ++i)
                bytes.insert (bytes.end(), streams[i].bytes.begin(), streams[i].bytes.end());

            return bytes;
        };

        if (c.sent)
            test_support::pumpUntil ([&] { return received().size() >= member.bytes.size(); }, 5000);

        EXPECT_TRUE (received() == (c.sent ? member.bytes : EmulatedDevice::Bytes()))
            << c.name << ": " << received().size() << " bytes received in " << device.getStreams().size() - streamsBefore
            << " streams";
    }
}

//==============================================================================
namespace
{
    /** The log's lines while it lives (made before the updater, so that it outlives its logging). */
    struct LinesLogged
    {
        LinesLogged()    { previous = kvu_log_set_sink ([this] (const juce::String& line) { const juce::ScopedLock sl (lock); lines.add (line); }); }
        ~LinesLogged()   { kvu_log_set_sink (previous); }

        bool containsPart (const juce::String& part) const
        {
            const juce::ScopedLock sl (lock);

            for (auto& line : lines)
                if (line.contains (part))
                    return true;

            return false;
        }

        juce::String all() const   { const juce::ScopedLock sl (lock); return lines.joinIntoString ("\n"); }

        KvuLogSink previous;
        juce::CriticalSection lock;
        juce::StringArray lines;
    };
}

// Before a byte goes to the pinned output: an output that will not open, or ports changed since
// the device last answered and a device that does not answer again, break the connection as a
// vanished device does (the send's "No device" row), with a log line; ports unchanged cost no
// request; ports changed and a device that answers again let the send go on.
TEST_F (FirmwareSendTest, ASendBeginsOnlyWithAnOutputThatOpensToADeviceHeardSinceTheLastChange)
{
    EmulatedDevice device (installed.ports, EmulatedDevice::Model::tarvex);
    auto timing = device.getTiming();
    timing.streamPauseMs = 1000;
    device.setTiming (timing);
    device.plugIn();
    device.setExpectedStreamLength (EmulatedDevice::StreamKind::firmware, 600);
    const auto outputId = installed.ports->getPortIds (device.getPortName()).getLast();

    enum class Strike { none, outputRefuses, portAddedDeviceSilent, portAddedDeviceAnswers };

    struct Case
    {
        const char* name;
        Strike strike;
        const char* endState;
        const char* logged;     // a part of a line the log must hold; empty for none
        bool sent;
        bool askedAgain;        // an Identity Request went out after the send state was entered
    };

    const Case cases[] {
        { "nothing changed",                      Strike::none,                   "Found after the send", "",                                        true,  false },
        { "the output does not open",             Strike::outputRefuses,          "Broken",               "(the output did not open: in use by another program) !!!", false, false },
        { "a port came, the device is silent",    Strike::portAddedDeviceSilent,  "Broken",               "(the device did not answer on its ports since they changed) !!!", false, true },
        { "a port came, the device answers",      Strike::portAddedDeviceAnswers, "Found after the send", "MIDI ports changed since DeviceID",       true,  true },
    };

    const auto states = juce::String (
        "<State name=\"Start\" pollingMode=\"MIDI Device inquiry\">"
        "  <PollingState value=\"Device detected\" gotoState=\"Send\"/>"
        "</State>"
        "<State name=\"Send\" pollingMode=\"none\">"
        "  <SendSysEx messageKind=\"tarvex-fw-$(version)\" endPollingMode=\"MIDI Device inquiry\" packetSize=\"256\" waitTime=\"0.02\">"
        "    <PollingState value=\"Device detected\" gotoState=\"Found after the send\"/>"
        "    <PollingState value=\"No device\" gotoState=\"Broken\"/>"
        "  </SendSysEx>"
        "</State>"
        "<State name=\"Found after the send\" pollingMode=\"none\"/>"
        "<State name=\"Broken\" pollingMode=\"none\"/>");

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        reports.reports.clear();
        installed.selector.reset();
        device.setReplyFault (EmulatedDevice::ReplyFault::none);
        const auto streamsBefore = device.getStreams().size();
        int inquiriesAtSend = -1;
        VirtualMidiPorts::PortId added = 0;

        reports.onStateEntered = [&] (const juce::String& state)
        {
            if (state != "Send")
                return;

            device.flush();
            inquiriesAtSend = device.countCommands (EmulatedDevice::Command::identityRequest);

            switch (c.strike)
            {
                case Strike::outputRefuses:          installed.ports->setOpenFails (outputId, true); break;
                case Strike::portAddedDeviceSilent:  device.setReplyFault (EmulatedDevice::ReplyFault::silent);
                                                     added = installed.ports->addOutput ("Other Keys MIDI 1", {}, 0); break;
                case Strike::portAddedDeviceAnswers: added = installed.ports->addOutput ("Other Keys MIDI 1", {}, 0); break;
                case Strike::none:                   break;
            }
        };

        {
            LinesLogged log;
            auto updater = startTarvexUpdater (states, "Start", 600);

            ASSERT_TRUE (reports.waitForState (c.endState, 10000)) << reports.describeAll() << log.all();
            test_support::pumpFor (300);
            updater.reset();

            EXPECT_EQ (reports.enteredStates().joinIntoString (" | "), "Start | Send | " + juce::String (c.endState));

            if (juce::String (c.logged).isNotEmpty())
            {
                EXPECT_TRUE (log.containsPart (c.logged)) << log.all();
            }
            else
            {
                EXPECT_FALSE (log.containsPart ("Connection break")) << log.all();
                EXPECT_FALSE (log.containsPart ("MIDI ports changed since")) << log.all();
            }
        }

        reports.onStateEntered = nullptr;
        device.flush();

        // The end polling asks too, after the send: only a send that begins is followed by it.
        const auto inquiriesAfter = device.countCommands (EmulatedDevice::Command::identityRequest) - inquiriesAtSend;
        EXPECT_EQ (inquiriesAfter > (c.sent ? 1 : 0), c.askedAgain) << inquiriesAfter << " Identity Requests after the send began";

        EXPECT_EQ (device.getStreams().size() - streamsBefore, c.sent ? 1u : 0u);

        if (c.strike == Strike::outputRefuses)
            installed.ports->setOpenFails (outputId, false);

        if (added != 0)
            installed.ports->removePort (added);
    }
}
