#pragma once

// The Orvane 44 CV update road that the update-road tests, the fault matrix and the tests
// through the emulated sequencer share: the package members of the selected version, the
// device set up to take them, the definitions, and the check of what the device took.
#include "support/RoadPackages.h"
#include "emulator/EmulatedDevice.h"
#include "BinaryData.h"
#include <gtest/gtest.h>

namespace OrvaneRoad
{
    using Road::selectedVersion;
    constexpr int tail = 2;   // the bytes of each member the updater leaves unsent

    /** fw2 (DSP), fw3 (panel erase) and fw4 (panel) of the selected version. */
    inline std::vector<RoadPackage::Member> makeMembers (std::array<size_t, 3> sizes = { 3000, 1016, 4000 })
    {
        std::vector<RoadPackage::Member> members;

        for (int i = 0; i < 3; ++i)
            members.push_back (RoadPackage::member ("orvane44-fw" + juce::String (i + 2) + "-" + selectedVersion + ".syx",
                                                    sizes[(size_t) i], i));

        return members;
    }

    /** The device's pace on the road. A stream that is cut short ends after streamPauseMs
        of silence; one of known length ends at its length. */
    inline EmulatedDevice::Timing timing (int streamPauseMs)
    {
        EmulatedDevice::Timing t;
        t.restartMs = 4000;   // longer than the longest inquiry (1 s + 2.5 s), so that a poll sees the device away
        t.eraseMs = 300;
        t.streamPauseMs = streamPauseMs;
        return t;
    }

    /** The built-in definitions, with every state's time-out of this many seconds. */
    inline juce::String definitions (int timeoutSeconds = 45)
    {
        return juce::String::fromUTF8 (BinaryData::StateMachines_xml, BinaryData::StateMachines_xmlSize)
                   .replace ("timeout=\"45\"", "timeout=\"" + juce::String (timeoutSeconds) + "\"");
    }

    /** Version 1.0.9 installed, the selected one after the update, each stream's length known.
        The default pause is long: a pause ends a stream too soon when this shared machine
        stalls the sender for longer than it (seen: over 300 ms at a load of 13). */
    inline void prepare (EmulatedDevice& device, const std::vector<RoadPackage::Member>& members,
                         int streamPauseMs = 3000)
    {
        device.setTiming (timing (streamPauseMs));
        device.setVersion (EmulatedDevice::Version::release (1, 0, 9));
        device.setVersionAfterUpdate (EmulatedDevice::Version::parse (selectedVersion));

        using StreamKind = EmulatedDevice::StreamKind;
        const StreamKind kinds[] { StreamKind::dsp, StreamKind::panelErase, StreamKind::panelFirmware };

        for (size_t i = 0; i < 3; ++i)
            device.setExpectedStreamLength (kinds[i], members[i].bytes.size() - (size_t) tail);
    }

    /** Every member reached the device byte for byte, less the tail. Short messages the device
        took for no command in its mode (an inquiry its bootloader does not answer) count as
        ignored streams of their own and are left out; no firmware may be among them. */
    inline void expectDelivered (const EmulatedDevice& device, const std::vector<RoadPackage::Member>& members)
    {
        std::vector<EmulatedDevice::Stream> streams;
        juce::String seen;

        for (auto& s : device.getStreams())
        {
            seen << (int) s.kind << ":" << (int) s.bytes.size() << " ";

            if (s.kind != EmulatedDevice::StreamKind::ignored)
                streams.push_back (s);
            else
                EXPECT_LT (s.bytes.size(), 32u) << "firmware where the device takes none";
        }

        ASSERT_EQ (streams.size(), members.size()) << "streams (kind:bytes) " << seen;

        for (size_t i = 0; i < members.size(); ++i)
        {
            const auto& sent = members[i].bytes;
            EXPECT_TRUE (streams[i].bytes == std::vector<juce::uint8> (sent.begin(), sent.end() - tail)) << members[i].name;
            EXPECT_TRUE (streams[i].complete) << members[i].name;
        }
    }
}
