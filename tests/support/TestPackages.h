#pragma once

// Synthetic firmware packages for tests: bytes shaped like SysEx streams, never real firmware.
#include "PackageWriter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace TestPackages
{
    /** size bytes of SysEx-like data: F0, 7-bit bytes drawn from seed, F7. */
    inline juce::MemoryBlock syntheticFirmware (size_t size, int seed)
    {
        juce::MemoryBlock data (size);
        juce::Random random (seed);

        for (size_t i = 0; i < size; ++i)
            data[i] = (char) (random.nextInt (0x80));

        if (size >= 2)
        {
            data[0] = (char) 0xf0;
            data[size - 1] = (char) 0xf7;
        }

        return data;
    }

    /** The members a built-in Orvane 44 CV machine sends, for a version text: fw2, fw3, fw4. */
    inline std::vector<PackageWriter::Member> orvaneMembers (const juce::String& version,
                                                             std::array<size_t, 3> sizes = { 3000, 1016, 5000 })
    {
        std::vector<PackageWriter::Member> members;

        for (int i = 0; i < 3; ++i)
            members.push_back ({ "orvane44-fw" + juce::String (i + 2) + "-" + version + ".syx",
                                 syntheticFirmware (sizes[(size_t) i], i + version.hashCode()) });

        return members;
    }

    /** A valid package of the given version, its manifest named orvane44-<version>.sha. */
    inline juce::MemoryBlock orvanePackage (const juce::String& version)
    {
        juce::MemoryBlock package;
        const auto result = PackageWriter::buildPackage ("orvane44-" + version + ".sha", orvaneMembers (version), package);
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        return package;
    }

    /** Writes bytes over the file's own, keeping the file itself: a stream open on it reads
        the new bytes, as when a package is rewritten in place. */
    inline bool overwriteInPlace (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        juce::FileOutputStream out (file);
        return out.openedOk() && out.setPosition (0) && out.truncate().wasOk()
                && out.write (bytes.getData(), bytes.getSize());
    }

    /** Writes bytes to a file, creating its folder. */
    inline juce::File writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }
}
