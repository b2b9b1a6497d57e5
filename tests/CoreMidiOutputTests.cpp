// The macOS output, compiled here against the project's own CoreMIDI declarations and a
// stand-in endpoint; and why it exists: what JUCE's own CoreMIDI sender makes of the road.
#include "midi/native/CoreMidiOutput_mac.h"

#if KVU_COREMIDI_STANDIN
#include "midi/native/CoreMidiPackets.h"
#include "midi/SysexSender.h"
#include "midi/MidiDataConcatenator.h"
#include "log/Logging.h"
#include "coremidi/FakeCoreMidi.h"
#include "support/OrvaneRoad.h"
#include <gtest/gtest.h>

// JUCE compiles its Universal MIDI Packet code into its module without declaring it in the
// module's header; these are the declarations, less the parser that the line above brought in.
#include <juce_audio_basics/midi/ump/juce_UMPProtocols.h>
#include <juce_audio_basics/midi/ump/juce_UMPUtils.h>
#include <juce_audio_basics/midi/ump/juce_UMPacket.h>
#include <juce_audio_basics/midi/ump/juce_UMPSysEx7.h>
#include <juce_audio_basics/midi/ump/juce_UMPView.h>
#include <juce_audio_basics/midi/ump/juce_UMPIterator.h>
#include <juce_audio_basics/midi/ump/juce_UMPackets.h>
#include <juce_audio_basics/midi/ump/juce_UMPFactory.h>
#include <juce_audio_basics/midi/ump/juce_UMPConversion.h>
#include <juce_audio_basics/midi/ump/juce_UMPMidi1ToBytestreamTranslator.h>
#include <juce_audio_basics/midi/ump/juce_UMPMidi1ToMidi2DefaultTranslator.h>
#include <juce_audio_basics/midi/ump/juce_UMPConverters.h>

namespace
{
    using Bytes = std::vector<juce::uint8>;
    namespace ump = juce::universal_midi_packets;

    /** A member of the road with the pace the built-in definitions send it at. */
    struct RoadMember
    {
        RoadPackage::Member member;
        float waitTime;
        Bytes sent;                          // the member less the tail the updater leaves unsent
        std::vector<unsigned int> packets;   // the sender's packets of it
    };

    constexpr unsigned int roadPacketSize = 256;

    std::vector<RoadMember> makeRoad()
    {
        const float waitTimes[] { 0.02f, 0.082f, 0.0f };   // fw2, fw3, fw4
        std::vector<RoadMember> road;
        size_t i = 0;

        for (auto& m : OrvaneRoad::makeMembers())
        {
            const auto packets = SysexSender::getPacketLengths (m.bytes.size(), roadPacketSize, OrvaneRoad::tail);
            road.push_back ({ m, waitTimes[i++], Bytes (m.bytes.begin(), m.bytes.end() - OrvaneRoad::tail), packets });
        }

        return road;
    }

    /** The complete SysEx messages (F0 ... F7) in a byte stream, as JUCE's input parser makes them. */
    std::vector<Bytes> completeSysex (const Bytes& stream)
    {
        struct Collector
        {
            void handleIncomingMidiMessage (void*, const juce::MidiMessage& m)
            {
                if (m.isSysEx())
                    messages.emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize());
            }

            void handlePartialSysexMessage (void*, const juce::uint8*, int, double) {}

            std::vector<Bytes> messages;
        } collector;

        juce::MidiDataConcatenator parser (256);
        parser.pushMidiData (stream.data(), (int) stream.size(), 0.0, static_cast<void*> (nullptr), collector);
        return collector.messages;
    }

    /** The messages a MIDI 1.0 endpoint is given when these packets go through JUCE 7.0.5's CoreMIDI
        sender on macOS 11 and later: each packet one MidiMessage, converted to Universal MIDI Packets
        by JUCE's converter, and the packets read back into messages by JUCE's own decoder, one
        decoder for the whole stream as at a receiving end. */
    std::vector<Bytes> throughJuceUmpSender (const Bytes& stream, const std::vector<unsigned int>& packets)
    {
        ump::GenericUMPConverter converter (ump::PacketProtocol::MIDI_1_0);
        ump::Midi1ToBytestreamTranslator decoder (1024);
        std::vector<Bytes> delivered;
        size_t offset = 0;

        for (auto length : packets)
        {
            const juce::MidiMessage message (stream.data() + offset, (int) length, 0);

            converter.convert (message, [&] (const ump::View& view)
            {
                decoder.dispatch (view, 0.0, [&] (const juce::MidiMessage& m)
                {
                    delivered.emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize());
                });
            });

            offset += length;
        }

        return delivered;
    }

    /** The reading of JUCE's converter that the output answers: a packet that does not begin with
        F0 is lost whole; one that does is taken for a whole SysEx message, its last byte dropped
        for the F7 that a whole message would end with. */
    std::vector<Bytes> expectedFromTheReading (const Bytes& stream, const std::vector<unsigned int>& packets)
    {
        std::vector<Bytes> delivered;
        size_t offset = 0;

        for (auto length : packets)
        {
            if (stream[offset] == 0xF0)
            {
                Bytes message (stream.begin() + (long) offset, stream.begin() + (long) (offset + length - 1));
                message.push_back (0xF7);
                delivered.push_back (message);
            }

            offset += length;
        }

        return delivered;
    }

    Bytes concatenated (const std::vector<Bytes>& messages)
    {
        Bytes all;

        for (auto& m : messages)
            all.insert (all.end(), m.begin(), m.end());

        return all;
    }

    /** Sets a sink for kvu_log's lines while it lives (one thread logs: the test's). */
    struct LogLinesSeen
    {
        LogLinesSeen()   { previous = kvu_log_set_sink ([this] (const juce::String& line) { lines.add (line); }); }
        ~LogLinesSeen()  { kvu_log_set_sink (previous); }

        juce::StringArray lines;
        KvuLogSink previous;
    };

    class CoreMidiOutputTest : public ::testing::Test
    {
    protected:
        void SetUp() override      { FakeCoreMidi::reset(); }
        void TearDown() override   { EXPECT_EQ (FakeCoreMidi::getLiveStrings(), 0) << "CoreFoundation strings not released"; }
    };
}

//==============================================================================
TEST (JuceCoreMidiSender, CorruptsEveryMemberOfTheRoad)
{
    size_t numPackets = 0, packetsLost = 0, packetsClosed = 0, bytesSent = 0, bytesArriving = 0;
    size_t messagesSent = 0, messagesIntact = 0;

    for (auto& m : makeRoad())
    {
        SCOPED_TRACE (m.member.name);
        const auto delivered = throughJuceUmpSender (m.sent, m.packets);
        EXPECT_EQ (delivered, expectedFromTheReading (m.sent, m.packets));

        for (auto& message : completeSysex (m.sent))
        {
            ++messagesSent;
            messagesIntact += (size_t) std::count (delivered.begin(), delivered.end(), message);
        }

        size_t offset = 0;

        for (auto length : m.packets)
        {
            ++numPackets;
            (m.sent[offset] == 0xF0 ? packetsClosed : packetsLost) += 1;
            offset += length;
        }

        bytesSent += m.sent.size();
        bytesArriving += concatenated (delivered).size();
    }

    // 29 packets of 256 bytes and more: only the first of each member begins with F0 (the
    // members' messages are 200 to 202 bytes long). That one arrives as one SysEx message of
    // 256 bytes with two messages' bytes inside; the other 26 arrive as empty words.
    EXPECT_EQ (numPackets, 29u);
    EXPECT_EQ (packetsLost, 26u);
    EXPECT_EQ (packetsClosed, 3u);
    EXPECT_EQ (bytesSent, 8010u);
    EXPECT_EQ (bytesArriving, 3u * roadPacketSize);
    EXPECT_EQ (messagesSent, 38u);   // the complete ones: each member's last is cut by the tail
    EXPECT_EQ (messagesIntact, 0u);
}

TEST (JuceCoreMidiSender, KeepsACompleteMessageWhole)
{
    // The same path and decoder keep what the updater sends as whole messages: the corruption
    // above is the raw packets', not the decoding's.
    const Bytes identityRequest { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };
    const auto longMessage = makeSysexStream (1000, 1000);

    for (auto& message : { identityRequest, longMessage })
    {
        const auto delivered = throughJuceUmpSender (message, { (unsigned int) message.size() });
        ASSERT_EQ (delivered.size(), 1u);
        EXPECT_EQ (delivered[0], message);
    }
}

//==============================================================================
TEST_F (CoreMidiOutputTest, DeliversTheRoadByteForByteOnePacketPerSend)
{
    const auto destination = FakeCoreMidi::addEndpoint (-1234567);
    auto output = CoreMidiOutput::open ("-1234567", "Orvane 44 CV MIDI 1", "kvu tests");
    ASSERT_NE (output, nullptr);

    size_t firstSend = 0;
    Bytes road;

    for (auto& m : makeRoad())
    {
        SCOPED_TRACE (m.member.name);
        const juce::MemoryBlock block (m.member.bytes.data(), m.member.bytes.size());

        {
            SystemClock senderClock;
            SysexSender sender (senderClock, *output, block, m.waitTime, roadPacketSize, OrvaneRoad::tail);

            while (! sender.isFinished())
                sender.waitForProgress (1000);
        }

        const auto sends = FakeCoreMidi::getSends();
        ASSERT_EQ (sends.size() - firstSend, m.packets.size());
        size_t offset = 0;

        for (size_t i = 0; i < m.packets.size(); ++i)
        {
            const auto& send = sends[firstSend + i];
            ASSERT_EQ (send.packets.size(), 1u) << "packet " << i;
            EXPECT_EQ (send.packets[0], Bytes (m.sent.begin() + (long) offset, m.sent.begin() + (long) (offset + m.packets[i])))
                << "packet " << i;
            EXPECT_EQ (send.timeStamps[0], 0u) << "packet " << i << " not sent now";
            offset += m.packets[i];
        }

        firstSend = sends.size();
        road.insert (road.end(), m.sent.begin(), m.sent.end());
    }

    EXPECT_TRUE (FakeCoreMidi::getBytesAt (destination) == road);
    EXPECT_EQ (FakeCoreMidi::getPortNames(), juce::StringArray ("Orvane 44 CV MIDI 1"));

    output.reset();
    EXPECT_EQ (FakeCoreMidi::getOpenPorts(), 0);
}

TEST_F (CoreMidiOutputTest, EveryPacketSizeFitsItsLists)
{
    // The sender's packets are packetSize to twice that; a list's packet holds 65535 bytes at most.
    const auto destination = FakeCoreMidi::addEndpoint (42);
    auto output = CoreMidiOutput::open ("42", "out", "kvu tests");
    ASSERT_NE (output, nullptr);

    const auto stream = makeSysexStream (150000, 508);
    Bytes sent;
    size_t numSends = 0;

    for (size_t size : { 1u, 2u, 3u, 255u, 256u, 257u, 511u, 4096u, 65535u, 65536u, 150000u })
    {
        output->sendBytesNow (stream.data(), size);
        sent.insert (sent.end(), stream.begin(), stream.begin() + (long) size);
        numSends += (size + 65534) / 65535;

        const auto sends = FakeCoreMidi::getSends();
        ASSERT_EQ (sends.size(), numSends) << size;
        EXPECT_EQ (sends.back().packets.size(), 1u) << size;
        EXPECT_TRUE (FakeCoreMidi::getBytesAt (destination) == sent) << size;
    }

    EXPECT_EQ (CoreMidiPackets::getListSize (0), sizeof (MIDIPacketList));
    EXPECT_EQ (CoreMidiPackets::getListSize (1000), 4u + 10u + 1000u);
}

TEST_F (CoreMidiOutputTest, AfterALostPacketTheRestIsHeldBack)
{
    using Kind = FakeCoreMidi::Fault::Kind;
    struct Case { const char* name; Kind kind; int refusedSends; };

    const Case cases[] {
        { "the system refuses a send", Kind::sendRefused, 1 },
        { "the device goes offline", Kind::offline, 0 },
        { "the endpoint goes", Kind::gone, 0 },
    };

    const auto m = makeRoad()[0];
    constexpr size_t delivered = 3;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeCoreMidi::reset();
        const auto destination = FakeCoreMidi::addEndpoint (7);
        FakeCoreMidi::setFault ({ c.kind, delivered });

        LogLinesSeen log;
        auto output = CoreMidiOutput::open ("7", "out", "kvu tests");
        ASSERT_NE (output, nullptr);
        size_t offset = 0;

        for (auto length : m.packets)
        {
            output->sendBytesNow (m.sent.data() + offset, length);
            offset += length;
        }

        output.reset();

        const auto head = (size_t) delivered * roadPacketSize;
        EXPECT_TRUE (FakeCoreMidi::getBytesAt (destination) == Bytes (m.sent.begin(), m.sent.begin() + (long) head));
        EXPECT_EQ (FakeCoreMidi::getSends().size(), delivered);
        EXPECT_EQ (FakeCoreMidi::getRefusedSends(), c.refusedSends);

        const auto heldBack = m.sent.size() - head - roadPacketSize;   // less the packet lost
        EXPECT_TRUE (log.lines.contains ("MIDI output out: " + juce::String ((int) heldBack) + " bytes held back after a lost packet"))
            << log.lines.joinIntoString ("\n");
        EXPECT_EQ (FakeCoreMidi::getOpenPorts(), 0);
    }
}

TEST_F (CoreMidiOutputTest, OpensTheDestinationThatJuceListsUnderTheIdentifier)
{
    const auto a = FakeCoreMidi::addEndpoint (12345);
    const auto b = FakeCoreMidi::addEndpoint (-2000000000);
    FakeCoreMidi::addEndpoint (777, true);

    struct Case { const char* identifier; MIDIEndpointRef destination; };

    const Case cases[] {
        { "12345", a },
        { "99 12345", a },           // the device's ID before the endpoint's
        { "-2000000000", b },
        { "777", 0 },                // a source
        { "4242", 0 },               // no such endpoint
        { "12345, 99", 0 },          // external devices connected to an endpoint
        { "", 0 },
        { "abc", 0 },
        { "12345 ", 0 },
        { "1 2 12345", 0 },
        { "4294979641", 0 },         // 12345 + 2^32: beyond a unique ID
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.identifier);
        const auto before = FakeCoreMidi::getSends().size();
        auto output = CoreMidiOutput::open (c.identifier, "out", "kvu tests");
        ASSERT_EQ (output != nullptr, c.destination != 0);

        if (output == nullptr)
            continue;

        const Bytes identityRequest { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };
        output->sendMessageNow (juce::MidiMessage (identityRequest.data(), (int) identityRequest.size()));
        const auto sends = FakeCoreMidi::getSends();
        ASSERT_EQ (sends.size(), before + 1);
        EXPECT_EQ (sends.back().destination, c.destination);
        EXPECT_EQ (sends.back().packets, std::vector<Bytes> { identityRequest });
    }

    // The outputs share the process's client and dispose of their ports.
    EXPECT_EQ (FakeCoreMidi::getClientsMade(), 1);
    EXPECT_EQ (FakeCoreMidi::getOpenPorts(), 0);
}

#endif
