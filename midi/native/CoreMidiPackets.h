#pragma once

/**
    How a raw packet of the sender becomes CoreMIDI packet lists: the part of CoreMIDI's output
    that needs no system, compiled and tested everywhere.

    A MIDIPacket may hold a part of a SysEx message, the rest following in later packets, so
    the bytes go into the lists exactly as the sender cut them, none parsed, completed or kept
    back; nothing is carried from one raw packet to the next. A packet's length is 16 bits:
    the rare raw packet longer than that goes in one list per maxListBytes.
*/
#include "midi/native/CoreMidiDeclarations_mac.h"
#include <cstddef>
#include <optional>
#include <juce_core/juce_core.h>

namespace CoreMidiPackets
{
    /** The most bytes that one list (and its one packet) carries. */
    constexpr size_t maxListBytes = 0xffff;

    /** The size in bytes of a buffer that holds a packet list of one packet of numBytes
        (at most maxListBytes): the list's and the packet's headers and the bytes, never less
        than the declared MIDIPacketList, for which MIDIPacketListAdd may look for room. */
    size_t getListSize (size_t numBytes);

    /** Calls send (offset, length) for each list that a raw packet of numBytes goes out in, in
        order; stops and returns false as soon as a call returns false. Nothing for 0 bytes. */
    template <typename SendFunction>
    bool forEachList (size_t numBytes, SendFunction&& send)
    {
        for (size_t offset = 0; offset < numBytes; offset += maxListBytes)
            if (! send (offset, juce::jmin (maxListBytes, numBytes - offset)))
                return false;

        return true;
    }

    /** The unique ID of the endpoint that JUCE lists under this identifier: its own ID as a
        decimal number, or "<device ID> <endpoint ID>" where JUCE put the device's name before
        an endpoint's. Nothing for an identifier of another form: JUCE names an endpoint
        connected to external devices by their IDs, a list with commas that names no
        endpoint of the system. Any thread. */
    std::optional<MIDIUniqueID> parseUniqueId (const juce::String& identifier);
}
