#pragma once

/**
    A stand-in for the CoreMIDI functions that the macOS output calls, for the Linux tests: a
    few destinations by unique ID, and a record of every list that MIDISend was given, packet by
    packet, as it would reach the endpoint. Packet lists are built and read as Apple documents
    them (each packet after the first starts 4-byte aligned, as on ARM Macs), and
    MIDIPacketListAdd refuses a packet its list has no room for.

    All of it sits behind one lock: the output sends on a sender's thread while a test looks.
*/
#include "midi/native/CoreMidiDeclarations_mac.h"
#include <juce_core/juce_core.h>
#include <vector>

namespace FakeCoreMidi
{
    using Bytes = std::vector<juce::uint8>;

    /** What one MIDISend carried: its list's packets, in order. */
    struct Send
    {
        MIDIEndpointRef destination = 0;
        std::vector<Bytes> packets;
        std::vector<MIDITimeStamp> timeStamps;   // each packet's
    };

    /** What happens to a destination once this many sends have reached it. */
    struct Fault
    {
        enum class Kind { none, sendRefused, offline, gone };

        Kind kind = Kind::none;
        size_t afterSends = 0;
    };

    /** Forgets the destinations, ports, sends and faults of the test before; the clients stay,
        as the output keeps its client for the process. Test thread. */
    void reset();

    /** Adds a destination (or, with isSource, a source) with this unique ID and returns its ref. */
    MIDIEndpointRef addEndpoint (MIDIUniqueID uniqueId, bool isSource = false);

    /** Sets what happens after some sends (one fault for all destinations). */
    void setFault (Fault fault);

    /** Every MIDISend that was taken, in order. */
    std::vector<Send> getSends();

    /** The bytes that reached this destination, in order. */
    Bytes getBytesAt (MIDIEndpointRef destination);

    /** MIDISend calls refused, the ports open now, the clients ever made, the CoreFoundation
        strings not released yet, and the names of the ports made since reset(). */
    int getRefusedSends();
    int getOpenPorts();
    int getClientsMade();
    int getLiveStrings();
    juce::StringArray getPortNames();
}
