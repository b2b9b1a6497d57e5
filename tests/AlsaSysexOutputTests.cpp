/*
 * Checks that the events AlsaSysexOutput builds decode back into the bytes that went in. The
 * stream tests cut a synthetic stream into packets, have events built from them and feed these to
 * a Receiver, whose alsa-lib decoder gathers what a destination would see. The same packets also
 * go through an encoder that is reset after each one, as a contrast that loses bytes. Whole
 * messages are checked for their event types too, and malformed identifiers must open nothing.
 */
#include "midi/native/AlsaSysexOutput_linux.h"
#include "midi/SysexSender.h"
#include "support/SyntheticSysex.h"
#include <gtest/gtest.h>

#if JUCE_LINUX

namespace
{
    using Bytes = std::vector<juce::uint8>;

    /** The packets the sender cuts a stream into (its own rule), as sizes. */
    std::vector<size_t> cut (size_t size, unsigned int packetSize, int omittedTailBytes = 0)
    {
        std::vector<size_t> sizes;

        for (auto length : SysexSender::getPacketLengths (size, packetSize, omittedTailBytes))
            sizes.push_back (length);

        return sizes;
    }

    /** What a destination gets: alsa-lib's decoder turning the events back into bytes. */
    struct Receiver
    {
        // Turning the status option on switches running status off. Otherwise the decoder would
        // leave out a status byte equal to the one before, and the bytes would differ from those
        // sent.
        Receiver()  { snd_midi_event_new (64, &decoder); snd_midi_event_no_status (decoder, 1); }
        ~Receiver() { snd_midi_event_free (decoder); }

        void receive (const snd_seq_event_t& event)
        {
            std::vector<unsigned char> buffer (65536);
            const auto n = snd_midi_event_decode (decoder, buffer.data(), (long) buffer.size(), &event);

            // A negative result means an error or an event without MIDI bytes; it adds nothing.
            if (n > 0)
                bytes.insert (bytes.end(), buffer.begin(), buffer.begin() + n);
        }

        snd_midi_event_t* decoder = nullptr;
        Bytes bytes;
    };

    /** The packets through one encoder that is reset after every packet, as JUCE's output does. */
    Bytes throughResetEncoder (const Bytes& stream, const std::vector<size_t>& packets)
    {
        snd_midi_event_t* encoder = nullptr;
        snd_midi_event_new (4096, &encoder);
        Receiver receiver;
        size_t offset = 0;

        for (auto size : packets)
        {
            auto* data = stream.data() + offset;
            long left = (long) size;

            // The encoder stops after each finished event and reports how many bytes it used, so a
            // packet with several messages takes several rounds.
            while (left > 0)
            {
                snd_seq_event_t event;
                snd_seq_ev_clear (&event);
                const auto used = snd_midi_event_encode (encoder, data, left, &event);

                if (used <= 0)
                    break;

                data += used;
                left -= used;
                receiver.receive (event);
            }

            // The encoder holds back a SysEx until its F7 arrives or its buffer is full. The reset
            // throws away such an unfinished message, and the rest of it in the next packet then
            // has no F0 to belong to.
            snd_midi_event_reset_encode (encoder);
            offset += size;
        }

        snd_midi_event_free (encoder);
        return receiver.bytes;
    }

    /** The packets as this output builds them. */
    Bytes throughPacketEvents (const Bytes& stream, const std::vector<size_t>& packets)
    {
        Receiver receiver;
        size_t offset = 0;

        for (auto size : packets)
        {
            const auto events = AlsaSysexOutput::buildPacketEvents (stream.data() + offset, size);
            // One event for each packet, even where the packet ends inside a message or holds
            // parts of two.
            EXPECT_EQ (events.size(), 1u);

            for (auto& e : events)
                receiver.receive (e);

            offset += size;
        }

        return receiver.bytes;
    }

    // What should arrive: the stream without the tail bytes that the sender's rule leaves out. For
    // packets of 256, 256 and 504 that is the first 1016 bytes.
    Bytes head (const Bytes& stream, const std::vector<size_t>& packets)
    {
        size_t total = 0;

        for (auto s : packets)
            total += s;

        return Bytes (stream.begin(), stream.begin() + (long) total);
    }
}

TEST (AlsaSysexOutput, FirmwareStreamsArriveByteExactWhereAResetEncoderLosesThem)
{
    struct Case { const char* name; size_t size; size_t messageLength; std::vector<size_t> packets; };

    const Case cases[] {
        { "two messages", 1016, 508, { 256, 256, 504 } },
        { "a DSP stream less its tail", 359740, 508, cut (359740, 256, 2) },
        { "a stream of odd messages", 5000, 333, cut (5000, 100) },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto stream = makeSysexStream (c.size, c.messageLength);
        const auto sent = head (stream, c.packets);

        EXPECT_EQ (throughPacketEvents (stream, c.packets), sent);
        // Guards the contrast: should the reset encoder ever pass a stream whole, this fails
        // although the output itself is still right.
        EXPECT_LT (throughResetEncoder (stream, c.packets).size(), sent.size());
    }

    // The stock path loses the whole of the two-message stream.
    const auto twoMessages = makeSysexStream (1016, 508);
    // Message one ends at byte 507 and message two starts at 508. The packets cover bytes 0 to
    // 255, 256 to 511 and 512 to 1015, so none holds both the F0 and the F7 of a message, and
    // nothing gets through.
    EXPECT_TRUE (throughResetEncoder (twoMessages, { 256, 256, 504 }).empty());
}

TEST (AlsaSysexOutput, EveryPacketSizeArrivesByteExact)
{
    const auto stream = makeSysexStream (4096, 508);

    // No tail is left out here, so the packets must add up to the whole stream at every size.
    for (unsigned int packetSize = 32; packetSize <= 256; ++packetSize)
    {
        const auto packets = cut (stream.size(), packetSize);
        EXPECT_EQ (throughPacketEvents (stream, packets), stream) << packetSize;
        EXPECT_LT (throughResetEncoder (stream, packets).size(), stream.size()) << packetSize;
    }
}

TEST (AlsaSysexOutput, CompleteMessagesGoOutAsTheirEvents)
{
    struct Case { const char* name; Bytes message; snd_seq_event_type_t type; size_t numEvents; };

    // Bytes that do not form a complete message, such as data without a status or a note on
    // without its velocity, are expected unchanged in a SysEx event. An empty message gives no
    // event at all.
    const Case cases[] {
        { "Identity Request", { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }, SND_SEQ_EVENT_SYSEX, 1 },
        { "a long SysEx", makeSysexStream (600, 600), SND_SEQ_EVENT_SYSEX, 1 },
        { "note on", { 0x90, 0x3C, 0x64 }, SND_SEQ_EVENT_NOTEON, 1 },
        { "program change", { 0xC2, 0x05 }, SND_SEQ_EVENT_PGMCHANGE, 1 },
        { "clock", { 0xF8 }, SND_SEQ_EVENT_CLOCK, 1 },
        { "data without status", { 0x3C, 0x64 }, SND_SEQ_EVENT_SYSEX, 1 },
        { "an unfinished note on", { 0x90, 0x3C }, SND_SEQ_EVENT_SYSEX, 1 },
        { "nothing", {}, SND_SEQ_EVENT_NONE, 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto events = AlsaSysexOutput::buildMessageEvents (c.message.data(), c.message.size());
        // A wrong count ends the test here, so the cases after it are not run; the trace names the
        // one that failed.
        ASSERT_EQ (events.size(), c.numEvents);

        Receiver receiver;

        for (auto& e : events)
        {
            EXPECT_EQ (e.type, c.type);
            receiver.receive (e);
        }

        EXPECT_EQ (receiver.bytes, c.message);
    }
}

TEST (AlsaSysexOutput, MalformedDestinationsOpenNothing)
{
    // The list covers missing, non-numeric, negative and surplus parts.
    for (auto identifier : { "", "abc", "12", "-3", "12-", "a-b", "1-2-3" })
        EXPECT_EQ (AlsaSysexOutput::open (identifier, "Device", "Test"), nullptr) << identifier;
}

#endif
