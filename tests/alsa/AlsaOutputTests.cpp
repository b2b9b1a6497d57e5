// Raw firmware packets through the system outputs and the emulated sequencer to the device:
// JUCE's own output against the project's SysEx output, and a sequencer short of room.
#include "AlsaTestBed.h"
#include "midi/native/AlsaSysexOutput_linux.h"
#include "support/SyntheticSysex.h"
#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

namespace
{
    using Model = EmulatedDevice::Model;
    using Bytes = std::vector<juce::uint8>;


    class AlsaOutputTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (bed.node.isReady()) << bed.node.getError();
            MidiPorts::install (nullptr);
            orvane = bed.plugIn (Model::orvane44, AlsaTestBed::orvaneClient);

            auto timing = orvane->getDevice().getTiming();
            timing.streamPauseMs = 300;
            orvane->getDevice().setTiming (timing);
            LogLines::clear();
        }

        /** The project's output to the Orvane, as the selector opens it. */
        std::unique_ptr<MidiPorts::Output> openOutput()
        {
            auto ports = MidiPorts::createSystemPorts();
            return ports->openOutput (ports->getOutputNames().indexOf (orvane->getDevice().getPortName()));
        }

        /** The bytes of the streams the device took, one after the other, once it has at least
            this many (a stall of the machine may end a stream early and start another). */
        Bytes received (size_t atLeast)
        {
            auto all = [this]
            {
                Bytes bytes;

                for (auto& s : orvane->getDevice().getStreams())
                    bytes.insert (bytes.end(), s.bytes.begin(), s.bytes.end());

                return bytes;
            };

            test_support::pumpUntil ([&] { return all().size() >= atLeast; }, 3000);
            return all();
        }

        static void sendPackets (const std::function<void (const juce::uint8*, size_t)>& send,
                                 const Bytes& stream, const std::vector<size_t>& packets)
        {
            size_t offset = 0;

            for (auto size : packets)
            {
                send (stream.data() + offset, size);
                offset += size;
            }
        }

        std::vector<size_t> arrivedSizes() const
        {
            std::vector<size_t> sizes;

            for (auto& a : orvane->getArrivals())
                sizes.push_back (a.bytes);

            return sizes;
        }

        AlsaTestBed& bed = AlsaTestBed::get();
        std::unique_ptr<SequencerDevice> orvane;
        const Bytes stream = makeSysexStream (1016, 508);
        const std::vector<size_t> packets { 256, 256, 504 };
    };
}

TEST_F (AlsaOutputTest, JucesOwnOutputLosesThePacketsAndTheSysexOutputKeepsThem)
{
    // The stock path: each packet as one message through juce::MidiOutput::sendMessageNow.
    {
        auto stock = juce::MidiOutput::openDevice (orvane->getIdentifier());
        ASSERT_NE (stock, nullptr);
        sendPackets ([&] (const juce::uint8* data, size_t size)
                     { stock->sendMessageNow (juce::MidiMessage (data, (int) size, 0)); },
                     stream, packets);
    }

    juce::Thread::sleep (500);
    orvane->getDevice().flush();
    EXPECT_TRUE (orvane->getArrivals().empty()) << orvane->getArrivals().size() << " events reached the device";
    EXPECT_TRUE (received (1).empty());   // waits its full time for nothing

    // The project's output: one SysEx event per packet, the stream byte for byte.
    auto output = openOutput();
    ASSERT_NE (output, nullptr);
    sendPackets ([&] (const juce::uint8* data, size_t size) { output->sendBytesNow (data, size); }, stream, packets);

    EXPECT_EQ (arrivedSizes(), packets);
    EXPECT_EQ (received (stream.size()), stream);
}

TEST_F (AlsaOutputTest, ASequencerShortOfRoomForAMomentLosesNothing)
{
    auto output = openOutput();
    ASSERT_NE (output, nullptr);

    const auto refusedBefore = bed.sequencer.getNumRefusedWrites();
    bed.sequencer.refuseWritesFor (100);
    sendPackets ([&] (const juce::uint8* data, size_t size) { output->sendBytesNow (data, size); }, stream, packets);

    EXPECT_GT (bed.sequencer.getNumRefusedWrites(), refusedBefore);
    EXPECT_EQ (arrivedSizes(), packets);
    EXPECT_EQ (received (stream.size()), stream);
    EXPECT_FALSE (LogLines::get().joinIntoString ("\n").contains ("not sent")) << LogLines::get().joinIntoString ("\n");
}

TEST_F (AlsaOutputTest, ASequencerShortOfRoomForLongerEndsInTheLoggedFailure)
{
    auto output = openOutput();
    ASSERT_NE (output, nullptr);

    // Room comes back soon after the first packet has been given up: the packets after it
    // would go through and leave the device a stream with a hole in it.
    bed.sequencer.refuseWritesFor (AlsaSysexOutput::retryLimitMs + 150);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    sendPackets ([&] (const juce::uint8* data, size_t size) { output->sendBytesNow (data, size); }, stream, packets);
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, AlsaSysexOutput::retryLimitMs - 5);

    // The output gave up after its retry time, said so, and held the rest of the stream back.
    EXPECT_TRUE (LogLines::waitFor ("MIDI output Orvane 44 CV MIDI 1: 256 bytes not sent (Resource temporarily unavailable)", 1000))
        << LogLines::get().joinIntoString ("\n");
    output.reset();
    EXPECT_TRUE (LogLines::waitFor ("MIDI output Orvane 44 CV MIDI 1: 760 bytes held back after a lost packet", 1000))
        << LogLines::get().joinIntoString ("\n");

    juce::Thread::sleep (500);
    orvane->getDevice().flush();
    EXPECT_TRUE (orvane->getArrivals().empty()) << orvane->getArrivals().size() << " packets reached the device";
}
