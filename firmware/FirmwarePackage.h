#pragma once

#include <juce_core/juce_core.h>

/*
    Limits and helpers of package reading that are not part of the updater's own
    interface. A package is read from untrusted places (the desktop, anything beside
    the program), so nothing it records is believed before it is checked against
    these limits: a lying archive costs a bounded amount of memory and time.
*/
namespace FirmwarePackage
{
    /** The most bytes one package may ask to have read: the recorded sizes of its manifest
        and firmware members together, and a package held in the application archive. Real
        packages are a few megabytes; a zip bomb claims or inflates to far more. */
    constexpr juce::int64 maxPackageBytes = 64 * 1024 * 1024;

    /** The largest manifest that is read: it is held in memory as text. */
    constexpr juce::int64 maxManifestBytes = 1024 * 1024;

    /** The largest central directory (with what follows it) that is read into memory. */
    constexpr juce::int64 maxDirectoryBytes = 4 * 1024 * 1024;

    /** True when the stream ends with a zip end record whose central directory juce::ZipFile
        can read within maxDirectoryBytes. Reads only the stream's last 64 KiB. */
    bool hasReadableDirectory (juce::InputStream& stream);

    /** True when the entry's name is valid UTF-8. juce::ZipFile keeps a name's bytes as the
        archive stores them, and juce::String steps over a broken sequence by its lead byte,
        past the end of the name: nothing but this may look at a name that fails it. */
    bool hasReadableName (const juce::ZipFile::ZipEntry& entry);

    /** A package's bytes read whole into memory, from a regular file or any stream, and
        kept there: what is verified is what is later sent, whatever happens to the file
        meanwhile. Null when it cannot be read whole, is larger than maxPackageBytes, or
        (a file) is not a regular file or has no readable zip directory. */
    std::unique_ptr<juce::MemoryInputStream> readWhole (const juce::File& file);
    std::unique_ptr<juce::MemoryInputStream> readWhole (juce::InputStream& stream);

    /** The file whose appended zip archive is searched for packages: the running program's
        own file, or the one a test names with ScopedOverride. Message thread only. */
    struct ApplicationFile
    {
        static juce::File get();

        /** Names another application file for as long as it lives. */
        struct ScopedOverride
        {
            explicit ScopedOverride (const juce::File& file);
            ~ScopedOverride();

        private:
            std::unique_ptr<juce::File> previous;

            JUCE_DECLARE_NON_COPYABLE (ScopedOverride)
        };
    };
}
