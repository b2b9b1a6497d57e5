#pragma once

#include <juce_core/juce_core.h>
#include <vector>

/**
    A firmware package as its verification accepted it: its version and its firmware members,
    each with the bytes whose digest matched the manifest. It is made once, where the package
    is read and verified (FirmwarePackage::readVerified), and never changes after: the
    collection, the firmware send and the front ends share that one copy of the bytes through a
    std::shared_ptr<const VerifiedPackage>, and nothing reads the archive again.

    Every call may be made on any thread: the package is immutable.
*/
class VerifiedPackage
{
public:
    /** One firmware (.syx) member. */
    struct Member
    {
        juce::String name;          // as the archive's directory names it
        juce::MemoryBlock bytes;    // whole and uncompressed, as they were hashed
        juce::String sha256;        // their SHA-256 digest in hexadecimal

        /** Returns the member's size in bytes. */
        juce::int64 getSize() const noexcept    { return (juce::int64) bytes.getSize(); }
    };

    /** Takes over the members of an accepted package of this version (the number of its
        manifest's name, such as 1030299 for 1.3.2). */
    VerifiedPackage (int version, std::vector<Member> members);

    /** Returns the package's version number. */
    int getVersion() const noexcept                          { return version; }

    /** Returns the firmware members in the archive's order. */
    const std::vector<Member>& getMembers() const noexcept    { return members; }

    /** Returns the first member of this exact name (compared with regard to case), or null
        when the package has none. */
    const Member* findMember (const juce::String& name) const;

private:
    const int version;
    const std::vector<Member> members;

    JUCE_DECLARE_NON_COPYABLE (VerifiedPackage)
};
