// The sequencer served over its socket to a process of its own, through the preload library:
// a plain alsa-lib program, opened blocking as Wine opens it, inquires of the emulated Orvane.
#include "AlsaTestBed.h"
#include "PreloadedProcess.h"
#include "support/BuildPaths.h"
#include <gtest/gtest.h>

namespace
{
    using Model = EmulatedDevice::Model;

    class SequencerSocketTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (SequencerSocketServer::findPreloadLibrary().existsAsFile()) << "no preload library in bin/";
            ASSERT_TRUE (client.existsAsFile()) << client.getFullPathName();
            ASSERT_TRUE (server.isReady()) << server.getError();
        }

        /** Runs the client against this client:port to its end; its exit status and output. */
        std::pair<int, juce::String> inquire (int target, int port)
        {
            const auto home = test_support::homeFolder();
            const auto output = home.getChildFile ("client.out");
            PreparedProcess process ({ client.getFullPathName(), juce::String (target), juce::String (port) },
                                     sequencerSocketEnvironment (server), home, output, home.getChildFile ("client.err"));
            const auto status = process.waitForStatus (60000);
            return { status, output.loadFileAsString().trim() + home.getChildFile ("client.err").loadFileAsString() };
        }

        AlsaTestBed& bed = AlsaTestBed::get();
        SequencerSocketServer server { bed.sequencer, test_support::homeFolder().getChildFile ("seq.socket") };
        const juce::File client = test_support::builtProgram ("kvu_sequencer_socket_client");
    };
}

TEST_F (SequencerSocketTest, ABlockingClientInquiresAndReadsTheAnswerWhenItComes)
{
    auto orvane = bed.plugIn (Model::orvane44, AlsaTestBed::orvaneClient);

    // The answer comes a while after the request: the client's read waits for it, blocked.
    auto timing = orvane->getDevice().getTiming();
    timing.replyDelayMs = 300;
    orvane->getDevice().setTiming (timing);

    const auto [status, output] = inquire (AlsaTestBed::orvaneClient, 0);
    EXPECT_EQ (status, 0) << output;

    const auto s = orvane->getDevice().getStatus();
    const auto reply = DeviceProtocol::identityReply (Model::orvane44, s.mode, s.version, s.bootloaderVersion);
    juce::String expected ("reply:");

    for (auto b : reply)
        expected << " " << juce::String::toHexString ((int) b).paddedLeft ('0', 2).toUpperCase();

    EXPECT_EQ (output, expected);
    ASSERT_EQ (orvane->getArrivals().size(), 1u);
    EXPECT_EQ (orvane->getArrivals()[0].message, (std::vector<juce::uint8> { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 }));

    // The process's end closed its client, and the sequencer took it out.
    EXPECT_TRUE (test_support::pumpUntil ([&] { return server.getNumConnections() == 0; }, 10000));
    EXPECT_EQ (bed.sequencer.getNumUserClients(), bed.node.getNumOpenHandles());
}

TEST_F (SequencerSocketTest, AClientOfAPortThatIsNotThereFailsAndLeavesNothing)
{
    const auto [status, output] = inquire (AlsaTestBed::orvaneClient, 0);
    EXPECT_EQ (status, 1) << output;
    EXPECT_TRUE (output.startsWith ("can't connect")) << output;
    EXPECT_TRUE (test_support::pumpUntil ([&] { return server.getNumConnections() == 0; }, 10000));
}
