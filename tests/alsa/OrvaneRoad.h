#pragma once

// An Orvane 44 CV update road through the emulated sequencer: the package members of the
// selected version, the device set up to take them, and the check of what it took.
#include "support/RoadPackages.h"
#include "emulator/EmulatedDevice.h"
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

    /** Version 1.0.9 installed, the selected one after the update, each stream's length known. */
    inline void prepare (EmulatedDevice& device, const std::vector<RoadPackage::Member>& members)
    {
        EmulatedDevice::Timing timing;
        timing.restartMs = 4000;   // longer than the longest inquiry, so that a poll sees the device away
        timing.eraseMs = 300;
        // Each stream ends at its known length. A pause ends one too soon when this shared
        // machine stalls the sender for longer than it (seen: over 300 ms at a load of 13).
        timing.streamPauseMs = 3000;
        device.setTiming (timing);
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
