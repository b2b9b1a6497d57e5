// The Orvane 44 CV road crossed with the faults a device and its cable can show: every
// combination as one row, run against the emulated device with the built-in definitions.
// Each row ends in the state the definitions name, the devices never receive a byte that
// is not part of a verified firmware member, and no engine or sender thread outlives the
// updater. Each row is its own test, so ctest runs rows side by side.
#include <gtest/gtest.h>
#include <algorithm>
#include <optional>
#include "support/UpdaterReports.h"
#include "support/OrvaneRoad.h"
#include "support/BuildPaths.h"
#if JUCE_WINDOWS
 #include "support/WinMmOverVirtualPorts.h"
#endif

namespace
{
    using namespace Road;

    /** The path of a row in this build: the Windows build's own where the row gives one. */
    const char* pathForThisBuild (const char* path, const char* windowsPath)
    {
       #if JUCE_WINDOWS
        if (windowsPath != nullptr)
            return windowsPath;
       #else
        juce::ignoreUnused (windowsPath);
       #endif
        return path;
    }

    /** Where on the road the fault strikes. */
    enum class Stage
    {
        idle,             // "Idle, no device": no Orvane 44 CV on the ports yet
        deviceDetected,   // "Idle, device detected": its application answers
        bootloader,       // "Idle, bootloader detected": it was started into its bootloader
        erase,            // "Waiting for erase": the user is restarting it, it is away
        dspDownload,      // "DSP download": part of the DSP firmware has gone out
        panelDownload,    // "Panel download": part of the panel firmware has gone out
        endPolling        // "Panel download": all of it went out, the device is restarting
    };

    enum class Fault
    {
        unplug,          // the cable is pulled and stays out
        otherMaker,      // another maker's device takes the same ports, under the same names
        garbage,         // every answer turns into random bytes
        lateReply,       // for a spell, every answer leaves 2 s late, after its inquiry has given up
        ownRestart,      // the device restarts by itself (into its application when it has one)
        secondOrvane     // a second Orvane 44 CV, in its application, joins the port lists
    };

    struct Row
    {
        Stage stage;
        Fault fault;

        /** The states entered after the fault, in order, joined by " | "; the last one is where
            the row ends and stays. Empty: the state at the fault stays. Beginning with "...":
            only the end is named, the way there depends on which inquiries the late answers
            happen to fall into. */
        const char* path;

        /** The road test that covers the same combination too, if any. */
        const char* alsoCoveredBy = "";

        /** The path in the Windows build, where it differs (same form as path). */
        const char* windowsPath = nullptr;

        /** The path this build takes. */
        const char* expectedPath() const
        {
            return pathForThisBuild (path, windowsPath);
        }
    };

    // On Windows the updater follows its pinned input by position (SelectorPlatform_windows.h).
    // An Orvane 44 CV restarting after its panel firmware comes back behind the second one:
    // the pinned position then holds the second's input, where the first's answers never
    // arrive, and the wait for the reattach times out.
    constexpr auto lostBehindTheSecondOrvane = "Waiting for reattach, panel | Error, no device | Idle, no device";

    /** The time-out of every state, in seconds. The built-in 45 s are shortened to keep the
        rows short: the length of a time-out changes when a state times out, never which
        state the definitions name for it. Longer than any wait of the road. */
    constexpr int rowTimeoutSeconds = 12;

    const Row rows[] = {
        // idle: the fault comes with the device that is plugged in.
        { Stage::idle, Fault::unplug,        "" },
        { Stage::idle, Fault::otherMaker,    "" },
        { Stage::idle, Fault::garbage,       "" },
        { Stage::idle, Fault::lateReply,     "... | Idle, device detected" },
        { Stage::idle, Fault::ownRestart,    "Idle, device detected" },
        { Stage::idle, Fault::secondOrvane,  "Idle, device detected" },

        { Stage::deviceDetected, Fault::unplug,       "Waiting for erase | Idle, no device" },
        { Stage::deviceDetected, Fault::otherMaker,   "Waiting for erase | Idle, no device" },
        { Stage::deviceDetected, Fault::garbage,      "Waiting for erase | Idle, no device" },
        { Stage::deviceDetected, Fault::lateReply,    "... | Idle, device detected" },
        { Stage::deviceDetected, Fault::ownRestart,   "Waiting for erase | Idle, device detected" },
        { Stage::deviceDetected, Fault::secondOrvane, "" },

        { Stage::bootloader, Fault::unplug,       "Waiting for erase | Idle, no device" },
        { Stage::bootloader, Fault::otherMaker,   "Waiting for erase | Idle, no device" },
        { Stage::bootloader, Fault::garbage,      "Waiting for erase | Idle, no device" },
        // Unheard for a moment, the device in its bootloader counts as restarted by the user.
        { Stage::bootloader, Fault::lateReply,    "... | Waiting for erase | DSP download | Waiting for reattach, DSP | Waiting for reattach, DSP check"
                                                  " | Panel erase | Panel download | Waiting for reattach, panel | Download complete" },
        { Stage::bootloader, Fault::ownRestart,   "Waiting for erase | Idle, device detected" },
        { Stage::bootloader, Fault::secondOrvane, "" },

        // erase: the device is away; the fault is what comes back (or nothing).
        { Stage::erase, Fault::unplug,       "Idle, no device" },
        { Stage::erase, Fault::otherMaker,   "Idle, no device" },
        { Stage::erase, Fault::garbage,      "Idle, no device" },
        { Stage::erase, Fault::lateReply,    "... | DSP download | Waiting for reattach, DSP | Waiting for reattach, DSP check"
                                             " | Panel erase | Panel download | Waiting for reattach, panel | Download complete" },
        { Stage::erase, Fault::ownRestart,   "Idle, device detected" },
        { Stage::erase, Fault::secondOrvane, "Idle, device detected" },

        { Stage::dspDownload, Fault::unplug,       "Waiting for reattach, DSP | Error, no device",
                                                   "UpdateRoadTest.UnpluggingDuringASendTakesTheConnectionBreakPath" },
        { Stage::dspDownload, Fault::otherMaker,   "Waiting for reattach, DSP | Error, no device" },
        { Stage::dspDownload, Fault::garbage,      "Waiting for reattach, DSP | Error, no device" },
        // A send does not listen to the device: the spell is over before anything asks again.
        { Stage::dspDownload, Fault::lateReply,    "Waiting for reattach, DSP | Waiting for reattach, DSP check | Panel erase"
                                                   " | Panel download | Waiting for reattach, panel | Download complete" },
        { Stage::dspDownload, Fault::ownRestart,   "Waiting for reattach, DSP | Error, bootloader detected" },
        { Stage::dspDownload, Fault::secondOrvane, "Waiting for reattach, DSP | Waiting for reattach, DSP check | Error, device detected" },

        { Stage::panelDownload, Fault::unplug,       "Waiting for reattach, panel | Error, no device" },
        { Stage::panelDownload, Fault::otherMaker,   "Waiting for reattach, panel | Error, no device" },
        { Stage::panelDownload, Fault::garbage,      "Waiting for reattach, panel | Error, no device" },
        { Stage::panelDownload, Fault::lateReply,    "Waiting for reattach, panel | Download complete" },
        { Stage::panelDownload, Fault::ownRestart,   "Waiting for reattach, panel | Download complete" },
        { Stage::panelDownload, Fault::secondOrvane, "Waiting for reattach, panel | Download complete", "",
                                                     lostBehindTheSecondOrvane },

        { Stage::endPolling, Fault::unplug,       "Waiting for reattach, panel | Error, no device" },
        { Stage::endPolling, Fault::otherMaker,   "Waiting for reattach, panel | Error, no device" },
        { Stage::endPolling, Fault::garbage,      "Waiting for reattach, panel | Error, no device" },
        { Stage::endPolling, Fault::lateReply,    "Waiting for reattach, panel | Download complete" },
        { Stage::endPolling, Fault::ownRestart,   "Waiting for reattach, panel | Download complete" },
        { Stage::endPolling, Fault::secondOrvane, "Waiting for reattach, panel | Download complete",
                                                  "UpdateRoadTest.OrvaneFromDetectionToSuccess (the same road without the second device)",
                                                  lostBehindTheSecondOrvane },
    };

    const char* const stageNames[] = { "Idle", "DeviceDetected", "Bootloader", "Erase", "DspDownload", "PanelDownload", "EndPolling" };
    const char* const faultNames[] = { "Unplug", "OtherMaker", "Garbage", "LateReply", "OwnRestart", "SecondOrvane" };

    std::string rowName (const ::testing::TestParamInfo<Row>& info)
    {
        return std::string (stageNames[(int) info.param.stage]) + "_" + faultNames[(int) info.param.fault];
    }

    // How a row shows in test lists and failures: what it expects.
    void PrintTo (const Row& row, std::ostream* out)
    {
        *out << "ends: " << (juce::String (row.expectedPath()).isEmpty() ? "where it was" : row.expectedPath());
    }

    /** The names of the threads of this process that are still alive (Linux's /proc; elsewhere
        none: on Windows JUCE names no thread in the system, and "/proc" is no absolute path,
        which JUCE's File asserts on). */
    juce::StringArray threadNames()
    {
        juce::StringArray names;

        if (! juce::File::isAbsolutePath ("/proc"))
            return names;

        for (auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            names.add (task.getChildFile ("comm").loadFileAsString().trim());

        return names;
    }

    /** The Orvane 44 CV road with the package, the device and the updater of one row. */
    class RoadRowFixture : public ::testing::Test
    {
    protected:
        void writeMembers (size_t dspSize, size_t panelSize)
        {
            members = OrvaneRoad::makeMembers ({ dspSize, 1016, panelSize });
            RoadPackage::write (packageFolder, "orvane44", selectedVersion, members);
        }

        void TearDown() override
        {
            packageFolder.deleteRecursively();
        }

        std::unique_ptr<EmulatedDevice> makeOrvane (const juce::String& portName)
        {
            auto device = std::make_unique<EmulatedDevice> (installed.ports, Model::orvane44, portName);
            OrvaneRoad::prepare (*device, members);
            return device;
        }

        void startUpdater()
        {
            juce::StringArray folders { packageFolder.getFullPathName() };
            updater = std::make_unique<FirmwareUpdater> (OrvaneRoad::definitions (rowTimeoutSeconds), "Orvane 44 CV", false,
                                                         installed.collaborators (&reports), folders);

            ASSERT_TRUE (updater->selectFirmware (selectedVersion));
            updater->start();
        }

        bool waitForState (const juce::String& state, int timeoutMs)
        {
            return reports.waitForState (state, timeoutMs);
        }

        /** Waits until this much of the send that began in the state has gone out. */
        bool waitForProgress (const juce::String& state, double fraction)
        {
            if (! waitForState (state, 90000))
                return false;

            const auto from = (size_t) reports.indexOfState (state);
            return test_support::pumpUntil ([&] { auto v = reports.progressValues (from); return ! v.empty() && v.back() >= fraction; },
                                              30000);
        }

        /** Brings the road to the stage; false when it did not get there. */
        bool reach (Stage stage)
        {
            switch (stage)
            {
                case Stage::idle:
                    startUpdater();
                    return waitForState ("Idle, no device", 5000);

                case Stage::deviceDetected:
                    orvane->plugIn();
                    startUpdater();
                    return waitForState ("Idle, device detected", 10000);

                case Stage::bootloader:
                    orvane->plugIn (Boot::bootloader);
                    startUpdater();
                    return waitForState ("Idle, bootloader detected", 10000);

                case Stage::erase:
                    if (! reach (Stage::deviceDetected))
                        return false;

                    orvane->unplug();   // the user switches it off, to start it into its bootloader
                    return waitForState ("Waiting for erase", 10000);

                case Stage::dspDownload:
                    if (! reach (Stage::bootloader))
                        return false;

                    orvane->restart (Boot::bootloader);
                    return waitForProgress ("DSP download", 0.05);

                case Stage::panelDownload:
                    if (! reach (Stage::bootloader))
                        return false;

                    orvane->restart (Boot::bootloader);
                    return waitForProgress ("Panel download", 0.05);

                case Stage::endPolling:
                    if (! reach (Stage::bootloader))
                        return false;

                    orvane->restart (Boot::bootloader);

                    // The panel firmware is complete and the device is restarting with it.
                    return waitForState ("Panel download", 90000)
                        && test_support::pumpUntil ([&] { return orvane->getStreams().size() >= 3 && ! orvane->isPresent(); }, 30000);
            }

            return false;
        }

        void strike (Stage stage, Fault fault)
        {
            // In the idle and erase stages the device is not on the ports: the fault comes with it.
            const bool comesWithTheDevice = stage == Stage::idle || stage == Stage::erase;
            const auto boot = stage == Stage::erase ? Boot::bootloader : Boot::normal;

            switch (fault)
            {
                case Fault::unplug:
                    if (stage == Stage::idle)
                    {
                        // Plugged in and pulled again before it has said a word.
                        orvane->setReplyFault (EmulatedDevice::ReplyFault::silent);
                        orvane->plugIn();
                        test_support::pumpFor (300);
                    }

                    orvane->unplug();
                    break;

                case Fault::otherMaker:
                    orvane->unplug();
                    test_support::pumpFor (200);   // a person takes longer to swap cables than the updater to look
                    other = std::make_unique<EmulatedDevice> (installed.ports, Model::otherMaker, orvane->getPortName());
                    other->plugIn();
                    break;

                case Fault::garbage:
                    orvane->setReplyFault (EmulatedDevice::ReplyFault::garbage);

                    if (comesWithTheDevice)
                        orvane->plugIn (boot);
                    break;

                case Fault::lateReply:
                {
                    auto timing = orvane->getTiming();
                    timing.replyDelayMs = 2000;
                    orvane->setTiming (timing);

                    if (comesWithTheDevice)
                        orvane->plugIn (boot);

                    // A spell: a device that always answers this late is heard by every other
                    // inquiry only, and the window goes back and forth without end.
                    test_support::pumpFor (4000);
                    timing.replyDelayMs = 0;
                    orvane->setTiming (timing);
                    break;
                }

                case Fault::ownRestart:
                    if (comesWithTheDevice)
                        orvane->plugIn();   // it came back by itself, into its application
                    else
                        orvane->restart();
                    break;

                case Fault::secondOrvane:
                    second = makeOrvane ("Orvane 44 CV #2 MIDI 1");
                    second->plugIn();   // appended to the lists, as a new client is
                    break;
            }
        }

        /** Every stream a device received is a run of bytes of a verified member: nothing else
            ever reaches a device. (A run, not only a start: a send slowed down enough pauses
            long enough for the device to take what follows as a stream of its own.) */
        void expectOnlyVerifiedBytes (const EmulatedDevice& device, const char* which)
        {
            for (auto& stream : device.getStreams())
            {
                bool ofAMember = false;

                for (auto& member : members)
                    ofAMember |= std::search (member.bytes.begin(), member.bytes.end() - 2,
                                              stream.bytes.begin(), stream.bytes.end()) != member.bytes.end() - 2;

                EXPECT_TRUE (ofAMember) << which << ": a stream of " << stream.bytes.size() << " bytes is no verified member's";
            }
        }

        /** Waits until the states entered since the fault end as the path names (with "..." first:
            only its end), and then hold; checks it. */
        void expectPath (const juce::StringArray& atFault, const juce::String& pathText)
        {
            const auto stateAtFault = atFault[atFault.size() - 1];

            juce::StringArray path;
            for (auto& s : juce::StringArray::fromTokens (pathText, "|", {}))
                path.add (s.trim());
            path.removeEmptyStrings();

            const bool onlyTheEnd = path[0] == "...";
            if (onlyTheEnd)
                path.remove (0);

            const auto endState = path.isEmpty() ? stateAtFault : path[path.size() - 1];

            auto enteredSinceFault = [&]
            {
                auto all = reports.enteredStates();
                all.removeRange (0, atFault.size());
                return all;
            };

            // The part of the way since the fault that the row names: all of it, or its end (which
            // may be the state at the fault itself).
            auto named = [&]
            {
                auto entered = enteredSinceFault();

                if (onlyTheEnd)
                {
                    entered.insert (0, stateAtFault);
                    entered.removeRange (0, juce::jmax (0, entered.size() - path.size()));
                }

                return entered;
            };

            // The end state is reached, then held: nothing moves for a while after it. A row that
            // stays where it was holds for a whole time-out.
            const int holdMs = path.isEmpty() ? rowTimeoutSeconds * 1000 : 5000;
            const auto deadline = test_support::nowMs() + 4 * rowTimeoutSeconds * 1000 + 30000;
            auto heldSince = test_support::nowMs();
            auto lastSeen = enteredSinceFault();

            test_support::pumpUntil ([&]
            {
                const auto now = test_support::nowMs();
                const auto entered = enteredSinceFault();

                if (entered != lastSeen)
                {
                    lastSeen = entered;
                    heldSince = now;
                }

                return (named() == path && now - heldSince >= holdMs) || now > deadline;
            }, 4 * rowTimeoutSeconds * 1000 + 60000);

            EXPECT_EQ (named().joinIntoString (" | "), path.joinIntoString (" | "))
                << "ends in " << endState << "\n" << reports.describeAll();
        }

        /** The updater ends promptly, and takes its threads and its ports with it. */
        void expectCleanEnd()
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            updater.reset();
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);

            // The threads have returned from their work; the system takes a moment to retire them.
            test_support::pumpUntil ([] { auto names = threadNames(); return ! names.contains ("FirmwareUpdater") && ! names.contains ("SysexSender"); },
                                       2000);
            const auto threads = threadNames();
            EXPECT_FALSE (threads.contains ("FirmwareUpdater")) << threads.joinIntoString (", ");
            EXPECT_FALSE (threads.contains ("SysexSender")) << threads.joinIntoString (", ");
            EXPECT_EQ (installed.countOpenHandles(), 0);
        }

        // The rows keep the test's own time: it moves only while everything waits.
        std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
        test_support::VirtualTime time { *clock };
        VirtualPortsInstalled installed { clock };
        UpdaterReports reports;
        juce::File packageFolder { test_support::homeFolder().getChildFile ("packages") };
        std::vector<RoadPackage::Member> members;
        std::unique_ptr<EmulatedDevice> orvane, other, second;
        std::unique_ptr<FirmwareUpdater> updater;
    };

    class FaultMatrixTest : public RoadRowFixture,
                            public ::testing::WithParamInterface<Row>
    {
    protected:
        void SetUp() override
        {
            const auto& row = GetParam();
            writeMembers (row.stage == Stage::dspDownload ? 30000u : 3000u,
                          row.stage == Stage::panelDownload ? 30000u : 3000u);
            orvane = makeOrvane ("");
        }
    };
}

TEST_P (FaultMatrixTest, EndsInTheNamedStateSendingOnlyVerifiedBytes)
{
    const auto& row = GetParam();
    SCOPED_TRACE (juce::String (row.alsoCoveredBy).isEmpty() ? "" : juce::String ("also covered by ") + row.alsoCoveredBy);

    ASSERT_TRUE (reach (row.stage)) << reports.describeAll();
    const auto atFault = reports.enteredStates();

    strike (row.stage, row.fault);
    expectPath (atFault, row.expectedPath());

    expectOnlyVerifiedBytes (*orvane, "the Orvane 44 CV");

    if (other != nullptr)
    {
        EXPECT_TRUE (other->getStreams().empty()) << "firmware reached the other maker's device";
    }

    if (second != nullptr)
    {
        EXPECT_TRUE (second->getStreams().empty()) << "firmware reached the second Orvane 44 CV";
    }

    expectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P (OrvaneRoad, FaultMatrixTest, ::testing::ValuesIn (rows), rowName);

//==============================================================================
// The port lists change under the road as Windows' MIDI stack changes them while a program
// runs: ports renumbered, renamed (new-style names, custom names cut at 31 characters), a name
// passing to another device, ports shared with other programs. Each row strikes as the DSP
// firmware's send begins (or while it goes on) and ends in the state the definitions name; no
// firmware byte reaches a device that has not answered since the change. In the Windows build
// the sends go through the Windows output on WinMM over the ports, whose ports report device
// interfaces and take JUCE's suffixes for names that repeat.
namespace
{
    enum class Change
    {
        renumbered,        // the Orvane 44 CV's ports move in front of another device's
        renamedNewStyle,   // its ports take a new-style name
        renamedCut,        // its ports take a user's long name, cut at 31 characters
        nameTakenOver,     // a second Orvane 44 CV under the same name joins and the first leaves
        sharedPort,        // mid-send, another program sends real-time bytes on the same output
        keptBuffer         // Windows: the driver keeps a firmware buffer and never hands it back
    };

    struct PortRow
    {
        Change change;
        const char* path;                   // as Row::path
        const char* windowsPath = nullptr;  // where the Windows build differs
        const char* why = "";

        const char* expectedPath() const
        {
            return pathForThisBuild (path, windowsPath);
        }
    };

    // The road from the DSP send on, whole: its end says the device took everything.
    constexpr auto wholeRoad = "Waiting for reattach, DSP | Waiting for reattach, DSP check | Panel erase"
                               " | Panel download | Waiting for reattach, panel | Download complete";

    // The send does not begin: the road takes the broken connection's way, whose scan then
    // finds the device still in its bootloader.
    constexpr auto refused = "Waiting for reattach, DSP | Error, bootloader detected";

    const PortRow portRows[] = {
        { Change::renumbered,      wholeRoad, refused,
          "asked again, the device answers where its ports are now; on Windows the pinned input is "
          "followed by its place, where another device is now, and the answer is not heard" },
        { Change::renamedNewStyle, refused,   wholeRoad,
          "on Linux the pinned input is followed by its name, which has gone; on Windows by its place, "
          "where the device answers under its new name" },
        { Change::renamedCut,      refused,   wholeRoad, "as the new-style name" },
        { Change::nameTakenOver,   "Waiting for reattach, DSP | Waiting for reattach, DSP check | Error, device detected", nullptr,
          "the pinned output has gone with its device: nothing is sent, and the scan finds the second one" },
        { Change::sharedPort,      wholeRoad, nullptr, "real-time bytes between the packets leave them whole" },
       #if JUCE_WINDOWS
        { Change::keptBuffer,      "Waiting for reattach, DSP | Error, no device", nullptr,
          "the output breaks and every later request is kept too: the device is never heard again" },
       #endif
    };

    const char* const changeNames[] = { "Renumbered", "RenamedNewStyle", "RenamedCut", "NameTakenOver", "SharedPort", "KeptBuffer" };

    std::string portRowName (const ::testing::TestParamInfo<PortRow>& info)
    {
        return changeNames[(int) info.param.change];
    }

    void PrintTo (const PortRow& row, std::ostream* out)
    {
        *out << "ends: " << row.expectedPath();
    }

    class PortChangeTest : public RoadRowFixture,
                           public ::testing::WithParamInterface<PortRow>
    {
    protected:
        void SetUp() override
        {
            writeMembers (30000u, 3000u);

           #if JUCE_WINDOWS
            winMm = std::make_shared<WinMmOverVirtualPorts> (installed.ports);
            MidiPorts::install (winMm);
           #endif

            // Another maker's device first in the lists: the Orvane 44 CV's ports come after it.
            other = std::make_unique<EmulatedDevice> (installed.ports, Model::otherMaker, "Other Keys MIDI 1");
            other->plugIn();
            orvane = makeOrvane ("");
        }

        /** Renames both ports of the Orvane 44 CV. */
        void renameOrvane (const juce::String& name)
        {
            for (auto id : installed.ports->getPortIds (orvane->getPortName()))
                installed.ports->renamePort (id, name);
        }

        /** Makes the change as the engine enters "DSP download", before its send begins (the
            shared port's comes later, mid-send). */
        void prepare (Change change)
        {
            reports.onStateEntered = [this] (const juce::String& state)
            {
                if (state == "DSP download" && onEntering)
                    std::exchange (onEntering, {}) ();
            };

            switch (change)
            {
                case Change::renumbered:
                    onEntering = [this]
                    {
                        for (auto id : installed.ports->getPortIds (orvane->getPortName()))
                            installed.ports->movePort (id, 0);
                    };
                    break;

                case Change::renamedNewStyle:
                    onEntering = [this] { renameOrvane ("Orvane 44 CV"); };
                    break;

                case Change::renamedCut:
                    onEntering = [this]
                    {
                        // MIDIOUTCAPSW holds 31 characters: a longer name comes cut.
                        renameOrvane (juce::String ("Orvane 44 CV MIDI 1 (studio rack, left)").substring (0, 31));
                    };
                    break;

                case Change::nameTakenOver:
                    onEntering = [this]
                    {
                        // Two devices of one name: the second is "-2" on Windows until the
                        // first leaves; then it has the plain name.
                        second = makeOrvane ("");
                        second->plugIn();
                        orvane->unplug();
                    };
                    break;

                case Change::keptBuffer:
                   #if JUCE_WINDOWS
                    onEntering = [this] { winMm->keepBuffers (true); };
                   #endif
                    break;

                case Change::sharedPort:
                    break;
            }
        }

        /** Another program's real-time bytes on the Orvane 44 CV's output until the DSP send ends. */
        void shareThePortDuringTheSend()
        {
            auto& ports = *installed.ports;
            const auto outputs = ports.getOutputNames();
            auto elsewhere = ports.openOutput (outputs.indexOf (orvane->getPortName()));
            ASSERT_NE (elsewhere, nullptr);

            int sent = 0;
            test_support::pumpUntil ([&]
            {
                const juce::uint8 realTime[] = { 0xF8, 0xFE };
                elsewhere->sendBytesNow (realTime, sizeof (realTime));
                ++sent;
                return hasDspStream() || reports.indexOfState ("Waiting for reattach, DSP") >= 0;
            }, 90000);

            EXPECT_GT (sent, 10);
        }

        /** The DSP firmware as the Orvane 44 CV took it, when it has. */
        std::optional<EmulatedDevice::Bytes> dspStream() const
        {
            for (auto& stream : orvane->getStreams())
                if (stream.kind == EmulatedDevice::StreamKind::dsp)
                    return stream.bytes;

            return {};
        }

        bool hasDspStream() const   { return dspStream().has_value(); }

        std::function<void()> onEntering;   // message thread

       #if JUCE_WINDOWS
        std::shared_ptr<WinMmOverVirtualPorts> winMm;
       #endif
    };
}

TEST_P (PortChangeTest, EndsInTheNamedStateSendingOnlyToADeviceThatAnswered)
{
    const auto& row = GetParam();
    SCOPED_TRACE (row.why);

    prepare (row.change);
    ASSERT_TRUE (reach (Stage::bootloader)) << reports.describeAll();
    orvane->restart (Boot::bootloader);
    ASSERT_TRUE (waitForState ("DSP download", 90000)) << reports.describeAll();
    const auto atFault = reports.enteredStates();

    if (row.change == Change::sharedPort)
        shareThePortDuringTheSend();

    expectPath (atFault, row.expectedPath());

    expectOnlyVerifiedBytes (*orvane, "the Orvane 44 CV");
    EXPECT_TRUE (other->getStreams().empty()) << "firmware reached the other maker's device";

    if (second != nullptr)
    {
        EXPECT_TRUE (second->getStreams().empty()) << "firmware reached the second Orvane 44 CV";
    }

    // Whole packets in order: the DSP firmware arrived as it left, the other program's bytes
    // taken apart by the device.
    if (juce::String (row.expectedPath()) == wholeRoad)
    {
        const auto taken = dspStream();
        ASSERT_TRUE (taken.has_value());
        const auto& dsp = *taken;
        const auto& member = members[0].bytes;
        EXPECT_TRUE (dsp.size() == member.size() - OrvaneRoad::tail && std::equal (dsp.begin(), dsp.end(), member.begin()))
            << "the DSP stream is " << dsp.size() << " bytes, not the member's " << member.size() - OrvaneRoad::tail;
    }

    expectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P (OrvaneRoad, PortChangeTest, ::testing::ValuesIn (portRows), portRowName);
