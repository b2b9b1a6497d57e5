#pragma once

// Synthetic firmware packages for the update roads: SysEx-shaped members made up by the
// tests, packed with the package tool's writer into a folder under the test HOME.
#include "SyntheticSysex.h"
#include "TestPackages.h"
#include "emulator/EmulatedDevice.h"

/** The names the update-road tests share. */
namespace Road
{
    using Model = EmulatedDevice::Model;
    using Boot = EmulatedDevice::Boot;
    using Version = EmulatedDevice::Version;
    using StreamKind = EmulatedDevice::StreamKind;

    /** The version of the package a road installs. */
    const juce::String selectedVersion ("1.3.2");
}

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

        return TestPackages::writePackage (folder, stem, version, firmware);
    }

    /** A member of this size: back-to-back SysEx messages, different for every seed. */
    static Member member (const juce::String& name, size_t size, int seed)
    {
        auto bytes = makeSysexStream (size, 200 + (size_t) seed);
        return { name, bytes };
    }
};
