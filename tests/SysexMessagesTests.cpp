// The SysEx messages byte for byte, the tests and decoding of the replies, and the version numbers.
#include <gtest/gtest.h>
#include "midi/SysexMessages.h"
#include "midi/MIDIPortsSelector.h"
#include "midi/MidiDataConcatenator.h"

namespace
{
    using Ints = std::vector<int>;
    using Kind = SysexMessages::Kind;
    using R = MIDIPortsSelector::Result;

    // Widens the bytes to int, so that they compare directly with the int tables below and a
    // failed comparison prints them as numbers.
    Ints bytesOf (const juce::MidiMessage& m)
    {
        return Ints (m.getRawData(), m.getRawData() + m.getRawDataSize());
    }

    /** A message as an input may hand it on: a SysEx, whole or cut short, or a short message. */
    juce::MidiMessage messageOf (const Ints& bytes)
    {
        // Each int is narrowed to its low eight bits here. The tables stay int because a braced
        // list of bytes could not take the int parameters of identityReply without a narrowing
        // error.
        const std::vector<juce::uint8> raw (bytes.begin(), bytes.end());
        return juce::MidiMessage (raw.data(), (int) raw.size());
    }

    /** The messages that the system's MIDI input makes of these bytes from a device. */
    std::vector<juce::MidiMessage> messagesFrom (const Ints& bytes)
    {
        // The parser takes its callback as a template parameter, so this needs no base class, only
        // these two method names with matching arguments.
        struct Collector
        {
            void handleIncomingMidiMessage (void*, const juce::MidiMessage& m) { messages.push_back (m); }
            // A SysEx still open when the bytes run out arrives here and is dropped, so the
            // returned list holds complete messages only.
            void handlePartialSysexMessage (void*, const juce::uint8*, int, double) {}
            std::vector<juce::MidiMessage> messages;
        } collector;

        const std::vector<juce::uint8> raw (bytes.begin(), bytes.end());
        // The 256 is the parser's initial buffer size, well above the 39 bytes of the longest
        // random run pushed below.
        juce::MidiDataConcatenator parser (256);
        // The cast gives the template a pointer type to deduce; a bare nullptr has none.
        parser.pushMidiData (raw.data(), (int) raw.size(), 0.0, static_cast<void*> (nullptr), collector);
        return collector.messages;
    }

    // The first argument is taken by value and extended, so neither list of the caller changes and
    // calls can be nested.
    Ints concat (Ints a, const Ints& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    // An Identity Reply of manufacturer 04 from family 00 ff, member m7 m8, revision r9..r12.
    Ints identityReply (int family, int m7, int m8, int r9, int r10, int r11, int r12)
    {
        // Counted from the byte after F0, the family is at index 6, m7 and m8 at 7 and 8, and r9
        // to r12 at 9 to 12. The size checks further down rely on these positions, in which F0
        // does not count.
        return { 0xf0, 0x7e, 0x7f, 0x06, 0x02, 0x04, 0x00, family, m7, m8, r9, r10, r11, r12, 0xf7 };
    }
}

//==============================================================================
struct BuiltMessage
{
    // All rows share one expectation in a loop, so this text is what tells which row failed.
    const char* name;
    juce::MidiMessage message;
    // The whole message with its F0 and F7, as the raw data holds them.
    Ints expected;
};

TEST (SysexMessages, EveryOutgoingMessageIsBuiltByteForByte)
{
    const Ints twelveZeros (12, 0);

    // The device ID goes out as one data byte, its low seven bits: 0x01c8 loses its high byte, and
    // 0xc8 without its top bit is 0x48. The panel-state inquiry and the update-state command share
    // the byte 0x31 and differ in what follows: twelve zeros for the inquiry, a single zero for
    // the command.
    const std::vector<BuiltMessage> cases {
        { "identity request",           SysexMessages::identityRequest(),              { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 } },
        { "alternative inquiry",        SysexMessages::alternativeInquiry(),           { 0xf0, 0x04, 0x0c, 0x16, 0x01, 0xf7 } },
        { "panel state 000C",           SysexMessages::panelStateInquiry (0x000c),     concat (concat ({ 0xf0, 0x04, 0x0c, 0x31 }, twelveZeros), { 0xf7 }) },
        { "panel state 000B",           SysexMessages::panelStateInquiry (0x000b),     concat (concat ({ 0xf0, 0x04, 0x0b, 0x31 }, twelveZeros), { 0xf7 }) },
        { "panel state low seven bits", SysexMessages::panelStateInquiry (0x01c8),     concat (concat ({ 0xf0, 0x04, 0x48, 0x31 }, twelveZeros), { 0xf7 }) },
        { "erase 000C",                 SysexMessages::eraseCommand (0x000c),          { 0xf0, 0x04, 0x0c, 0x11, 0xf7 } },
        { "erase 0008",                 SysexMessages::eraseCommand (0x0008),          { 0xf0, 0x04, 0x08, 0x11, 0xf7 } },
        { "panel update state 000C",    SysexMessages::panelUpdateStateCommand (0x000c), { 0xf0, 0x04, 0x0c, 0x31, 0x00, 0xf7 } },
        { "panel update state 000B",    SysexMessages::panelUpdateStateCommand (0x000b), { 0xf0, 0x04, 0x0b, 0x31, 0x00, 0xf7 } },
    };

    for (auto& c : cases)
        EXPECT_EQ (bytesOf (c.message), c.expected) << c.name;

    // F0, three header bytes, twelve zeros and F7 make 17. The number is written out here,
    // independent of the concat calls that build the expected rows.
    EXPECT_EQ (SysexMessages::panelStateInquiry (0x000c).getRawDataSize(), 17);
}

//==============================================================================
struct IncomingCase
{
    const char* name;
    // The ID handed to classify, not one read from the bytes. The same bytes can give another kind
    // under another ID: family 0f is a bootloader identity for 0008 and nothing for 000C.
    unsigned short deviceID;
    Ints bytes;
    Kind kind;
    // A present but blank text is a third case, distinct from nothing: the reply was decoded and
    // came from a bootloader, which has no firmware version to show.
    std::optional<juce::String> version;   // nothing: version and flag unchanged
    // Compared only in rows that expect a version, so its false in the other rows is a filler.
    bool bootloader;
};

TEST (SysexMessages, IncomingMessagesAreTestedInOrderAndDecodedPerDevice)
{
    // For 000C and 000B, r10 to r12 are the version and a non-zero r9 adds the p suffix: 05 01 03
    // 02 gives 1.3.2p5. The old form is known by 3f, in r12 for 000C and in r11 for 000B, and the
    // other of the two bytes is then the last number. For 0008, r9 and r10 are the low and high
    // seven bits of one number whose last two digits are split off: 0x2c + 1 x 128 = 172 gives
    // 1.7.2, and 127 + 127 x 128 = 16383 gives 163.8.3.
    const std::vector<IncomingCase> cases {
        // 000C
        { "000C release",                 0x000c, identityReply (0x0c, 0, 0, 0x00, 0x01, 0x03, 0x02), Kind::identityReply, juce::String ("1.3.2"), false },
        { "000C pre-release",             0x000c, identityReply (0x0c, 0, 0, 0x05, 0x01, 0x03, 0x02), Kind::identityReply, juce::String ("1.3.2p5"), false },
        { "000C old 1.0.x form",          0x000c, identityReply (0x0c, 0, 0, 0x00, 0x00, 0x07, 0x3f), Kind::identityReply, juce::String ("1.0.7"), false },
        { "000C marker in 11 is not old", 0x000c, identityReply (0x0c, 0, 0, 0x00, 0x00, 0x3f, 0x07), Kind::identityReply, juce::String ("0.63.7"), false },
        { "000C unknown member",          0x000c, identityReply (0x0c, 0, 1, 0x00, 0x01, 0x03, 0x02), Kind::identityReply, std::nullopt, false },
        { "000C channel 00",              0x000c, { 0xf0, 0x7e, 0x00, 0x06, 0x02, 0x04, 0x00, 0x0c, 0, 0, 0, 1, 3, 2, 0xf7 }, Kind::none, std::nullopt, false },
        { "000C reply of 000B",           0x000c, identityReply (0x0b, 0, 0, 0x00, 0x01, 0x03, 0x02), Kind::none, std::nullopt, false },
        { "000C other manufacturer",      0x000c, { 0xf0, 0x7e, 0x7f, 0x06, 0x02, 0x41, 0x00, 0x0c, 0, 0, 0, 1, 3, 2, 0xf7 }, Kind::none, std::nullopt, false },
        { "000C high byte differs",       0x000c, { 0xf0, 0x7e, 0x7f, 0x06, 0x02, 0x04, 0x01, 0x0c, 0, 0, 0, 1, 3, 2, 0xf7 }, Kind::none, std::nullopt, false },
        // 000B
        { "000B release",                 0x000b, identityReply (0x0b, 0, 0, 0x00, 0x02, 0x01, 0x00), Kind::identityReply, juce::String ("2.1.0"), false },
        { "000B pre-release",             0x000b, identityReply (0x0b, 0, 0, 0x03, 0x02, 0x01, 0x00), Kind::identityReply, juce::String ("2.1.0p3"), false },
        { "000B old 1.0.x form",          0x000b, identityReply (0x0b, 0, 0, 0x00, 0x00, 0x3f, 0x09), Kind::identityReply, juce::String ("1.0.9"), false },
        { "000B bootloader member",       0x000b, identityReply (0x0b, 0, 1, 0x12, 0x34, 0x56, 0x78), Kind::identityReply, juce::String(), true },
        { "000B bootloader revision",     0x000b, identityReply (0x0b, 0, 0, 0x00, 0x00, 0x64, 0x00), Kind::identityReply, juce::String(), true },
        { "000B member 02 00",            0x000b, identityReply (0x0b, 2, 0, 0x00, 0x01, 0x00, 0x00), Kind::identityReply, std::nullopt, false },
        // 0008
        { "0008 14-bit version",          0x0008, identityReply (0x08, 0, 0, 0x2c, 0x01, 0x00, 0x00), Kind::identityReply, juce::String ("1.7.2"), false },
        { "0008 largest version",         0x0008, identityReply (0x08, 0, 0, 0x7f, 0x7f, 0x00, 0x00), Kind::identityReply, juce::String ("163.8.3"), false },
        { "0008 unknown member",          0x0008, identityReply (0x08, 1, 0, 0x2c, 0x01, 0x00, 0x00), Kind::identityReply, std::nullopt, false },
        { "0008 bootloader identity",     0x0008, identityReply (0x0f, 0, 0, 0x00, 0x00, 0x00, 0x00), Kind::bootloaderIdentity, std::nullopt, false },
        { "000C ignores byte 6 = 0F",     0x000c, identityReply (0x0f, 0, 0, 0x00, 0x00, 0x00, 0x00), Kind::none, std::nullopt, false },
        // other device IDs are answered but never decoded
        { "other device ID",              0x0010, identityReply (0x10, 0, 0, 0x00, 0x01, 0x03, 0x02), Kind::identityReply, std::nullopt, false },
        // alternative and panel-state replies, whatever the device ID
        { "alternative reply",            0x000c, { 0xf0, 0x04, 0x0c, 0x16, 0xf7 }, Kind::alternativeReply, std::nullopt, false },
        { "alternative reply for 0008",   0x0008, { 0xf0, 0x04, 0x0c, 0x16, 0x01, 0x02, 0xf7 }, Kind::alternativeReply, std::nullopt, false },
        { "alternative needs 0C",         0x000b, { 0xf0, 0x04, 0x0b, 0x16, 0xf7 }, Kind::none, std::nullopt, false },
        { "panel-state reply",            0x000b, { 0xf0, 0x04, 0x0c, 0x31, 0x01, 0x02, 0xf7 }, Kind::panelStateReply, std::nullopt, false },
        { "panel-state without code",     0x000c, { 0xf0, 0x04, 0x0c, 0x31, 0x01, 0xf7 }, Kind::none, std::nullopt, false },
        { "panel-state inquiry echo",     0x000c, { 0xf0, 0x04, 0x0c, 0x31, 0x00, 0x00, 0xf7 }, Kind::none, std::nullopt, false },
        // not SysEx, or our own request echoed back
        { "note on",                      0x000c, { 0x90, 0x40, 0x7f }, Kind::none, std::nullopt, false },
        { "identity request",             0x000c, { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 }, Kind::none, std::nullopt, false },
    };

    for (auto& c : cases)
    {
        const SysexMessages::Body body (messageOf (c.bytes));
        EXPECT_EQ (SysexMessages::classify (body, c.deviceID), c.kind) << c.name;

        // Decoding is tried only on identity replies, the kind it is meant for, so the version
        // column of the other rows is not looked at.
        if (c.kind != Kind::identityReply)
            continue;

        const auto identity = SysexMessages::decodeIdentityReply (body, c.deviceID);
        // Fatal, unlike the checks around it: the version is dereferenced below, which is
        // undefined when the row expects nothing. A mismatch therefore ends the test and skips the
        // remaining rows.
        ASSERT_EQ (identity.has_value(), c.version.has_value()) << c.name;

        if (identity)
        {
            EXPECT_EQ (identity->firmwareVersion, *c.version) << c.name;
            EXPECT_EQ (identity->bootloader, c.bootloader) << c.name;
        }
    }
}

TEST (SysexMessages, PanelStateCodesMapToStates)
{
    // Codes 00 and 04 share one state. A code outside 00 to 05 must give no state at all rather
    // than a default one; 06 is the first such code and 7f the largest value a data byte can have.
    const std::map<int, std::optional<R>> expected {
        { 0x00, R::panelNoUpdate },          { 0x01, R::panelErased },
        { 0x02, R::panelFirmwareSending },   { 0x03, R::panelFirmwareSucceeded },
        { 0x04, R::panelNoUpdate },          { 0x05, R::panelUpdateFailed },
        { 0x06, std::nullopt },              { 0x7f, std::nullopt },
    };

    for (auto& [code, state] : expected)
    {
        // The code follows the 01, at index 4 when counted from the byte after F0.
        const SysexMessages::Body body (messageOf ({ 0xf0, 0x04, 0x0c, 0x31, 0x01, code, 0xf7 }));
        // Both sides are compared as optionals, so an unknown code passes only if the decoding
        // returns nothing.
        EXPECT_EQ (SysexMessages::decodePanelState (body), state) << "code " << code;
    }
}

//==============================================================================
// Every prefix of every valid reply, with and without its F7, and garbage of every
// length: each is classified from the bytes it holds, and nothing reads past them.
TEST (SysexMessages, ShortAndGarbageMessagesAreSafe)
{
    // Each reply is paired with the ID under which it is recognised, since classify depends on
    // both. 0008 appears twice, for its normal reply and for its bootloader's.
    const std::vector<std::pair<unsigned short, Ints>> replies {
        { 0x000c, identityReply (0x0c, 0, 0, 0x00, 0x01, 0x03, 0x02) },
        { 0x000b, identityReply (0x0b, 0, 0, 0x00, 0x00, 0x64, 0x00) },
        { 0x0008, identityReply (0x08, 0, 0, 0x2c, 0x01, 0x00, 0x00) },
        { 0x0008, identityReply (0x0f, 0, 0, 0x00, 0x00, 0x00, 0x00) },
        { 0x000c, { 0xf0, 0x04, 0x0c, 0x31, 0x01, 0x03, 0xf7 } },
    };

    for (auto& [id, reply] : replies)
    {
        // A message needs at least one byte, so the prefixes start at F0 alone. The last one lacks
        // just the F7, so its closed form is the complete reply.
        for (size_t length = 1; length < reply.size(); ++length)
        {
            const Ints prefix (reply.begin(), reply.begin() + (long) length);

            for (bool closed : { false, true })
            {
                const auto bytes = closed ? concat (prefix, { 0xf7 }) : prefix;
                const SysexMessages::Body body (messageOf (bytes));
                const auto kind = SysexMessages::classify (body, id);

                // F0 must not count, nor the F7 added above. A prefix of 8 bytes, closed to 9, may
                // leave at most 7 in the body.
                EXPECT_LE (body.size(), std::max (0, (int) length - 1));
                // Reading one past the end gives -1, which no byte can equal, so a comparison with
                // an expected byte fails on a missing one without a length check of its own.
                EXPECT_EQ (body[body.size()], -1);

                if (kind == Kind::identityReply)
                {
                    // The family is at index 6, so fewer than seven bytes cannot identify the
                    // sender.
                    EXPECT_GE (body.size(), 7);
                    const auto identity = SysexMessages::decodeIdentityReply (body, id);

                    // A reply too short for its decoding leaves the version alone.
                    if (body.size() < 11)
                    {
                        // The shortest version, that of 0008, ends with r10 at index 10 and so
                        // needs 11 bytes. A bootloader result is exempt, because the member bytes
                        // at 7 and 8 come before the revision.
                        EXPECT_FALSE (identity.has_value() && ! identity->bootloader) << "length " << length;
                    }
                }

                if (kind == Kind::panelStateReply)
                {
                    // The state code is at index 4, so a reply accepted with fewer than five bytes
                    // would have no code to decode.
                    EXPECT_GE (body.size(), 5);
                }
            }
        }
    }

    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    juce::Random random (44);

    // Length 0 is included: it yields a lone F0 in even rounds and an empty input to the parser in
    // odd ones.
    for (int length = 0; length < 40; ++length)
    {
        for (int round = 0; round < 50; ++round)
        {
            Ints bytes;

            for (int i = 0; i < length; ++i)
                bytes.push_back (random.nextInt (256));

            // A SysEx of any bytes, or any bytes read as the system's input reads them.
            std::vector<juce::MidiMessage> messages;

            // The two routes give different garbage. Built directly, the message keeps stray
            // status bytes and an early F7 inside it; through the parser, the same kind of bytes
            // may become several messages or none.
            if (round % 2 == 0)
            {
                bytes.insert (bytes.begin(), 0xf0);
                messages.push_back (messageOf (bytes));
            }
            else
            {
                messages = messagesFrom (bytes);
            }

            for (auto& message : messages)
            {
                const SysexMessages::Body body (message);

                // The casts let the list deduce unsigned short. 0xffff stands beside the three IDs
                // that have decodings, to cover an ID without one.
                for (unsigned short id : { (unsigned short) 0x0008, (unsigned short) 0x000b, (unsigned short) 0x000c, (unsigned short) 0xffff })
                {
                    const auto kind = SysexMessages::classify (body, id);

                    if (kind == Kind::identityReply)
                    {
                        // The result is dropped, as random bytes have no expected version. The
                        // test is that the call returns; a stray read would show as a crash or in
                        // a memory checker.
                        SysexMessages::decodeIdentityReply (body, id);
                    }
                    else if (kind == Kind::panelStateReply)
                    {
                        SysexMessages::decodePanelState (body);
                    }
                }
            }
        }
    }
}

//==============================================================================
TEST (VersionNumbers, TextToNumber)
{
    // The number is major x 1000000 + minor x 10000 + patch x 100 + suffix, and 99 stands for no
    // suffix: 1.3.2p5 is 1030205 and 1.3.2 is 1030299. A release thus sorts above its own
    // pre-releases. An empty token counts as 0, which is why the trailing point in 1.2.3. gives 00
    // instead of 99. With five tokens the suffix is ignored and 99 is used again.
    const std::vector<std::pair<const char*, int>> cases {
        { "1.1.0p0",   1010000 },
        { "1.1.0",     1010099 },
        { "1.3.2",     1030299 },
        { "1.3.2p5",   1030205 },
        { "1.2",       1020099 },
        { "2",         2000099 },
        { "1.2.3.4",   1020304 },
        { "1.2.3p4p5", 1020399 },
        { "1..3",      1000399 },     // two separators in a row: an empty token
        { "1.2.3.",    1020300 },     // a trailing separator ends a fourth, empty token
        { " 1. -2.3",  1 * 1000000 - 2 * 10000 + 300 + 99 },
        { "1.2x.3y",   1020399 },     // only the leading digits count
        { "1.2.3P4",   1020399 },     // only a lower-case p separates
        { "Unknown",   99 },
        { "",          99 },
    };

    for (auto& [text, number] : cases)
        EXPECT_EQ (MIDIPortsSelector::stringVersionToInt (text), number) << "\"" << text << "\"";
}

TEST (VersionNumbers, NumberToText)
{
    const std::vector<std::pair<int, const char*>> cases {
        { 1010000, "1.1.0p0" },
        { 1010099, "1.1.0" },
        { 1020304, "1.2.3p4" },
        { 1020399, "1.2.3" },
        { 163080399, "163.8.3" },
        { 0,       "0.0.0p0" },
        { 99,      "0.0.0" },
    };

    for (auto& [number, text] : cases)
        EXPECT_EQ (MIDIPortsSelector::intVersionToString (number), text) << number;
}

TEST (VersionNumbers, VersionTextsReadBackUnchangedAndSortAsVersions)
{
    // The list must stay in ascending order. 1.10.0 is 1100099 and follows 1.3.2 at 1030299, where
    // a comparison of the texts would swap them. p98 is the highest suffix that still reads back,
    // because 99 means a release.
    const juce::StringArray ordered { "0.9.9", "1.0.0p0", "1.0.0p1", "1.0.0", "1.0.7", "1.1.0p0",
                                      "1.1.0", "1.3.2p5", "1.3.2", "1.10.0", "2.0.0p98", "2.0.0", "12.34.56" };

    for (int i = 0; i < ordered.size(); ++i)
    {
        const int number = MIDIPortsSelector::stringVersionToInt (ordered[i]);
        EXPECT_EQ (MIDIPortsSelector::intVersionToString (number), ordered[i]);

        if (i > 0)
        {
            // Comparing neighbours is enough to prove the order of the whole list, and the strict
            // comparison also rules out two versions sharing one number.
            EXPECT_LT (MIDIPortsSelector::stringVersionToInt (ordered[i - 1]), number) << ordered[i].toStdString();
        }
    }
}

TEST (MIDIPortsSelectorResults, NamesInTheDefinitions)
{
    // The texts are compared exactly, case and spaces included, so an enumerator can be renamed
    // freely but a changed text fails here.
    const std::map<R, const char*> names {
        { R::noResult, "" },                            { R::noDevice, "no device" },
        { R::deviceDetected, "device detected" },       { R::bootloaderDetected, "bootloader detected" },
        { R::panelModeDetected, "panel mode detected" }, { R::panelNoUpdate, "panel no update" },
        { R::panelErased, "panel erased" },             { R::panelFirmwareSending, "panel firmware sending" },
        { R::panelFirmwareSucceeded, "panel firmware succeeded" },
        { R::panelUpdateFailed, "panel update failed" },
    };

    for (auto& [result, name] : names)
        EXPECT_EQ (MIDIPortsSelector::resultToString (result), name) << (int) result;
}
