// The selector against the emulated devices: the inquiries as the engine makes them.
#include "support/PollThread.h"
#include "support/MessagePump.h"
#include <gtest/gtest.h>
#include "midi/MIDIPortsSelector.h"
#include "midi/SysexMessages.h"
#include "emulator/EmulatedDevice.h"
#include <juce_events/juce_events.h>
#include <atomic>

namespace
{
    using R = MIDIPortsSelector::Result;
    using Model = EmulatedDevice::Model;
    using Boot = EmulatedDevice::Boot;
    using Command = EmulatedDevice::Command;
    using Version = EmulatedDevice::Version;

    using test_support::PollThread;
}

// Fixture that joins one selector to emulated devices over in-process ports. A test plugs devices
// in, pins one or leaves the selector on Auto, runs an inquiry through poll() and then counts the
// commands each device received.
class SelectorDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override    { MidiPorts::install (ports); }
    // The devices go first, while their ports are still installed.
    void TearDown() override { devices.clear(); MidiPorts::install (nullptr); }

    // The one position is passed twice, for both of the device's ports; the default of -1 puts it
    // behind those already there. The returned reference stays valid when more devices are added,
    // because the vector holds pointers, but it ends with devices.clear().
    EmulatedDevice& plugIn (Model model, Boot boot = Boot::normal, int position = -1)
    {
        devices.push_back (std::make_unique<EmulatedDevice> (ports, model));
        devices.back()->plugIn (boot, position, position);
        return *devices.back();
    }

    R inquire (unsigned short id, bool checkPanel = false)
    {
        return poll ([=] { return selector.processMIDIDeviceInquiry (id, checkPanel, 1000); });
    }

    // Runs the poll on its own thread while the calling thread keeps handling messages, which the
    // port openings need. Calling the selector straight from the test body would leave nobody to
    // serve them.
    R poll (std::function<R()> p)
    {
        PollThread thread (*clock, std::move (p));
        thread.startThread();
        test_support::pumpUntil ([&] { return thread.finished.load(); }, 30000);

        // An EXPECT, because an ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE (thread.finished.load()) << "the poll hangs";
        return thread.result;
    }

    // Pins input and output to the device's port name. A failed ASSERT leaves only this helper,
    // and the calling test goes on.
    void pin (const EmulatedDevice& device)
    {
        auto name = device.getPortName();
        ASSERT_TRUE (selector.selectMidiInputByName (name));
        ASSERT_TRUE (selector.selectMidiOutputByName (name));
    }

    // The selector and the devices keep the test's own time: it moves only while everything waits.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    test_support::VirtualTime time { *clock };
    std::shared_ptr<VirtualMidiPorts> ports = std::make_shared<VirtualMidiPorts> (clock);
    MIDIPortsSelector selector { *clock };
    // Declared last, so it is destroyed before the ports and the clock that the devices were built
    // on.
    std::vector<std::unique_ptr<EmulatedDevice>> devices;
};

TEST_F (SelectorDeviceTest, AutoScanFindsTheOrvaneBesideOtherDevices)
{
    auto& other = plugIn (Model::otherMaker);
    auto& tarvex = plugIn (Model::tarvex);
    auto& orvane = plugIn (Model::orvane44);
    orvane.setVersion (Version::release (1, 3, 2));

    EXPECT_EQ (inquire (0x000c), R::deviceDetected);
    EXPECT_EQ (selector.getFirmwareVersion(), "1.3.2");
    EXPECT_FALSE (selector.isBootloader());
    EXPECT_EQ (selector.getSelectedInputName(), orvane.getPortName());
    EXPECT_EQ (selector.getSelectedOutputName(), orvane.getPortName());
    // Indexes count from 0, so the third device plugged in is at 2.
    EXPECT_EQ (selector.getSelectedOutputIndex(), 2);

    other.flush(); tarvex.flush(); orvane.flush();
    EXPECT_EQ (other.countCommands (Command::identityRequest), 1);
    EXPECT_EQ (tarvex.countCommands (Command::identityRequest), 1);
    EXPECT_EQ (orvane.countCommands (Command::identityRequest), 1);
    // One alternative inquiry is enough here, since the running application answers it.
    EXPECT_EQ (orvane.countCommands (Command::alternativeInquiry), 1);
}

struct DeviceCase
{
    const char* name;
    Model model;
    Boot boot;
    Version version;
    int panelCode;
    bool checkPanel;
    R expected;
    // nullptr leaves the version unchecked, while "" demands an empty one.
    const char* firmwareVersion;
    // Panel-state inquiries the device should have received. It can be 0 although checkPanel is
    // set, as for Orvane 1.0.7 and for the Orvane bootloader.
    int panelInquiries;
};

TEST_F (SelectorDeviceTest, EachModelAndModeGivesItsResult)
{
    const std::vector<DeviceCase> cases {
        { "Tarvex",               Model::tarvex,   Boot::normal,     Version::release (1, 7, 2),       0, false, R::deviceDetected,     "1.7.2",   0 },
        { "Lumenta bootloader",   Model::lumenta,  Boot::bootloader, Version::release (2, 1, 0),       0, false, R::bootloaderDetected, "",        0 },
        { "Orvane panel erased",  Model::orvane44, Boot::normal,     Version::release (1, 3, 2),       1, true,  R::panelModeDetected,  "1.3.2",   1 },
        { "Orvane panel sending", Model::orvane44, Boot::normal,     Version::preRelease (1, 1, 0, 1), 2, true,  R::panelModeDetected,  "1.1.0p1", 1 },
        { "Orvane 1.0.7",         Model::orvane44, Boot::normal,     Version::shortRelease (7),        1, true,  R::deviceDetected,     "1.0.7",   0 },
        { "Orvane bootloader",    Model::orvane44, Boot::bootloader, Version::release (1, 3, 2),       0, true,  R::bootloaderDetected, nullptr,   0 },
    };

    const std::map<Model, unsigned short> ids { { Model::tarvex, 0x0008 }, { Model::lumenta, 0x000b }, { Model::orvane44, 0x000c } };

    for (auto& c : cases)
    {
        // Removes the device of the case before, so its ports cannot be found and its commands are
        // not counted.
        devices.clear();
        auto& device = plugIn (c.model, Boot::normal);
        device.setVersion (c.version);
        device.setPanelState (c.panelCode);

        // Every device starts in normal mode and gets its version and panel state there; a
        // bootloader case then restarts it.
        if (c.boot == Boot::bootloader)
        {
            device.restart (Boot::bootloader);
            ASSERT_TRUE (device.waitUntilPresent (true, 5000)) << c.name;
        }

        // Pinned only after the restart, so the name is the one the device has in the mode under
        // test.
        pin (device);

        EXPECT_EQ (inquire (ids.at (c.model), c.checkPanel), c.expected) << c.name;

        if (c.firmwareVersion != nullptr)
        {
            EXPECT_EQ (selector.getFirmwareVersion(), c.firmwareVersion) << c.name;
        }

        EXPECT_EQ (selector.isBootloader(), c.boot == Boot::bootloader) << c.name;
        device.flush();
        EXPECT_EQ (device.countCommands (Command::panelStateInquiry), c.panelInquiries) << c.name;

        if (c.model == Model::orvane44)
        {
            // A bootloader is recognised by its silence, so the selector asks 5 times before it
            // decides; an application answers the first time.
            EXPECT_EQ (device.countCommands (Command::alternativeInquiry), c.boot == Boot::bootloader ? 5 : 1) << c.name;
        }
    }
}

TEST_F (SelectorDeviceTest, PinnedPortsFollowTheirNamesAfterAReplug)
{
    plugIn (Model::otherMaker);
    auto& lumenta = plugIn (Model::lumenta);
    // The Lumenta is pinned at index 1, behind the other device. It comes back below at index 0,
    // so the inquiry, which goes by name, finds it, while checkMIDIPorts, which also wants the
    // position, does not.
    pin (lumenta);

    EXPECT_EQ (inquire (0x000b), R::deviceDetected);
    EXPECT_EQ (selector.checkMIDIPorts(), R::deviceDetected);

    lumenta.unplug();
    EXPECT_EQ (selector.checkMIDIPorts(), R::noDevice);
    EXPECT_EQ (inquire (0x000b), R::noDevice);
    // A failed inquiry also clears the version read by the successful one before it.
    EXPECT_EQ (selector.getFirmwareVersion(), "Unknown");

    // Back at another position: found by its name, though its position no longer matches.
    lumenta.plugIn (Boot::normal, 0, 0);
    EXPECT_EQ (inquire (0x000b), R::deviceDetected);
    EXPECT_EQ (selector.checkMIDIPorts(), R::noDevice);
}

TEST_F (SelectorDeviceTest, MisbehavingDevicesAreNotFound)
{
    auto& tarvex = plugIn (Model::tarvex);
    pin (tarvex);

    for (auto fault : { EmulatedDevice::ReplyFault::silent, EmulatedDevice::ReplyFault::truncated,
                        EmulatedDevice::ReplyFault::garbage })
    {
        tarvex.setReplyFault (fault);
        EXPECT_EQ (inquire (0x0008), R::noDevice) << (int) fault;
    }

    // The same device with the same pinned ports is found again, so the failures above came from
    // the faults alone.
    tarvex.setReplyFault (EmulatedDevice::ReplyFault::none);
    EXPECT_EQ (inquire (0x0008), R::deviceDetected);
}

// Other devices come and go while the Orvane 44 CV stays pinned, so its ports move in the
// lists. The pinned input is followed by its name throughout the inquiry: the alternative
// inquiry and the panel state listen where the Identity Reply was heard, not at the old position.
TEST_F (SelectorDeviceTest, PinnedOrvaneIsToldApartWhereverItsPortsHaveMoved)
{
    struct MoveCase
    {
        const char* name;
        // Run after the Orvane is pinned. Both moves rely on the other maker's device being first
        // in the list: the Orvane goes from index 1 to 0 when that one is unplugged, and from 1 to
        // 2 when a new device is put in front.
        std::function<void()> move;
    };

    const std::vector<MoveCase> cases {
        { "the device before it unplugged", [this] { devices.front()->unplug(); } },
        { "another device plugged in front", [this] { plugIn (Model::tarvex, Boot::normal, 0); } },
    };

    for (auto& c : cases)
    {
        devices.clear();
        plugIn (Model::otherMaker);
        auto& orvane = plugIn (Model::orvane44);
        orvane.setVersion (Version::release (1, 3, 2));
        orvane.setPanelState (1);
        pin (orvane);
        const int pinnedPosition = selector.getSelectedInputIndex();

        c.move();
        // Without a real change of position the rest of the case would prove nothing, so it stops
        // here.
        ASSERT_NE (ports->getInputNames().indexOf (orvane.getPortName()), pinnedPosition) << c.name;

        EXPECT_EQ (inquire (0x000c, true), R::panelModeDetected) << c.name;
        EXPECT_FALSE (selector.isBootloader()) << c.name;
        // The panel state 1 set above reads as panelErased. This request is made after the inquiry
        // has ended, so it has to find the moved input by itself.
        EXPECT_EQ (poll ([this] { return selector.getPanelState(); }), R::panelErased) << c.name;

        // The selection itself is not moved: the ports are no longer where they were pinned.
        EXPECT_EQ (selector.getSelectedInputIndex(), pinnedPosition) << c.name;
        EXPECT_EQ (selector.checkMIDIPorts(), R::noDevice) << c.name;

        orvane.flush();
        // A second attempt would mean that the first answer was missed, for instance by listening
        // at the old position.
        EXPECT_EQ (orvane.countCommands (Command::alternativeInquiry), 1) << c.name;
    }
}

// The version each model means to report is the version the updater reads from its Identity Reply.
TEST (EmulatedIdentity, TheUpdaterReadsTheVersionTheDeviceReports)
{
    struct VersionCase
    {
        Model model;
        unsigned short deviceID;
        Version version;
    };

    const std::vector<VersionCase> cases {
        { Model::orvane44, 0x000c, Version::release (1, 3, 2) },
        { Model::orvane44, 0x000c, Version::preRelease (1, 3, 2, 5) },
        { Model::orvane44, 0x000c, Version::preRelease (1, 1, 0, 0) },   // byte 9 = 00 means no pre-release
        { Model::orvane44, 0x000c, Version::shortRelease (7) },
        { Model::lumenta,  0x000b, Version::release (2, 1, 0) },
        { Model::lumenta,  0x000b, Version::preRelease (2, 1, 0, 3) },
        { Model::lumenta,  0x000b, Version::preRelease (2, 1, 0, 0) },
        { Model::lumenta,  0x000b, Version::shortRelease (9) },
        { Model::tarvex,   0x0008, Version::release (1, 7, 2) },
        { Model::tarvex,   0x0008, Version::release (163, 8, 3) },
    };

    // No case uses 1.0.4, so a reply that carried the bootloader's version instead of the
    // application's would fail the comparison.
    const auto bootloaderVersion = Version::release (1, 0, 4);

    for (auto& c : cases)
    {
        const auto reply = DeviceProtocol::identityReply (c.model, DeviceProtocol::Mode::application,
                                                          c.version, bootloaderVersion);
        // The reply goes through a juce::MidiMessage, the form in which the selector receives its
        // input.
        const SysexMessages::Body body (juce::MidiMessage (reply.data(), (int) reply.size()));
        const auto identity = SysexMessages::decodeIdentityReply (body, c.deviceID);

        // Must be an ASSERT, since the lines below read through the optional.
        ASSERT_TRUE (identity.has_value()) << c.version.toString();
        // The message adds the raw version fields, because toString() gives only the text being
        // compared.
        EXPECT_EQ (identity->firmwareVersion, c.version.toString())
            << DeviceProtocol::facts (c.model).name << " " << c.version.major << "." << c.version.minor
            << "." << c.version.patch << " pre " << c.version.pre;
        EXPECT_FALSE (identity->bootloader);
    }
}
