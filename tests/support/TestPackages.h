#pragma once

// Synthetic firmware packages for tests: bytes shaped like SysEx streams, never real firmware,
// packed with the package tool's own writer. (The Info-ZIP path, InfoZip.h, checks that writer.)
#include "package/PackageWriter.h"
#include "SyntheticSysex.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace TestPackages
{
    /** size bytes of SysEx-like data, one message: F0, 7-bit bytes drawn from seed, F7. */
    inline juce::MemoryBlock syntheticFirmware (size_t size, int seed)
    {
        return makeSysexBlock (size, juce::jmax ((size_t) 1, size), seed);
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

    /** Writes <folder>/<stem>-<version>.mfw holding the manifest <stem>-<version>.sha and the members. */
    inline juce::File writePackage (const juce::File& folder, const juce::String& stem, const juce::String& version,
                                    const std::vector<PackageWriter::Member>& members)
    {
        juce::MemoryBlock package;
        const auto result = PackageWriter::buildPackage (stem + "-" + version + ".sha", members, package);
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();

        return writeFile (folder.getChildFile (stem + "-" + version + ".mfw"), package);
    }
}
