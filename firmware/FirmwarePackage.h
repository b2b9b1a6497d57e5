#pragma once

#include "VerifiedPackage.h"
#include "log/TranslatableText.h"

#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

/*
    Limits and helpers of package reading that are not part of the updater's own
    interface. A package is read from untrusted places (the desktop, anything beside
    the program), so nothing it records is believed before it is checked against
    these limits: a lying archive costs a bounded amount of memory and time.

    Every function may be called on any thread, with a stream that no other thread uses
    meanwhile; ApplicationFile alone belongs to the message thread.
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

    /** The index of the first entry of the stream's central directory whose name is not
        valid UTF-8, as juce::ZipFile will list the entries; -1 when every name is valid or
        the directory cannot be read (hasReadableDirectory). juce::ZipFile hands each name
        to juce::String as UTF-8, which asserts on broken bytes: look here first. */
    int firstUnreadableName (juce::InputStream& stream);

    /** True when the entry's name is valid UTF-8. juce::ZipFile keeps a name's bytes as the
        archive stores them, and juce::String steps over a broken sequence by its lead byte,
        past the end of the name: nothing but this may look at a name that fails it. */
    bool hasReadableName (const juce::ZipFile::ZipEntry& entry);

    /** What verifying one package found: its version, or the reason it is refused, and its
        firmware members as far as they were read. */
    struct Verification
    {
        struct Member
        {
            juce::String name;
            juce::int64 size = 0;
            juce::String sha256;    // empty when the member could not be read whole
        };

        int version = -1;           // the package version; -1 when refused
        TranslatableText refusal;   // why it is refused; empty when accepted
        juce::String manifestName;  // empty when the package has no manifest
        std::vector<Member> members;

        /** Returns true when the package passed every check (no refusal). */
        bool isAccepted() const noexcept    { return refusal.isEmpty(); }
    };

    /** Verifies a package read from a stream, without taking the stream over. Every check a
        package must pass is made here, whatever it is read from. */
    Verification verify (juce::InputStream& stream);

    /** Reads a package whole into memory, verifies the bytes read and keeps the firmware
        members' bytes as they were hashed. The package is returned, to be held and later sent,
        only when it is accepted: what was verified is what is sent, whatever happens to the file
        meanwhile, and its members are never unzipped again. The verification, with the reason
        of a refusal, is filled in either way. A file must be a regular file, and no package may
        be larger than maxPackageBytes. */
    std::shared_ptr<const VerifiedPackage> readVerified (const juce::File& file, Verification& verification);
    std::shared_ptr<const VerifiedPackage> readVerified (juce::InputStream& stream, Verification& verification);

    /** Verifies a package file, read whole as the updater reads it; no member's bytes are kept. */
    Verification verify (const juce::File& file);

    /** The file whose appended zip archive is searched for packages: the running program's
        own file, or the one a test names with ScopedOverride. Message thread only. */
    struct ApplicationFile
    {
        /** Returns the file named by the innermost ScopedOverride alive, else the running
            program's: on Linux its executable, elsewhere the application (a bundle on macOS). */
        static juce::File get();

        /** Names another application file for as long as it lives. */
        struct ScopedOverride
        {
            /** Makes get() return this file until the override is destroyed. */
            explicit ScopedOverride (const juce::File& file);

            /** Gives back the file named before; overrides end in the reverse order of their making. */
            ~ScopedOverride();

        private:
            std::unique_ptr<juce::File> previous;

            JUCE_DECLARE_NON_COPYABLE (ScopedOverride)
        };
    };
}
