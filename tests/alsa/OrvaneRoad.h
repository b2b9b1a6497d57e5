#pragma once

// An Orvane 44 CV update road through the emulated sequencer: the package members of the
// selected version, the device set up to take them, and the check of what it took.
#include "support/RoadPackages.h"
#include "emulator/EmulatedDevice.h"
#include <gtest/gtest.h>

namespace OrvaneRoad
{
    const juce::String selectedVersion ("1.3.2");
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
        timing.streamPauseMs = 300;
        device.setTiming (timing);
        device.setVersion (EmulatedDevice::Version::release (1, 0, 9));
        device.setVersionAfterUpdate (EmulatedDevice::Version::parse (selectedVersion));

        using StreamKind = EmulatedDevice::StreamKind;
        const StreamKind kinds[] { StreamKind::dsp, StreamKind::panelErase, StreamKind::panelFirmware };

        for (size_t i = 0; i < 3; ++i)
            device.setExpectedStreamLength (kinds[i], members[i].bytes.size() - (size_t) tail);
    }

    /** Every member reached the device byte for byte, less the tail. */
    inline void expectDelivered (const EmulatedDevice& device, const std::vector<RoadPackage::Member>& members)
    {
        const auto streams = device.getStreams();
        ASSERT_EQ (streams.size(), members.size());

        for (size_t i = 0; i < members.size(); ++i)
        {
            const auto& sent = members[i].bytes;
            EXPECT_TRUE (streams[i].bytes == std::vector<juce::uint8> (sent.begin(), sent.end() - tail)) << members[i].name;
            EXPECT_TRUE (streams[i].complete) << members[i].name;
        }
    }
}
