// Port scanning and device inquiry on the in-process virtual ports, with scripted devices
// whose every received message is recorded. Polls run on their own thread while the main
// (message) thread serves the port openings.
#include "support/PollThread.h"
#include "support/MessagePump.h"
#include <gtest/gtest.h>
#include "midi/MidiDataConcatenator.h"
#include "midi/MIDIPortsSelector.h"
#include "emulator/VirtualMidiPorts.h"
#include <juce_events/juce_events.h>
#include <atomic>
#include <mutex>

namespace
{
    using Bytes = std::vector<juce::uint8>;
    using R = MIDIPortsSelector::Result;

    const Bytes identityRequest     { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 };
    const Bytes alternativeInquiry  { 0xf0, 0x04, 0x0c, 0x16, 0x01, 0xf7 };
    const Bytes panelInquiry000C    { 0xf0, 0x04, 0x0c, 0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf7 };
    const Bytes alternativeReply    { 0xf0, 0x04, 0x0c, 0x16, 0x01, 0xf7 };

    Bytes identityReply (int family, int r9, int r10, int r11, int r12)
    {
        return { 0xf0, 0x7e, 0x7f, 0x06, 0x02, 0x04, 0x00, (juce::uint8) family, 0, 0,
                 (juce::uint8) r9, (juce::uint8) r10, (juce::uint8) r11, (juce::uint8) r12, 0xf7 };
    }

    Bytes panelReply (int code)   { return { 0xf0, 0x04, 0x0c, 0x31, 0x01, (juce::uint8) code, 0xf7 }; }

    /** A device on one input and one output port that answers by a script and records what it got. */
    class ScriptedDevice
    {
    public:
        using Script = std::function<std::vector<Bytes> (const Bytes& received)>;

        ScriptedDevice (VirtualMidiPorts& p, const juce::String& portName, Script s)
            : ports (p), name (portName), script (std::move (s))
        {
            input = ports.addInput (name);
            output = ports.addOutput (name, [this] (const juce::uint8* d, size_t n) { received (Bytes (d, d + n)); });
        }

        ~ScriptedDevice()
        {
            // A test may have unplugged the device already.
            if (ports.getPosition (output) >= 0)
                ports.setReceiver (output, {});

            ports.removePort (input);
            ports.removePort (output);
        }

        int count (const Bytes& message) const
        {
            const std::lock_guard<std::mutex> l (lock);
            return (int) std::count (log.begin(), log.end(), message);
        }

        int countAll() const   { const std::lock_guard<std::mutex> l (lock); return (int) log.size(); }

        void setScript (Script s)   { const std::lock_guard<std::mutex> l (lock); script = std::move (s); }

        VirtualMidiPorts& ports;
        const juce::String name;
        VirtualMidiPorts::PortId input = 0, output = 0;

    private:
        void received (const Bytes& message)
        {
            Script s;

            {
                const std::lock_guard<std::mutex> l (lock);
                log.push_back (message);
                s = script;
            }

            if (s)
                for (auto& reply : s (message))
                    ports.sendToInput (input, reply);
        }

        mutable std::mutex lock;
        Script script;
        std::vector<Bytes> log;
    };

    ScriptedDevice::Script silent()   { return {}; }

    ScriptedDevice::Script answersIdentity (Bytes reply)
    {
        return [reply] (const Bytes& m) { return m == identityRequest ? std::vector<Bytes> { reply } : std::vector<Bytes>(); };
    }

    // An Orvane 44 CV application: answers the identity, the alternative and the panel-state inquiries.
    ScriptedDevice::Script orvaneApplication (Bytes identity, int panelCode)
    {
        return [identity, panelCode] (const Bytes& m)
        {
            if (m == identityRequest)     return std::vector<Bytes> { identity };
            if (m == alternativeInquiry)  return std::vector<Bytes> { alternativeReply };
            if (m == panelInquiry000C)    return std::vector<Bytes> { panelReply (panelCode) };
            return std::vector<Bytes>();
        };
    }

    using test_support::PollThread;

    struct TimedAction
    {
        double atMs;
        std::function<void (PollThread&)> action;
    };

    struct PollOutcome
    {
        R result;
        double elapsedMs;
    };

    /** Runs a poll on its own thread and serves the message thread meanwhile; each action runs
        on the message thread once its time has come on the clock. A poll that hangs fails the test. */
    PollOutcome runPoll (Clock& clock, std::function<R()> poll, std::vector<TimedAction> actions = {})
    {
        PollThread thread (clock, std::move (poll));
        const auto start = clock.nowMs();
        auto elapsed = [&clock, start] { return clock.nowMs() - start; };
        thread.startThread();

        size_t next = 0;

        test_support::pumpUntil ([&]
        {
            while (next < actions.size() && elapsed() >= actions[next].atMs)
                actions[next++].action (thread);

            return thread.finished.load();
        }, 30000);

        EXPECT_TRUE (thread.finished.load()) << "the poll hangs";
        return { thread.result.load(), elapsed() };
    }

    constexpr int shortWaitMs = 150;   // where the length of the reply wait is not what is tested
}

//==============================================================================
class SelectorTest : public ::testing::Test
{
protected:
    void SetUp() override    { MidiPorts::install (ports); }
    void TearDown() override { devices.clear(); MidiPorts::install (nullptr); }

    ScriptedDevice& addDevice (const juce::String& name, ScriptedDevice::Script script)
    {
        devices.push_back (std::make_unique<ScriptedDevice> (*ports, name, std::move (script)));
        return *devices.back();
    }

    PollOutcome inquire (unsigned short id, bool checkPanel = false, int waitMs = shortWaitMs,
                         std::vector<TimedAction> actions = {})
    {
        return runPoll (*clock, [=] { return selector.processMIDIDeviceInquiry (id, checkPanel, waitMs); }, std::move (actions));
    }

    void pin (const ScriptedDevice& device)
    {
        auto name = device.name;
        ASSERT_TRUE (selector.selectMidiInputByName (name));
        ASSERT_TRUE (selector.selectMidiOutputByName (name));
    }

    // The selector's waits keep the test's own time: it moves only while everything waits.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    test_support::VirtualTime time { *clock };
    std::shared_ptr<VirtualMidiPorts> ports = std::make_shared<VirtualMidiPorts> (clock);
    MIDIPortsSelector selector { *clock };
    std::vector<std::unique_ptr<ScriptedDevice>> devices;
};

//==============================================================================
TEST_F (SelectorTest, NoInputGivesNoDeviceAtOnceAndSendsNothing)
{
    const auto output = ports->addOutput ("Lonely out", [] (const juce::uint8*, size_t) { ADD_FAILURE() << "sent"; });
    juce::ignoreUnused (output);

    const auto outcome = inquire (0x000b, false, 1000);

    EXPECT_EQ (outcome.result, R::noDevice);
    EXPECT_LT (outcome.elapsedMs, 900.0) << "no reply wait without an input";
}

TEST_F (SelectorTest, AutoScanPinsTheOutputThatAnsweredAndTheInputThatDeliveredIt)
{
    auto& first = addDevice ("Other Synth", silent());
    auto& second = addDevice ("Keyboard", silent());
    auto& lumenta = addDevice ("Lumenta MIDI 1", answersIdentity (identityReply (0x0b, 0, 2, 1, 0)));

    const auto scan = inquire (0x000b, false, 1000);

    EXPECT_EQ (scan.result, R::deviceDetected);
    EXPECT_GE (scan.elapsedMs, 1900.0) << "a full reply wait for each silent output probed";
    EXPECT_EQ (first.count (identityRequest), 1);
    EXPECT_EQ (second.count (identityRequest), 1);
    EXPECT_EQ (lumenta.count (identityRequest), 1);
    EXPECT_EQ (selector.getSelectedOutputName(), "Lumenta MIDI 1");
    EXPECT_EQ (selector.getSelectedOutputIndex(), 2);
    EXPECT_EQ (selector.getSelectedInputName(), "Lumenta MIDI 1");
    EXPECT_EQ (selector.getSelectedInputIndex(), 2);
    EXPECT_EQ (selector.getFirmwareVersion(), "2.1.0");
    EXPECT_EQ (selector.checkMIDIPorts(), R::deviceDetected);

    const int firstOpened = ports->getNumTimesOpened (first.input);
    const int lumentaOpened = ports->getNumTimesOpened (lumenta.input);

    EXPECT_EQ (inquire (0x000b).result, R::deviceDetected);
    EXPECT_EQ (ports->getNumTimesOpened (first.input), firstOpened);
    EXPECT_EQ (ports->getNumTimesOpened (lumenta.input), lumentaOpened + 1);
    EXPECT_EQ (first.count (identityRequest), 1);
    EXPECT_EQ (second.count (identityRequest), 1);
    EXPECT_EQ (lumenta.count (identityRequest), 2);

    // Back on Auto (a scan of all ports), the output that answered last is asked first.
    selector.selectMidiInputByIndex (-1);
    selector.selectMidiOutputByIndex (-1);
    EXPECT_EQ (inquire (0x000b).result, R::deviceDetected);
    EXPECT_EQ (first.count (identityRequest), 1);
    EXPECT_EQ (second.count (identityRequest), 1);
    EXPECT_EQ (lumenta.count (identityRequest), 3);

    for (auto* d : { &first, &second, &lumenta })
        EXPECT_EQ (ports->getNumOpenHandles (d->input) + ports->getNumOpenHandles (d->output), 0);
}

struct OrvaneCase
{
    const char* name;
    bool application;
    R expected;
    int alternativeAttempts;
    bool bootloader;
};

TEST_F (SelectorTest, OrvaneApplicationAndBootloaderAreToldApartByTheAlternativeInquiry)
{
    const std::vector<OrvaneCase> cases {
        { "application", true,  R::deviceDetected,     1, false },
        { "bootloader",  false, R::bootloaderDetected, 5, true },
    };

    const auto identity = identityReply (0x0c, 0, 1, 3, 2);

    for (auto& c : cases)
    {
        devices.clear();
        auto& device = addDevice ("Orvane 44 CV MIDI 1", c.application ? orvaneApplication (identity, 0)
                                                                       : answersIdentity (identity));
        pin (device);

        const auto outcome = inquire (0x000c);

        EXPECT_EQ (outcome.result, c.expected) << c.name;
        EXPECT_EQ (device.count (identityRequest), 1) << c.name;
        EXPECT_EQ (device.count (alternativeInquiry), c.alternativeAttempts) << c.name;
        // Each attempt leaves 500 ms after the request before it; a silent one waits 500 ms more.
        EXPECT_GE (outcome.elapsedMs, 500.0 * c.alternativeAttempts - 50.0) << c.name;
        EXPECT_EQ (selector.isBootloader(), c.bootloader) << c.name;
        EXPECT_EQ (selector.getFirmwareVersion(), "1.3.2") << c.name;
        EXPECT_EQ (ports->getNumOpenHandles (device.input), 0) << c.name;
    }
}

// An answer ends its wait at once, yet the next request to the port keeps the pace the full
// waits once set: an Identity Request or panel-state request a second, any request 500 ms
// after the one before.
TEST_F (SelectorTest, AnswersEndTheirWaitButRequestsKeepTheirPace)
{
    std::mutex timesLock;
    std::vector<std::pair<Bytes, double>> requests;
    const auto identity = identityReply (0x0c, 0, 1, 3, 2);
    const auto application = orvaneApplication (identity, 0);

    auto& device = addDevice ("Orvane 44 CV MIDI 1", [&] (const Bytes& m)
    {
        {
            const std::lock_guard<std::mutex> l (timesLock);
            requests.emplace_back (m, clock->nowMs());
        }

        return application (m);
    });
    pin (device);

    const int longWaitMs = 20000;
    const auto first = inquire (0x000c, true, longWaitMs);
    const auto second = inquire (0x000c, true, longWaitMs);

    EXPECT_EQ (first.result, R::deviceDetected);
    EXPECT_EQ (second.result, R::deviceDetected);
    EXPECT_LT (first.elapsedMs + second.elapsedMs, (double) longWaitMs) << "the answers ended the reply waits";

    const std::lock_guard<std::mutex> l (timesLock);
    ASSERT_EQ (requests.size(), 6u);   // identity, alternative, panel state; twice

    for (size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE (requests[i].second - requests[i - 1].second, 499.0) << "request " << i;

    for (size_t i = 0; i < requests.size(); ++i)
    {
        for (size_t j = i + 1; j < requests.size(); ++j)
        {
            const bool bothPaced = requests[i].first != alternativeInquiry && requests[j].first != alternativeInquiry;
            EXPECT_TRUE (! bothPaced || requests[j].second - requests[i].second >= 999.0) << "requests " << i << " and " << j;
        }
    }
}

// Silence to the alternative inquiry tells a bootloader only while the device is there: a
// device that leaves its port meanwhile is gone, and a wait on a gone port ends at once.
TEST_F (SelectorTest, ADeviceThatLeavesDuringTheAlternativeInquiryIsNoBootloader)
{
    const auto identity = identityReply (0x0c, 0, 1, 3, 2);

    struct LeaveCase
    {
        const char* name;
        bool pinned;
    };

    for (auto c : { LeaveCase { "pinned", true }, LeaveCase { "Auto", false } })
    {
        devices.clear();
        auto& device = addDevice ("Orvane 44 CV MIDI 1", answersIdentity (identity));

        if (c.pinned)
            pin (device);
        else
        {
            selector.selectMidiInputByIndex (-1);
            selector.selectMidiOutputByIndex (-1);
        }

        // Unplugged after its first silent attempt (the attempts leave at 500, 1000, ... ms).
        const auto outcome = inquire (0x000c, false, shortWaitMs, {
            { 1200.0, [&] (PollThread&) { ports->removePort (device.input); ports->removePort (device.output); } } });

        EXPECT_EQ (outcome.result, R::noDevice) << c.name;
        EXPECT_FALSE (selector.isBootloader()) << c.name;
        EXPECT_LE (device.count (alternativeInquiry), 2) << c.name << ": the attempts stop when the port is gone";
    }
}

struct PanelCase
{
    Bytes identity;
    int panelCode;
    R expected;
    int panelInquiries;
};

TEST_F (SelectorTest, CheckPanelAsksThePanelOfNewerFirmwareOnly)
{
    const std::vector<PanelCase> cases {
        { identityReply (0x0c, 0, 1, 1, 0),    0x01, R::panelModeDetected, 1 },   // 1.1.0p0: the first that has a panel state
        { identityReply (0x0c, 0, 1, 3, 2),    0x02, R::panelModeDetected, 1 },
        { identityReply (0x0c, 0, 1, 3, 2),    0x03, R::deviceDetected,    1 },
        { identityReply (0x0c, 0, 0, 7, 0x3f), 0x01, R::deviceDetected,    0 },   // 1.0.7
    };

    for (auto& c : cases)
    {
        devices.clear();
        auto& device = addDevice ("Orvane 44 CV MIDI 1", orvaneApplication (c.identity, c.panelCode));
        pin (device);

        EXPECT_EQ (inquire (0x000c, true).result, c.expected) << selector.getFirmwareVersion();
        EXPECT_EQ (device.count (panelInquiry000C), c.panelInquiries) << selector.getFirmwareVersion();
    }
}

TEST_F (SelectorTest, AnswersAreCreditedToTheProbeUnderWay)
{
    auto& late = addDevice ("Late Synth", silent());
    auto& next = addDevice ("Next Synth", silent());

    // The first output's answer arrives while the second output is being probed.
    const auto outcome = inquire (0x000b, false, 1000, {
        { 1300.0, [&] (PollThread&) { ports->sendToInput (late.input, identityReply (0x0b, 0, 2, 0, 0)); } } });

    EXPECT_EQ (outcome.result, R::deviceDetected);
    EXPECT_EQ (selector.getSelectedOutputName(), next.name);
    EXPECT_EQ (selector.getSelectedInputName(), late.name);

    // A reply to a probe whose output the user has replaced meanwhile finds no device.
    const auto replaced = inquire (0x000b, false, 1000, {
        { 300.0, [&] (PollThread&)
                 {
                     auto other = late.name;
                     selector.selectMidiOutputByName (other);
                     ports->sendToInput (late.input, identityReply (0x0b, 0, 2, 0, 0));
                 } } });

    EXPECT_EQ (replaced.result, R::noDevice);
    EXPECT_EQ (selector.getFirmwareVersion(), "Unknown");
}

TEST_F (SelectorTest, CheckMIDIPortsWantsBothPinnedPortsAtTheirPositions)
{
    auto& device = addDevice ("Tarvex MIDI 1", silent());
    auto name = device.name;
    juce::String autoName ("Auto");

    EXPECT_EQ (selector.checkMIDIPorts(), R::noDevice);                     // both Auto
    selector.selectMidiInputByName (name);
    EXPECT_EQ (selector.checkMIDIPorts(), R::noDevice);                     // output Auto
    selector.selectMidiOutputByName (name);
    EXPECT_EQ (selector.checkMIDIPorts(), R::deviceDetected);
    selector.selectMidiInputByName (autoName);
    EXPECT_EQ (selector.checkMIDIPorts(), R::noDevice);                     // input Auto
    selector.selectMidiInputByName (name);

    const auto front = ports->addOutput ("Plugged in front", {}, 0);        // the output moves
    EXPECT_EQ (selector.checkMIDIPorts(), R::noDevice);
    ports->removePort (front);
    EXPECT_EQ (selector.checkMIDIPorts(), R::deviceDetected);

    ports->removePort (device.input);                                       // the input goes
    EXPECT_EQ (selector.checkMIDIPorts(), R::noDevice);
}

TEST_F (SelectorTest, SelectionsByIndexAndByName)
{
    for (auto n : { "In A", "In B", "In C" })
        ports->addInput (n);

    for (auto n : { "Out A", "Out B" })
        ports->addOutput (n);

    struct IndexCase { int index; bool made; int expectedIndex; const char* expectedName; };

    const std::vector<IndexCase> inputCases {
        { 3, true, 2, "In C" }, { 0, false, 2, "In C" }, { 4, false, 2, "In C" }, { -2, false, 2, "In C" },
        { -1, true, -1, "Auto" }, { 1, true, 0, "In A" },
    };

    for (auto& c : inputCases)
    {
        EXPECT_EQ (selector.selectMidiInputByIndex (c.index), c.made) << c.index;
        EXPECT_EQ (selector.getSelectedInputIndex(), c.expectedIndex) << c.index;
        EXPECT_EQ (selector.getSelectedInputName(), c.expectedName) << c.index;
    }

    const std::vector<IndexCase> outputCases {
        { 2, true, 1, "Out B" }, { 3, false, 1, "Out B" }, { 0, false, 1, "Out B" }, { -1, true, -1, "Auto" },
    };

    for (auto& c : outputCases)
    {
        EXPECT_EQ (selector.selectMidiOutputByIndex (c.index), c.made) << c.index;
        EXPECT_EQ (selector.getSelectedOutputIndex(), c.expectedIndex) << c.index;
        EXPECT_EQ (selector.getSelectedOutputName(), c.expectedName) << c.index;
    }

    struct NameCase { const char* name; bool made; int expectedIndex; const char* expectedName; };

    const std::vector<NameCase> nameCases {
        { "In B", true, 1, "In B" }, { "in b", false, 1, "In B" }, { "Gone", false, 1, "In B" }, { "Auto", true, -1, "Auto" },
    };

    for (auto& c : nameCases)
    {
        juce::String name (c.name);
        EXPECT_EQ (selector.selectMidiInputByName (name), c.made) << c.name;
        EXPECT_EQ (selector.getSelectedInputIndex(), c.expectedIndex) << c.name;
        EXPECT_EQ (selector.getSelectedInputName(), c.expectedName) << c.name;
    }

    juce::String outB ("Out B"), auto_ ("Auto"), missing ("Out C");
    EXPECT_TRUE (selector.selectMidiOutputByName (outB));
    EXPECT_EQ (selector.getSelectedOutputIndex(), 1);
    EXPECT_FALSE (selector.selectMidiOutputByName (missing));
    EXPECT_EQ (selector.getSelectedOutputName(), "Out B");
    EXPECT_TRUE (selector.selectMidiOutputByName (auto_));
    EXPECT_EQ (selector.getSelectedOutputIndex(), -1);
}

TEST_F (SelectorTest, PanelStateKeepsTheLastAnswerEverReceived)
{
    auto& device = addDevice ("Orvane 44 CV MIDI 1", silent());
    pin (device);
    inquire (0x000c);    // the device ID of the panel-state inquiry

    auto panelState = [this] { return runPoll (*clock, [this] { return selector.getPanelState(); }).result; };

    EXPECT_EQ (panelState(), R::noResult);
    EXPECT_EQ (device.count (panelInquiry000C), 1);

    device.setScript ([] (const Bytes& m) { return m == panelInquiry000C ? std::vector<Bytes> { panelReply (3) } : std::vector<Bytes>(); });
    EXPECT_EQ (panelState(), R::panelFirmwareSucceeded);

    device.setScript (silent());
    EXPECT_EQ (panelState(), R::panelFirmwareSucceeded);
    EXPECT_EQ (device.count (panelInquiry000C), 3);
    EXPECT_EQ (ports->getNumOpenHandles (device.input), 0);
}

TEST_F (SelectorTest, StopRequestDuringAlternativeAttemptsEndsAtOnceWithNoResult)
{
    auto& device = addDevice ("Orvane 44 CV MIDI 1", answersIdentity (identityReply (0x0c, 0, 1, 3, 2)));
    pin (device);

    const auto outcome = inquire (0x000c, false, shortWaitMs, {
        { shortWaitMs + 700.0, [] (PollThread& t) { t.signalThreadShouldExit(); } } });

    EXPECT_EQ (outcome.result, R::noResult);
    EXPECT_LT (outcome.elapsedMs, shortWaitMs + 1500.0) << "the wait ends with the stop request";
    EXPECT_LE (device.count (alternativeInquiry), 2);
    EXPECT_EQ (ports->getNumOpenHandles (device.input), 0);
    EXPECT_EQ (ports->getNumOpenHandles (device.output), 0);
}

// A stop request is seen at every check: before anything is opened or sent, and within a reply wait.
TEST_F (SelectorTest, StopRequestsEndEveryPollAtItsChecks)
{
    struct StopCase
    {
        const char* name;
        bool pinned;
        double stopAtMs;                   // 0: asked to stop before the poll starts
        std::function<R (MIDIPortsSelector&)> poll;
        R expected;
        int requestsSent;
    };

    const juce::String portName ("Orvane 44 CV MIDI 1");

    const std::vector<StopCase> cases {
        { "Auto inquiry",      false, 0,   [] (MIDIPortsSelector& s) { return s.processMIDIDeviceInquiry (0x000c, true, 1000); }, R::noResult, 0 },
        { "pinned inquiry",    true,  0,   [] (MIDIPortsSelector& s) { return s.processMIDIDeviceInquiry (0x000c, true, 1000); }, R::noResult, 0 },
        { "panel state",       true,  0,   [] (MIDIPortsSelector& s) { return s.getPanelState(); },                              R::noResult, 0 },
        { "one probe",         true,  0,   [=] (MIDIPortsSelector& s) { return s.sendDeviceInquiryRequest (portName, 1000); },   R::noResult, 0 },
        // Cut short in the first probe's wait: the probes give up, so the scan finds nothing.
        { "Auto scan probing", false, 200, [] (MIDIPortsSelector& s) { return s.processMIDIDeviceInquiry (0x000c, false, 1000); }, R::noDevice, 1 },
    };

    for (auto& c : cases)
    {
        devices.clear();
        auto& silentFirst = addDevice ("Keyboard", silent());
        auto& orvane = addDevice (portName, orvaneApplication (identityReply (0x0c, 0, 1, 3, 2), 1));

        if (c.pinned)
            pin (orvane);
        else
        {
            selector.selectMidiInputByIndex (-1);
            selector.selectMidiOutputByIndex (-1);
        }

        std::vector<TimedAction> actions;

        if (c.stopAtMs > 0)
            actions.push_back ({ c.stopAtMs, [] (PollThread& t) { t.signalThreadShouldExit(); } });

        const auto outcome = runPoll (*clock, [this, &c]
        {
            if (c.stopAtMs == 0)
                juce::Thread::getCurrentThread()->signalThreadShouldExit();

            return c.poll (selector);
        }, actions);

        EXPECT_EQ (outcome.result, c.expected) << c.name;
        EXPECT_LT (outcome.elapsedMs, 800.0) << c.name << ": no wait runs its course after the stop";
        EXPECT_EQ (silentFirst.countAll() + orvane.countAll(), c.requestsSent) << c.name;

        for (auto* d : { &silentFirst, &orvane })
            EXPECT_EQ (ports->getNumOpenHandles (d->input) + ports->getNumOpenHandles (d->output), 0) << c.name;
    }
}

// A reply whose port has been unplugged by the time it is handled must leave the input on Auto,
// so the next scan finds the device again wherever it comes back.
TEST_F (SelectorTest, ReplyFromAnUnpluggedInputLeavesTheInputOnAuto)
{
    EXPECT_EQ (inquire (0x000b).result, R::noDevice);     // no ports at all: sets the device ID only

    const auto reply = identityReply (0x0b, 0, 2, 1, 0);
    selector.handleIncomingMidiMessage ("Lumenta MIDI 1", juce::MidiMessage (reply.data(), (int) reply.size()));

    EXPECT_EQ (selector.getSelectedInputIndex(), -1);
    EXPECT_EQ (selector.getSelectedInputName(), "Auto");

    addDevice ("Other Synth", silent());
    addDevice ("Lumenta MIDI 2", answersIdentity (reply));

    EXPECT_EQ (inquire (0x000b).result, R::deviceDetected);
    EXPECT_EQ (selector.getSelectedInputName(), "Lumenta MIDI 2");
    EXPECT_EQ (selector.getSelectedInputIndex(), 1);
}

//==============================================================================
// Bad input: junk of every length on every port, ports that fail or vanish while a scan runs.
TEST_F (SelectorTest, JunkOfEveryLengthOnEveryPortIsIgnored)
{
    juce::Random random (3);
    std::vector<Bytes> junk;

    for (int length = 0; length <= 24; ++length)
    {
        Bytes bytes;

        for (int i = 0; i < length; ++i)
            bytes.push_back ((juce::uint8) random.nextInt (256));

        junk.push_back (bytes);

        if (length > 0)
        {
            bytes[0] = 0xf0;
            junk.push_back (bytes);
        }

        const auto reply = identityReply (0x0c, 0, 1, 3, 2);
        junk.emplace_back (reply.begin(), reply.begin() + std::min (length, 7));   // too short to be accepted
    }

    auto junkScript = [junk] (const Bytes&) { return junk; };
    auto& first = addDevice ("Junk A", junkScript);
    auto& second = addDevice ("Junk B", junkScript);

    for (unsigned short id : { (unsigned short) 0x0008, (unsigned short) 0x000b, (unsigned short) 0x000c })
        EXPECT_EQ (inquire (id).result, R::noDevice) << id;

    // Straight into the callback too, with device IDs of every kind, as the messages that
    // JUCE's parser of a system input makes of the junk.
    struct Feed
    {
        MIDIPortsSelector& selector;
        void handleIncomingMidiMessage (void*, const juce::MidiMessage& m) { selector.handleIncomingMidiMessage ("Junk A", m); }
        void handlePartialSysexMessage (void*, const juce::uint8*, int, double) {}
    } feed { selector };

    for (unsigned short id : { (unsigned short) 0x0008, (unsigned short) 0x000c, (unsigned short) 0xffff })
    {
        inquire (id);
        juce::MidiDataConcatenator parser (256);

        for (auto& m : junk)
            parser.pushMidiData (m.data(), (int) m.size(), 0.0, (void*) nullptr, feed);
    }

    EXPECT_EQ (selector.getSelectedInputName(), "Auto");
    EXPECT_GT (first.countAll() + second.countAll(), 0);
}

TEST_F (SelectorTest, PortsThatFailOrVanishDuringAScanStillGiveAResult)
{
    auto& failing = addDevice ("Failing", silent());
    auto& vanishing = addDevice ("Vanishing", silent());
    auto& lumenta = addDevice ("Lumenta MIDI 1", answersIdentity (identityReply (0x0b, 0, 2, 1, 0)));

    // Inputs that fail to open are left out; outputs that fail still cost their wait.
    ports->setOpenFails (failing.input, true);
    ports->setOpenFails (failing.output, true);

    // The vanishing device goes after the lists have been read, before its ports are opened.
    const auto outcome = inquire (0x000b, false, shortWaitMs, {
        { 0.0, [&] (PollThread&)
               {
                   juce::Thread::sleep (50);
                   ports->removePort (vanishing.input);
                   ports->removePort (vanishing.output);
               } } });

    EXPECT_EQ (outcome.result, R::deviceDetected);
    EXPECT_EQ (selector.getSelectedOutputName(), lumenta.name);
    EXPECT_EQ (failing.countAll(), 0);

    // Every input failing: nothing listens, nothing is sent.
    selector.selectMidiInputByIndex (-1);
    selector.selectMidiOutputByIndex (-1);
    ports->setOpenFails (lumenta.input, true);
    EXPECT_EQ (inquire (0x000b).result, R::noDevice);
    EXPECT_EQ (lumenta.count (identityRequest), 1);

    // The device unplugged while pinned: nothing opens, every probe ends without a device.
    ports->setOpenFails (lumenta.input, false);
    EXPECT_EQ (inquire (0x000b).result, R::deviceDetected);
    ports->removePort (lumenta.input);
    ports->removePort (lumenta.output);
    EXPECT_EQ (inquire (0x000b).result, R::noDevice);
    EXPECT_EQ (selector.checkMIDIPorts(), R::noDevice);
}

// Before a send the selector makes sure that the device behind the pinned output is the one
// that answered there: at once while the lists are unchanged, by asking again after any change.
// The pinned output is the port the system knows, not its name or its place: a second device
// that takes over the name (the first has left) is never the pinned output.
TEST_F (SelectorTest, APinnedOutputIsConfirmedAfterAChangeAndIsItsPortNotItsName)
{
    auto& other = addDevice ("Other Synth", silent());
    auto& first = addDevice ("Lumenta MIDI 1", answersIdentity (identityReply (0x0b, 0, 2, 1, 0)));
    ASSERT_EQ (inquire (0x000b).result, R::deviceDetected);
    auto confirm = [this] { return runPoll (*clock, [this] { return selector.confirmPinnedDevice (shortWaitMs); }); };

    struct Step
    {
        const char* change;
        std::function<void()> make;
        R expected;
        int firstAsked;    // Identity Requests the first device got during the confirmation
    };

    std::unique_ptr<ScriptedDevice> second;

    const Step steps[] {
        { "nothing",                         [] {},                                                           R::deviceDetected, 0 },
        { "the other device's port renamed", [&] { ports->renamePort (other.output, "Other Synth (2)"); },   R::deviceDetected, 1 },
        { "nothing since the answer",        [] {},                                                           R::deviceDetected, 0 },
        { "the device's output moved first", [&] { ports->movePort (first.output, 0); },                     R::deviceDetected, 1 },
        { "the device renamed",              [&] { ports->renamePort (first.output, "Lumenta"); },           R::deviceDetected, 1 },
        { "the name passes to a second one", [&]
          {
              second = std::make_unique<ScriptedDevice> (*ports, "Lumenta", answersIdentity (identityReply (0x0b, 0, 2, 1, 0)));
              ports->removePort (first.output);
          },                                                                                                  R::noDevice,       0 },
    };

    for (auto& step : steps)
    {
        SCOPED_TRACE (step.change);
        const int asked = first.count (identityRequest);
        step.make();

        EXPECT_EQ (confirm().result, step.expected);
        EXPECT_EQ (first.count (identityRequest) - asked, step.firstAsked);
    }

    // The second device answers to the name, and was never asked or sent anything.
    EXPECT_EQ (second->countAll(), 0);
    EXPECT_EQ (selector.getSelectedOutputName(), "Lumenta");
    EXPECT_EQ (runPoll (*clock, [this] { return selector.getSelectedMidiOutput() == nullptr ? R::noDevice : R::deviceDetected; }).result,
               R::noDevice);
    EXPECT_EQ (selector.checkMIDIPorts(), R::noDevice);
}
