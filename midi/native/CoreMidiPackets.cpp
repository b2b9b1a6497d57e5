/*
 * Works out the buffer size of a CoreMIDI packet list and reads a destination's unique ID out of
 * an identifier string.
 */
#include "midi/native/CoreMidiPackets.h"

size_t CoreMidiPackets::getListSize (size_t numBytes)
{
    jassert (numBytes <= maxListBytes);
    const auto needed = offsetof (MIDIPacketList, packet) + offsetof (MIDIPacket, data) + numBytes;
    // The headers take 14 bytes: 300 data bytes need 314, while 3 need 17 and get the full
    // 272-byte struct.
    return juce::jmax (needed, sizeof (MIDIPacketList));
}

std::optional<MIDIUniqueID> CoreMidiPackets::parseUniqueId (const juce::String& identifier)
{
    const auto tokens = juce::StringArray::fromTokens (identifier, " ", "");

    if (tokens.isEmpty() || tokens.size() > 2 || identifier.containsChar (','))
        return {};

    for (auto& token : tokens)
    {
        const auto digits = token.startsWithChar ('-') ? token.substring (1) : token;

        // Ten digits at most keeps the value well inside 64 bits for the range check below.
        if (digits.isEmpty() || digits.length() > 10 || ! digits.containsOnly ("0123456789"))
            return {};
    }

    // The last number counts: "12 -345" gives -345.
    const auto value = tokens[tokens.size() - 1].getLargeIntValue();

    if (value < std::numeric_limits<MIDIUniqueID>::min() || value > std::numeric_limits<MIDIUniqueID>::max())
        return {};

    return (MIDIUniqueID) value;
}
