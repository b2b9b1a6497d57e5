#pragma once

// Synthetic firmware packages for the update roads: a zip archive with a SHA-256 manifest
// and SysEx-shaped members made up by the tests, written into a folder under the test HOME.
#include "support/SyntheticSysex.h"
#include <juce_cryptography/juce_cryptography.h>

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
        juce::String manifest;
        juce::ZipFile::Builder builder;

        for (auto& m : members)
        {
            manifest << juce::SHA256 (m.bytes.data(), m.bytes.size()).toHexString() << " *" << m.name << "\n";
            builder.addEntry (new juce::MemoryInputStream (m.bytes.data(), m.bytes.size(), true), 0, m.name, {});
        }

        builder.addEntry (new juce::MemoryInputStream (manifest.toRawUTF8(), manifest.getNumBytesAsUTF8(), true),
                          0, stem + "-" + version + ".sha", {});

        folder.createDirectory();
        auto file = folder.getChildFile (stem + "-" + version + ".mfw");
        file.deleteFile();

        juce::FileOutputStream out (file);
        builder.writeToStream (out, nullptr);
        return file;
    }

    /** A member of this size: back-to-back SysEx messages, different for every seed. */
    static Member member (const juce::String& name, size_t size, int seed)
    {
        auto bytes = makeSysexStream (size, 200 + (size_t) seed);
        return { name, bytes };
    }
};
