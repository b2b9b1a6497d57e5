// The simulated Orvane 44 CV of --simulate: its demo package, the updater's in-memory
// packages, the ports it installs, and the user's hands on the device.
#include <gtest/gtest.h>
#include <atomic>
#include "support/IdleCollaborators.h"
#include "emulator/Simulation.h"
#include "support/TestPackages.h"
#include "BinaryData.h"

namespace
{
    using Version = Simulation::Version;
    using Mode = EmulatedDevice::Mode;

    const juce::String orvaneName ("Orvane 44 CV");

    std::unique_ptr<FirmwareUpdater> makeUpdater (juce::StringArray folders, FirmwareUpdater::PackagesInMemory packages)
    {
        return std::make_unique<FirmwareUpdater> (juce::String::fromUTF8 (BinaryData::StateMachines_xml, BinaryData::StateMachines_xmlSize),
                                                  orvaneName, false, test_support::idleCollaborators(), folders, std::move (packages));
    }

    juce::File emptyFolder (const juce::String& name)
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kvu-simulation-" + name);
        folder.deleteRecursively();
        folder.createDirectory();
        return folder;
    }

    /** Sends a member to the device as the updater does: 256-byte packets, the last two bytes left out. */
    void sendMember (Simulation& simulation, const juce::MemoryBlock& member)
    {
        auto ports = simulation.getPorts();
        auto output = ports->openOutput (ports->getOutputNames().indexOf ("Orvane 44 CV MIDI 1"));
        ASSERT_NE (output, nullptr);

        for (size_t offset = 0; offset < member.getSize() - 2; offset += 256)
            output->sendBytesNow (static_cast<const char*> (member.getData()) + offset,
                                  std::min ((size_t) 256, member.getSize() - 2 - offset));
    }

    bool onPorts (Simulation& simulation)
    {
        return simulation.getPorts()->getInputNames().contains ("Orvane 44 CV MIDI 1")
            && simulation.getPorts()->getOutputNames().contains ("Orvane 44 CV MIDI 1");
    }
}

// The same bytes for the same version, a valid package of that version, synthetic
// members under the non-commercial manufacturer ID, named as the machine sends them.
TEST (Simulation, DemoPackageIsDeterministicValidAndSynthetic)
{
    const auto v132 = Version::release (1, 3, 2);
    const auto package = Simulation::makeDemoPackage (v132);

    EXPECT_EQ (package, Simulation::makeDemoPackage (v132));
    EXPECT_NE (package, Simulation::makeDemoPackage (Version::release (1, 4, 0)));

    juce::MemoryInputStream stream (package, false);
    EXPECT_EQ (FirmwareUpdater::checkFirmwareFile (stream), MIDIPortsSelector::stringVersionToInt ("1.3.2"));

    juce::MemoryInputStream zipStream (package, false);
    juce::ZipFile zip (zipStream);
    const auto members = Simulation::makeDemoMembers (v132);
    ASSERT_EQ (members.size(), 3u);

    size_t total = 0;
    for (const auto* name : { "orvane44-fw2-1.3.2.syx", "orvane44-fw3-1.3.2.syx", "orvane44-fw4-1.3.2.syx" })
    {
        SCOPED_TRACE (name);
        ASSERT_EQ (members.count (name), 1u);
        const auto& bytes = members.at (name);
        EXPECT_EQ ((juce::uint8) bytes[0], 0xf0);
        EXPECT_EQ ((juce::uint8) bytes[1], 0x7d);
        EXPECT_EQ ((juce::uint8) bytes[bytes.getSize() - 1], 0xf7);

        const auto index = zip.getIndexOfFileName (name);
        ASSERT_GE (index, 0);
        std::unique_ptr<juce::InputStream> member (zip.createStreamForEntry (index));
        juce::MemoryBlock read;
        member->readIntoMemoryBlock (read);
        EXPECT_EQ (read, bytes);
        total += bytes.getSize();
    }

    EXPECT_EQ (members.at ("orvane44-fw3-1.3.2.syx").getSize(), 1016u);
    EXPECT_LT (total, 128u * 1024u);     // at the real pacing a whole update takes about a minute
}

// Packages in memory are offered beside those on disk; a damaged one is dropped;
// without them the updater offers only what is on disk.
TEST (Simulation, UpdaterTakesPackagesFromMemory)
{
    auto folder = emptyFolder ("packages");
    juce::MemoryBlock onDisk;
    ASSERT_TRUE (PackageWriter::buildPackage ("orvane44-1.2.0.sha", TestPackages::orvaneMembers ("1.2.0"), onDisk).wasOk());
    ASSERT_TRUE (folder.getChildFile ("orvane44-1.2.0.mfw").replaceWithData (onDisk.getData(), onDisk.getSize()));

    const auto demo = Simulation::makeDemoPackage (Version::release (1, 3, 2));
    auto damaged = Simulation::makeDemoPackage (Version::release (1, 4, 0));
    damaged[200] = (char) (damaged[200] ^ 1);

    {
        auto updater = makeUpdater ({ folder.getFullPathName() }, {});
        EXPECT_EQ (updater->getAvailableFirmwares(), juce::StringArray ("1.2.0"));
    }
    {
        auto updater = makeUpdater ({ folder.getFullPathName() }, { demo, damaged });
        EXPECT_EQ (updater->getAvailableFirmwares(), juce::StringArray ("1.2.0", "1.3.2"));
        EXPECT_EQ (updater->getLatestAvailableFirmware(), "1.3.2");
        EXPECT_TRUE (updater->selectFirmware ("1.3.2"));
    }

    folder.deleteRecursively();
}

// While it lives the process's ports are the simulation's, with the device on them;
// afterwards the system's ports are back.
TEST (Simulation, InstallsItsPortsForItsLifetime)
{
    std::shared_ptr<VirtualMidiPorts> ports;
    {
        Simulation simulation;
        ports = simulation.getPorts();
        EXPECT_EQ (MidiPorts::getCurrent(), std::static_pointer_cast<MidiPorts> (ports));
        EXPECT_TRUE (onPorts (simulation));
        EXPECT_EQ (simulation.getDevice().getVersion(), Version::release (1, 3, 1));
        EXPECT_EQ (simulation.getDisplayText(), juce::StringArray ("Running 1.3.1", "Panel: ready (00)"));
    }

    EXPECT_NE (MidiPorts::getCurrent(), std::static_pointer_cast<MidiPorts> (ports));
    EXPECT_TRUE (ports->getInputNames().isEmpty());
}

// The bootloader starts only when the power comes on in the gesture: both knobs at
// minimum and the wheel fully up. Anything less starts the application.
TEST (Simulation, BootloaderOnlyWithTheWholeGesture)
{
    struct Case { Simulation::FrontPanel panel; Mode mode; };
    const Case cases[] = {
        { { 0.0f, 0.0f, 1.0f },  Mode::bootloader },
        { { 0.01f, 0.0f, 0.97f }, Mode::bootloader },
        { { 0.0f, 0.0f, 0.0f },  Mode::application },    // wheel at rest
        { { 0.0f, 0.0f, -1.0f }, Mode::application },    // wheel down
        { { 0.5f, 0.0f, 1.0f },  Mode::application },    // cutoff up
        { { 0.0f, 0.3f, 1.0f },  Mode::application },    // fine tune up
        { { 0.5f, 0.5f, 0.0f },  Mode::application } };

    Simulation simulation;

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.panel.filterCutoff) + " " + juce::String (c.panel.fineTune) + " " + juce::String (c.panel.pitchWheel));
        simulation.setPower (false);
        EXPECT_FALSE (onPorts (simulation));
        EXPECT_EQ (simulation.getDisplayText(), juce::StringArray ("Power off"));

        simulation.setFrontPanel (c.panel);
        simulation.setPower (true);
        EXPECT_TRUE (onPorts (simulation));
        EXPECT_EQ (simulation.getDevice().getMode(), c.mode);
        EXPECT_TRUE (simulation.getDisplayText()[0].startsWith (c.mode == Mode::bootloader ? "Bootloader" : "Running 1.3.1"));

        // Moving the controls while it runs changes nothing.
        simulation.setFrontPanel ({});
        EXPECT_EQ (simulation.getDevice().getMode(), c.mode);
    }
}

// The cable takes the ports away; a device that stayed powered comes back as it was.
// Powered off, the cable brings nothing.
TEST (Simulation, CableAndPowerTogether)
{
    Simulation simulation;
    simulation.powerCycle (Simulation::Boot::bootloader, 10);
    ASSERT_EQ (simulation.getDevice().getMode(), Mode::bootloader);

    simulation.setCablePlugged (false);
    EXPECT_FALSE (onPorts (simulation));
    EXPECT_TRUE (simulation.getDisplayText().contains ("USB unplugged"));
    simulation.setCablePlugged (true);
    EXPECT_TRUE (onPorts (simulation));
    EXPECT_EQ (simulation.getDevice().getMode(), Mode::bootloader);

    simulation.setPower (false);
    simulation.setCablePlugged (false);
    simulation.setCablePlugged (true);
    EXPECT_FALSE (onPorts (simulation));
    simulation.setPower (true);
    EXPECT_EQ (simulation.getDevice().getMode(), Mode::application);

    // The fault pulls the cable from the device's side: the simulation sees it out.
    simulation.setFault (Simulation::Fault::unplugDuringSend, true);
    simulation.getDevice().unplug();
    EXPECT_FALSE (simulation.isCablePlugged());
    simulation.setCablePlugged (true);
    EXPECT_TRUE (onPorts (simulation));
}

// Streams are written in order, byte for byte, under names that say what they were.
TEST (Simulation, WritesTheStreamsItReceived)
{
    Simulation simulation;
    simulation.powerCycle (Simulation::Boot::bootloader, 10);

    const auto members = Simulation::makeDemoMembers (Version::release (1, 3, 2));
    const auto& dsp = members.at ("orvane44-fw2-1.3.2.syx");
    sendMember (simulation, dsp);

    ASSERT_TRUE (simulation.getDevice().waitForStreams (1, 5000));
    EXPECT_TRUE (simulation.getDevice().getStreams()[0].complete);
    EXPECT_EQ (simulation.getDevice().getVersion(), Version::release (1, 3, 2));
    EXPECT_EQ (simulation.getDisplayText()[0], "Restarting...");

    auto folder = emptyFolder ("streams");
    ASSERT_TRUE (simulation.writeStreams (folder).wasOk());
    juce::MemoryBlock written;
    ASSERT_TRUE (folder.getChildFile ("01-dsp.syx").loadFileAsData (written));
    EXPECT_EQ (written, juce::MemoryBlock (dsp.getData(), dsp.getSize() - 2));
    folder.deleteRecursively();
}

// Other versions: the demo package follows the offered one and the device reports it
// once updated; the installed one shows from the device's restart.
TEST (Simulation, VersionsCanBeChosen)
{
    Simulation simulation;
    const auto v140 = Version::release (1, 4, 0);
    simulation.setVersions ({ Version::release (1, 2, 0), v140 });

    auto packages = simulation.getPackagesInMemory();
    ASSERT_EQ (packages.size(), 1u);
    juce::MemoryInputStream stream (packages[0], false);
    EXPECT_EQ (FirmwareUpdater::checkFirmwareFile (stream), MIDIPortsSelector::stringVersionToInt ("1.4.0"));

    ASSERT_TRUE (simulation.getDevice().waitUntilPresent (true, 10000));
    EXPECT_EQ (simulation.getDisplayText()[0], "Running 1.2.0");

    simulation.powerCycle (Simulation::Boot::bootloader, 10);
    sendMember (simulation, Simulation::makeDemoMembers (v140).at ("orvane44-fw2-1.4.0.syx"));
    ASSERT_TRUE (simulation.getDevice().waitForStreams (1, 5000));
    EXPECT_TRUE (simulation.getDevice().getStreams()[0].complete);
    EXPECT_EQ (simulation.getDevice().getVersion(), v140);
}

// A display follows the simulation by its change notices instead of looking at it: a notice
// after each change of what it shows (power, cable, the device's restarts and streams),
// none for the inquiries of an idle updater, none once the listener is taken away.
TEST (Simulation, TellsOfEachChangeOfItsDisplayAndOfNothingElse)
{
    Simulation simulation;
    ASSERT_TRUE (simulation.getDevice().waitUntilPresent (true, 10000));
    std::atomic<int> notices { 0 };
    simulation.setChangeListener ([&notices] { ++notices; });

    auto ports = simulation.getPorts();
    auto output = ports->openOutput (ports->getOutputNames().indexOf ("Orvane 44 CV MIDI 1"));
    ASSERT_NE (output, nullptr);
    const juce::uint8 inquiry[] = { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 };

    for (int i = 0; i < 5; ++i)
        output->sendBytesNow (reinterpret_cast<const char*> (inquiry), sizeof (inquiry));

    simulation.getDevice().flush();
    EXPECT_EQ (simulation.getDevice().countCommands (EmulatedDevice::Command::identityRequest), 5);
    EXPECT_EQ (notices.load(), 0);
    output.reset();

    const auto noticeFor = [&] (std::function<void()> change, const juce::String& shown)
    {
        const int before = notices;
        change();
        simulation.getDevice().flush();
        EXPECT_GT (notices.load(), before) << shown;
        EXPECT_TRUE (simulation.getDisplayText()[0].startsWith (shown)) << simulation.getDisplayText()[0];
    };

    noticeFor ([&] { simulation.setPower (false); }, "Power off");
    noticeFor ([&] { simulation.setCablePlugged (false); }, "Power off");
    noticeFor ([&] { simulation.setFrontPanel ({ 0.0f, 0.0f, 1.0f }); simulation.setPower (true); }, {});
    EXPECT_TRUE (simulation.getDisplayText().contains ("USB unplugged"));
    noticeFor ([&] { simulation.setCablePlugged (true); }, "Bootloader");

    const int beforeStream = notices;
    sendMember (simulation, Simulation::makeDemoMembers (Version::release (1, 3, 2)).at ("orvane44-fw2-1.3.2.syx"));
    ASSERT_TRUE (simulation.getDevice().waitForStreams (1, 5000));
    EXPECT_GT (notices.load(), beforeStream);
    EXPECT_EQ (simulation.getDisplayText()[0], "Restarting...");
    ASSERT_TRUE (simulation.getDevice().waitUntilPresent (true, 10000));
    simulation.getDevice().flush();

    simulation.setChangeListener ({});
    const int afterRemoval = notices;
    simulation.setPower (false);
    EXPECT_EQ (notices.load(), afterRemoval);
}
