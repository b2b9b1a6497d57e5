#pragma once

#include <juce_core/juce_core.h>

/**
    Writes firmware packages and the archive appended to the program: the vendor's side of
    the package format, used by the package tool and by the tests to make synthetic packages.

    Archives are plain PKZIP (no encryption, no ZIP64, no comment) with fixed timestamps, so
    the same inputs give the same bytes.
*/
namespace PackageWriter
{
    struct Member
    {
        juce::String name;
        juce::MemoryBlock data;
        bool deflated = false;
    };

    /** A zip archive of the members in order, whose recorded positions count from base: the
        position its first byte will have in the file it ends up in. Nothing follows the end
        record. Fails on more than 65535 members or sizes beyond 4 GiB. */
    juce::Result writeArchive (const std::vector<Member>& members, juce::int64 base, juce::MemoryBlock& archive);

    /** One "digest *name" line per member, with a line feed, as sha256sum --binary writes them. */
    juce::String makeManifest (const std::vector<Member>& members);

    /** A package: the manifest manifestName listing the firmware members, then the members,
        all stored. */
    juce::Result buildPackage (const juce::String& manifestName, const std::vector<Member>& firmwareMembers,
                               juce::MemoryBlock& package);

    /** True when the file ends with a zip archive's end record (no comment): a program that
        already carries an archive. False for a file that cannot be read. */
    bool endsWithArchive (const juce::File& file);

    /** Appends an archive of the packages (deflated, named by their file names) to the
        executable, in place; its positions count from the executable's first byte. Refuses an
        executable that already ends with an archive. */
    juce::Result appendPackages (const juce::File& executable, const juce::Array<juce::File>& packages);
}
