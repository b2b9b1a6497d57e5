#pragma once

// Synthetic firmware packages for the update roads: SysEx-shaped members made up by the
// tests, packed with the package tool's writer into a folder under the test HOME.
#include "support/SyntheticSysex.h"
#include "support/TestPackages.h"

struct RoadPackage
{
    struct Member
    {
        juce::String name;
        std::vector<juce::uint8> bytes;
    };

    /** Writes <folder>/<stem>-<version>.mfw holding the manifest <stem>-<version>.sha and the members. */
    static juce::File write (const juce::File& folder, const juce::String& stem, const juce::String& version,
                             const std::vector<Member>& members)
    {
        std::vector<PackageWriter::Member> firmware;

        for (auto& m : members)
            firmware.push_back ({ m.name, juce::MemoryBlock (m.bytes.data(), m.bytes.size()) });

        juce::MemoryBlock package;
        const auto result = PackageWriter::buildPackage (stem + "-" + version + ".sha", firmware, package);
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();

        return TestPackages::writeFile (folder.getChildFile (stem + "-" + version + ".mfw"), package);
    }

    /** A member of this size: back-to-back SysEx messages, different for every seed. */
    static Member member (const juce::String& name, size_t size, int seed)
    {
        auto bytes = makeSysexStream (size, 200 + (size_t) seed);
        return { name, bytes };
    }
};
