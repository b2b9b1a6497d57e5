// The Windows programs' real MIDI path under Wine: WinMM, Wine's ALSA driver and alsa-lib inside
// the Wine process reach this process's emulated sequencer through the preload library
// (SequencerSocketPreload.c) and a SequencerSocketServer. Run by tests/windows/wine_midi_test.sh,
// which gives a Wine prefix (WINEPREFIX), a virtual X server, a sandbox HOME and the programs:
// KVU_WINE_PROGRAM (the updater) and KVU_WINE_PROBE (the WinMM probe), both .exe files, KVU_WINE_HOME (the programs' HOME) and
// KVU_WINE_TRACES (where their output and Wine's traces go).
#include "AlsaTestBed.h"
#include "PreloadedProcess.h"
#include "midi/SysexSender.h"
#include "support/OrvaneRoad.h"

namespace
{
    using Model = EmulatedDevice::Model;
    using Boot = EmulatedDevice::Boot;
    using Version = EmulatedDevice::Version;
    using Command = EmulatedDevice::Command;

    juce::String hex (const std::vector<juce::uint8>& bytes)
    {
        juce::StringArray parts;

        for (auto b : bytes)
            parts.add (juce::String::toHexString ((int) b).paddedLeft ('0', 2).toUpperCase());

        return parts.joinIntoString (" ");
    }

    class WineMidiTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            const auto* programPath = std::getenv ("KVU_WINE_PROGRAM");
            const auto* probePath = std::getenv ("KVU_WINE_PROBE");

            if (programPath == nullptr || probePath == nullptr || std::getenv ("WINEPREFIX") == nullptr)
                GTEST_SKIP() << "started by tests/windows/wine_midi_test.sh";

            ASSERT_TRUE (SequencerSocketServer::findPreloadLibrary().existsAsFile()) << "no preload library in bin/";
            program = juce::File (programPath);
            probe = juce::File (probePath);
            home = juce::SystemStats::getEnvironmentVariable ("KVU_WINE_HOME", {});
            traces = juce::File (juce::SystemStats::getEnvironmentVariable ("KVU_WINE_TRACES",
                                                                           test_support::homeFolder().getFullPathName()));
            traces.createDirectory();

            server = std::make_unique<SequencerSocketServer> (bed.sequencer, test_support::homeFolder().getChildFile ("seq.socket"));
            ASSERT_TRUE (server->isReady()) << server->getError();
        }

        void TearDown() override
        {
            server.reset();
        }

        static juce::StringArray wine (const juce::File& exe, const juce::StringArray& arguments)
        {
            juce::StringArray commandLine { "wine", exe.getFullPathName() };
            commandLine.addArray (arguments);
            return commandLine;
        }

        /** Runs the probe to its end; its output. */
        juce::String runProbe (const juce::StringArray& arguments, const juce::String& name)
        {
            const auto output = traces.getChildFile (name + ".out");
            PreparedProcess process (wine (probe, arguments), sequencerSocketEnvironment (*server, home),
                                     probe.getParentDirectory(), output, traces.getChildFile (name + ".trace"));
            const auto status = process.waitForStatus (120000);
            EXPECT_GE (status, 0) << name << " did not end: " << output.loadFileAsString();

            // Judged by what it printed: Wine 8 ends a process that has opened a MIDI input
            // with a crash of one of its own threads (SIGSEGV in ntdll's syscall dispatcher,
            // during NtTerminateProcess), after everything the probe did.
            if (status != 0)
                std::cout << name << " ended with status " << status << std::endl;

            return output.loadFileAsString();
        }

        /** The program's whole update of the Orvane 44 CV, streams compared byte for byte. */
        void runUpdate (bool staysInSequencer);

        AlsaTestBed& bed = AlsaTestBed::get();
        std::unique_ptr<SequencerSocketServer> server;
        juce::File program, probe, traces;
        juce::String home;
    };
}

TEST_F (WineMidiTest, WinmmListsTheSequencersPortsAndCarriesAnInquiryBothWays)
{
    auto other = bed.plugIn (Model::otherMaker, AlsaTestBed::otherClient);
    auto orvane = bed.plugIn (Model::orvane44, AlsaTestBed::orvaneClient);
    const auto name = orvane->getDevice().getPortName();

    const auto listing = juce::StringArray::fromLines (runProbe ({ "list" }, "probe-list"));
    const auto listed = [&] (const juce::String& direction, const juce::String& port)
    {
        for (auto& line : listing)
            if (line.startsWith (direction + " ") && line.fromFirstOccurrenceOf (": ", false, false) == port)
                return true;

        return false;
    };

    for (auto* device : { other.get(), orvane.get() })
    {
        EXPECT_TRUE (listed ("in", device->getDevice().getPortName())) << listing.joinIntoString ("\n");
        EXPECT_TRUE (listed ("out", device->getDevice().getPortName())) << listing.joinIntoString ("\n");
    }

    const auto answer = runProbe ({ "inquire", name }, "probe-inquire").trim();
    const auto status = orvane->getDevice().getStatus();
    const auto expected = DeviceProtocol::identityReply (Model::orvane44, status.mode, status.version, status.bootloaderVersion);
    EXPECT_EQ (answer, "reply: " + hex (expected));

    // The request reached the device as it was sent, and the other device heard nothing of it.
    std::vector<std::vector<juce::uint8>> heard;

    for (auto& a : orvane->getArrivals())
        heard.push_back (a.message);

    EXPECT_EQ (heard, (std::vector<std::vector<juce::uint8>> { { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 } }));
    EXPECT_TRUE (other->getArrivals().empty());

    // Every open the probes made has been closed with their processes.
    EXPECT_TRUE (test_support::pumpUntil ([&] { return server->getNumConnections() == 0; }, 10000));
}

void WineMidiTest::runUpdate (bool staysInSequencer)
{
    const auto version = OrvaneRoad::selectedVersion;
    const auto members = OrvaneRoad::makeMembers();
    RoadPackage::write (program.getParentDirectory(), "orvane44", version, members);

    auto other = bed.plugIn (Model::otherMaker, AlsaTestBed::otherClient);
    SequencerDevice orvane (bed.sequencer, Model::orvane44, AlsaTestBed::orvaneClient);
    orvane.setStaysInSequencer (staysInSequencer);
    auto& device = orvane.getDevice();
    OrvaneRoad::prepare (device, members);
    device.plugIn();
    ASSERT_TRUE (orvane.waitUntilInSequencer (true, 5000));

    const auto output = traces.getChildFile ("program.out");
    PreparedProcess process (wine (program, {}), sequencerSocketEnvironment (*server, home),
                             program.getParentDirectory(), output, traces.getChildFile ("program.trace"));

    // Wine lists the ports once, at its driver's start: the device that restarts below keeps
    // its client and port, so that the program finds it again on the same WinMM port.
    ASSERT_TRUE (test_support::pumpUntil ([&] { return device.countCommands (Command::alternativeInquiry) > 0; }, 120000))
        << output.loadFileAsString();
    test_support::pumpFor (1500);
    ASSERT_TRUE (process.isRunning()) << output.loadFileAsString();

    device.restart (Boot::bootloader);   // the user's hands

    const auto done = [&]
    {
        return device.getStreams().size() >= 3 && device.getVersion() == Version::parse (version) && device.isPresent()
            && device.getMode() == EmulatedDevice::Mode::application;
    };

    ASSERT_TRUE (test_support::pumpUntil (done, 240000)) << device.getStreams().size() << " streams\n" << output.loadFileAsString();

    // Wine 8's driver hands each WinMM buffer on as a whole SysEx message: an F0 before a packet
    // that does not begin with one, an F7 after one that does not end with one. So the device
    // does not get the streams byte for byte (a real bootloader would meet stray F0 and F7
    // bytes); every byte the updater sent arrives between them, in order, once.
    using Packet = std::vector<juce::uint8>;
    std::vector<Packet> expected, packets;
    size_t markers = 0;

    for (auto& m : members)
    {
        size_t offset = 0;

        for (auto length : SysexSender::getPacketLengths (m.bytes.size(), 256, OrvaneRoad::tail))
        {
            Packet packet (m.bytes.begin() + (std::ptrdiff_t) offset, m.bytes.begin() + (std::ptrdiff_t) (offset + length));
            offset += length;

            if (packet.front() != 0xf0)
                packet.insert (packet.begin(), 0xf0);

            if (packet.back() != 0xf7)
                packet.push_back (0xf7);

            markers += packet.size() - length;
            expected.push_back (std::move (packet));
        }
    }

    for (auto& a : orvane.getArrivals())
        if (a.bytes >= 32)
            packets.push_back (a.data);

    EXPECT_EQ (packets.size(), expected.size());
    EXPECT_TRUE (packets == expected);
    std::cout << "Wine added " << markers << " bytes (F0, F7) to " << expected.size() << " packets" << std::endl;

    for (auto& a : other->getArrivals())
        EXPECT_LT (a.bytes, 32u);

    EXPECT_TRUE (process.isRunning()) << output.loadFileAsString();

    // The packets' spacing over WinMM, beside the sender's rule: printed, not judged (Wine's
    // pace on a loaded machine is no property of the updater).
    const auto arrivals = orvane.getArrivals();
    std::map<size_t, std::vector<double>> gaps;   // by packet size: the time to the next packet

    for (size_t i = 0; i + 1 < arrivals.size(); ++i)
        if (arrivals[i].bytes >= 32 && arrivals[i + 1].bytes >= 32)
            gaps[arrivals[i].bytes].push_back (arrivals[i + 1].ms - arrivals[i].ms);

    for (auto& g : gaps)
    {
        auto& v = g.second;
        std::sort (v.begin(), v.end());
        std::cout << "packets of " << g.first << " bytes: " << v.size() << " gaps, min " << v.front()
                  << " ms, median " << v[v.size() / 2] << " ms, max " << v.back() << " ms (the sender's pause: "
                  << SysexSender::getPauseMs ((unsigned int) g.first, 0.0f) << " ms and the stream's wait)" << std::endl;
    }
}

// Wine 8's ALSA driver marks an input open even when its connection to the device failed
// (midiInOpen answers MMSYSERR_NOTENABLED), and refuses every later open of it as
// MMSYSERR_ALLOCATED ("device already open"): the program, which looks for the device while it
// restarts, never hears it again. Run by hand with --gtest_also_run_disabled_tests.
TEST_F (WineMidiTest, DISABLED_TheWindowsProgramUpdatesAnOrvaneThatLeavesTheSequencerAsItRestarts)
{
    runUpdate (false);
}

// A device whose USB interface stays while it restarts: Wine's connections to it stay too.
TEST_F (WineMidiTest, TheWindowsProgramUpdatesAnOrvaneThatStaysInTheSequencerAsItRestarts)
{
    runUpdate (true);
}
