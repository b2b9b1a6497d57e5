/*
 * Builds zip packages in memory, each paired with the version or the refusal a verifier is
 * expected to give. Small helpers turn names and text into members and manifest lines, and archive
 * packs them in the order given. verifyCases varies what the members and the manifest say, while
 * badInputCases damages the bytes of a finished archive by cutting it or patching its zip records.
 * refusedCases joins the refusals of both tables into one list. The patching helpers work on fixed
 * offsets of the zip format, so they depend on the plain layout that archive writes.
 */
#pragma once

// Packages that verification accepts or refuses, each refusal with its reason: shared by the
// package tests and the terminal program's check-package tests.
#include "TestPackages.h"

#include <juce_cryptography/juce_cryptography.h>
#include <gtest/gtest.h>
#include <cstring>
#include <functional>

namespace PackageCases
{
    using Member = PackageWriter::Member;
    using Members = std::vector<Member>;

    // The length is the count of UTF-8 bytes without the terminating null, so an empty text gives
    // an empty member and no stray zero byte ends up in a manifest.
    inline juce::MemoryBlock bytesOf (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    inline Member textMember (const juce::String& name, const juce::String& text)
    {
        return { name, bytesOf (text) };
    }

    // The hash of the name goes in with the size, so a member's content depends on what it is
    // called and not on the order in which the cases are built.
    inline Member firmware (const juce::String& name, size_t size = 700)
    {
        return { name, TestPackages::syntheticFirmware (size, name.hashCode()) };
    }

    // The result is 64 hex digits in lower case without spaces, the form sha256sum writes. The
    // case with a digest in upper case relies on this to differ from the others.
    inline juce::String digestOf (const Member& member)
    {
        return juce::SHA256 (member.data).toHexString();
    }

    /** The sha256sum --binary line for a member. */
    inline juce::String line (const Member& member)
    {
        return digestOf (member) + " *" + member.name + "\n";
    }

    // Keeps the members' order, which several cases depend on. A failed write is reported by
    // EXPECT_TRUE without leaving the function, so the caller still gets a block back and goes on
    // with it.
    inline juce::MemoryBlock archive (const Members& members)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (PackageWriter::writeArchive (members, 0, bytes).wasOk());
        return bytes;
    }

    //==============================================================================
    struct VerifyCase
    {
        const char* what;
        // A function and not a ready list, so that a case costs nothing until it is called: the
        // one with 60000 members is built only by a test that wants it.
        std::function<Members()> members;
        // The version expected from the manifest's name, with two decimal digits each for the
        // second and third parts and then 99: 1.3.2 gives 1030299 and 1.2.0 gives 1020099. It is
        // -1 in the cases that are refused.
        int version;
        const char* reason;     // the refusal; empty for a package that is accepted
    };

    /** Thousands of members, every one listed only at the end of a manifest of a megabyte
        whose text repeats the name everywhere else: each member's entry must be found
        without going through the whole manifest again. */
    inline Members manyMembersAfterALongManifest()
    {
        // All the copies share one name and no data, so a single manifest line fits every one of
        // them. 200000 repeats of the 5-byte name make 1,000,000 bytes before that line. The 60000
        // copies and the manifest stay below 65535, the largest member count a zip end record can
        // hold without Zip64.
        const Member empty { "a.syx", {} };
        Members members { textMember ("orvane44-1.0.0.sha", juce::String::repeatedString (empty.name, 200000) + "\n" + line (empty)) };
        members.insert (members.end(), 60000, empty);
        return members;
    }

    // The name ab.syx ends in b.syx on purpose: a plain text search for b.syx also hits the line
    // of ab.syx, which the cases below use. Renaming one of these members would empty those cases
    // of their meaning.
    inline const auto a = firmware ("a.syx");
    inline const auto b = firmware ("b.syx");
    inline const auto ab = firmware ("ab.syx");
    inline const juce::String manifestName = "orvane44-1.3.2.sha";

    inline std::vector<VerifyCase> verifyCases()
    {
        // A manifest entry is 64 digits, two separator characters and the name, so a name starts
        // 66 characters into its line. In the line of ab.syx the text b.syx starts at 67, and
        // therefore must not count as an entry for b.syx. The lambdas capture nothing, as the
        // members they use are namespace variables; those that alter a member first take a copy.
        return {
            { "members listed in archive order",
              [] { return Members { textMember (manifestName, line (a) + line (b)), a, b }; }, 1030299, "" },
            { "members listed in another order",
              [] { return Members { a, b, textMember (manifestName, line (b) + line (a)) }; }, 1030299, "" },
            { "a line for a name that is not a member",
              [] { return Members { textMember (manifestName, line (a) + line (ab) + line (b)), a, b }; }, 1030299, "" },
            { "a member missing from the manifest",
              [] { return Members { textMember (manifestName, line (a)), a, b }; }, -1, "firmware member 'b.syx' is not listed in the manifest" },
            { "a digest in upper case",
              [] { return Members { textMember (manifestName, digestOf (a).toUpperCase() + " *" + a.name + "\n"), a }; }, 1030299, "" },
            { "b.syx listed after ab.syx",
              [] { return Members { textMember (manifestName, line (ab) + line (b)), ab, b }; }, 1030299, "" },
            { "b.syx only inside the line of ab.syx",
              [] { return Members { textMember (manifestName, line (ab)), ab, b }; }, -1, "firmware member 'b.syx' is not listed in the manifest" },
            { "b.syx mentioned before its own line",
              [] { return Members { textMember (manifestName, "see b.syx\n" + line (b)), b }; }, 1030299, "" },
            { "more text after the name on its line",
              [] { return Members { textMember (manifestName, line (b).replace ("\n", ".old\n")), b }; }, -1, "firmware member 'b.syx' is not listed in the manifest" },
            { "carriage return and line feed",
              [] { return Members { textMember (manifestName, (line (a) + line (b)).replace ("\n", "\r\n")), a, b }; }, 1030299, "" },
            { "no line feed after the last line",
              [] { return Members { textMember (manifestName, line (a) + line (b).trimEnd()), a, b }; }, 1030299, "" },
            { "separator characters are not checked",
              [] { return Members { textMember (manifestName, digestOf (a) + "XX" + a.name), a }; }, 1030299, "" },
            { "a wrong digest",
              [] { return Members { textMember (manifestName, line (a).replace (a.name, b.name)), a, b }; }, -1, "firmware member 'a.syx' is not listed in the manifest" },
            { "a line too short for a digest",
              [] { return Members { textMember (manifestName, "abc *a.syx\n"), a }; }, -1, "firmware member 'a.syx' is not listed in the manifest" },
            { "no firmware member, a well-named manifest",
              [] { return Members { textMember ("orvane44-1.2.0.sha", "") }; }, 1020099, "" },
            { "no manifest",
              [] { return Members { a }; }, -1, "no manifest (.sha member)" },
            { "an empty archive",
              [] { return Members {}; }, -1, "the archive holds no members" },
            { "a manifest name without a version",
              [] { return Members { textMember ("firmware.sha", line (a)), a }; }, -1, "the manifest's name 'firmware.sha' carries no version" },
            { "a later good manifest replaces an earlier one",
              [] { return Members { textMember ("orvane44-1.0.0.sha", ""), a, textMember ("orvane44-2.0.0.sha", line (a)) }; }, 2000099, "" },
            { "a later bad manifest replaces an earlier one",
              [] { return Members { textMember ("orvane44-2.0.0.sha", line (a)), a, textMember ("orvane44-1.0.0.sha", "") }; }, -1, "firmware member 'a.syx' is not listed in the manifest" },
            { "a member in a folder of the archive",
              [] { auto m = firmware ("fw/a.syx"); return Members { textMember (manifestName, line (m)), m }; }, 1030299, "" },
            { "other endings are ignored",
              [] { return Members { textMember (manifestName, line (a)), a, firmware ("A.SYX"), firmware ("notes.txt") }; }, 1030299, "" },
            { "deflated members",
              [] { auto m = a; m.deflated = true; return Members { { manifestName, bytesOf (line (a)), true }, m }; }, 1030299, "" },
            { "an empty firmware member",
              [] { Member e { "e.syx", {} }; return Members { textMember (manifestName, line (e)), e }; }, 1030299, "" },
            { "a member name holding a line feed, listed",
              [] { auto m = firmware ("x\ny.syx"); return Members { textMember (manifestName, line (m)), m }; }, 1030299, "" },
            { "a member name holding a line feed, listed with more after it",
              [] { auto m = firmware ("x\ny.syx"); return Members { textMember (manifestName, line (m).replace ("\n", ".old\n")), m }; }, -1, "firmware member 'x\ny.syx' is not listed in the manifest" },
            { "a member name holding a line feed, not at the start of an entry",
              [] { auto m = firmware ("x\ny.syx"); return Members { textMember (manifestName, "-" + line (m)), m }; }, -1, "firmware member 'x\ny.syx' is not listed in the manifest" },
            { "many members, each listed after a megabyte of their name",
              manyMembersAfterALongManifest, 1000099, "" },
            { "absurd member names, listed",
              [] { auto up = firmware ("../../up.syx"), abs = firmware ("/tmp/abs.syx"), longName = firmware (juce::String::repeatedString ("n", 10000) + ".syx");
                   // The names are only compared with the manifest here, so a path that climbs out
                   // of its folder, an absolute path and a name of 10004 bytes are all expected to
                   // pass once they are listed.
                   return Members { textMember (manifestName, line (up) + line (abs) + line (longName)), up, abs, longName }; }, 1030299, "" },
        };
    }

    //==============================================================================
    /** True when the bytes at this position of a zip are this name (compared as bytes: the
        archive holds any bytes there). */
    inline bool nameAt (const juce::MemoryBlock& zip, size_t position, const juce::String& name)
    {
        // The length is checked before the comparison, so a position near the end gives false and
        // no read past the block. Only the start is compared: a longer name beginning with this
        // one matches too, which is why patchDirectoryEntry also checks the recorded name length.
        const auto length = name.getNumBytesAsUTF8();
        return position + length <= zip.getSize()
                && std::memcmp (static_cast<const char*> (zip.getData()) + position, name.toRawUTF8(), length) == 0;
    }

    /** Overwrites a 32-bit field of the central directory entry of the named member. */
    inline void patchDirectoryEntry (juce::MemoryBlock& zip, const juce::String& name, int field, juce::uint32 value)
    {
        // The field is a byte offset from the start of the entry. The block is changed in place
        // and keeps its size, so pointers into it stay valid.
        auto* data = static_cast<char*> (zip.getData());

        // A directory entry has 46 fixed bytes followed by the name, with the name's length in the
        // 16 bits at offset 28. The bound keeps these fixed fields inside the block. Signature,
        // length and name must all agree, and the first entry that fits is the only one changed.
        for (size_t i = 0; i + 46 < zip.getSize(); ++i)
        {
            if (juce::ByteOrder::littleEndianInt (data + i) == 0x02014b50
                 && juce::ByteOrder::littleEndianShort (data + i + 28) == name.getNumBytesAsUTF8()
                 && nameAt (zip, i + 46, name))
            {
                // Zip numbers are little-endian on every machine. The copy goes through memcpy
                // because an entry can start at any address, aligned or not.
                juce::uint32 le = juce::ByteOrder::swapIfBigEndian (value);
                memcpy (data + i + (size_t) field, &le, 4);
                return;
            }
        }

        // FAIL contains a return, so this function has to stay void. The caller is not stopped and
        // goes on with the unpatched bytes, in a test already marked as failed.
        FAIL() << "no entry " << name;
    }

    // Counts from the end: the end record is 22 bytes long when the archive carries no comment, so
    // it starts at size minus 22. A block shorter than that must not be passed in.
    inline void patchEndRecord (juce::MemoryBlock& zip, int field, juce::uint32 value)
    {
        juce::uint32 le = juce::ByteOrder::swapIfBigEndian (value);
        memcpy (static_cast<char*> (zip.getData()) + zip.getSize() - 22 + field, &le, 4);
    }

    // The first three are offsets within a directory entry, for patchDirectoryEntry;
    // directoryOffsetField is one within the end record, for patchEndRecord. The two kinds must
    // not be mixed.
    inline constexpr int compressedSizeField = 20, uncompressedSizeField = 24, localHeaderField = 42;
    inline constexpr int directoryOffsetField = 16;

    // The manifest comes first and a.syx second. The bad inputs rely on that order: the refusal of
    // a broken name speaks of member 2.
    inline juce::MemoryBlock validPackage()   { return archive ({ textMember (manifestName, line (a)), a }); }

    // Takes the block by value, so the caller's package stays whole for the next case. Cutting 22
    // bytes removes exactly the end record; cutting one leaves it incomplete.
    inline juce::MemoryBlock truncated (juce::MemoryBlock bytes, size_t size)
    {
        bytes.setSize (size);
        return bytes;
    }

    /** A deflated member that inflates to 80 MiB of zeros, recorded with its true size (more
        than a package may ask to read) or as 700 bytes. */
    inline juce::MemoryBlock bombPackage (bool truthfulSize)
    {
        // One block of 1 MiB, zeroed by the second argument, is written 80 times, so the 80 MiB
        // never have to be in memory at once.
        juce::MemoryBlock zeros (1 << 20, true), deflated;
        {
            // The inner scope matters: the compressor is destroyed first and writes the end of its
            // stream, then the output stream trims the block to the bytes written. Before both are
            // gone, deflated is not ready for use. Raw window bits leave out the zlib header,
            // since a zip member holds bare deflate data.
            juce::MemoryOutputStream out (deflated, false);
            juce::GZIPCompressorOutputStream compressor (out, 1, juce::GZIPCompressorOutputStream::windowBitsRaw);

            for (int i = 0; i < 80; ++i)
                compressor.write (zeros.getData(), zeros.getSize());
        }

        // Swap a's stored bytes for the bomb: rebuild with a stored member of the deflated
        // bytes, then mark it deflated and give it the size the case asks for.
        auto bomb = archive ({ textMember (manifestName, line (a)), Member { "a.syx", deflated } });
        auto* data = static_cast<char*> (bomb.getData());

        // There is no early exit, because the method is recorded twice: at offset 8 of the local
        // header, whose name follows 30 fixed bytes, and at offset 10 of the directory entry,
        // whose name follows 46. Both must say deflated for the records to agree.
        for (size_t i = 0; i + 30 < bomb.getSize(); ++i)
        {
            const auto signature = juce::ByteOrder::littleEndianInt (data + i);

            if ((signature == 0x04034b50 && nameAt (bomb, i + 30, "a.syx"))
                 || (signature == 0x02014b50 && nameAt (bomb, i + 46, "a.syx")))
                data[i + (signature == 0x04034b50 ? 8 : 10)] = 8;   // method: deflated
        }

        // The truthful size is 80 times 1048576, or 83886080 bytes; 700 is the length of the real
        // a.syx, whose digest the manifest lists.
        patchDirectoryEntry (bomb, "a.syx", uncompressedSizeField, truthfulSize ? 80u << 20 : 700u);
        return bomb;
    }

    struct BadInput
    {
        const char* what;
        // Held as finished bytes, unlike the members of a VerifyCase, so calling badInputCases
        // builds every package at once, both bombs included.
        juce::MemoryBlock bytes;
        const char* reason;
    };

    /** Packages that are not archives or whose records lie: refused without a crash or a hang. */
    inline std::vector<BadInput> badInputCases()
    {
        const auto valid = validPackage();
        // Each change works on its own copy of the valid package, so a case shows one kind of
        // damage and no case sees another's.
        auto patched = [&valid] (auto change) { auto copy = valid; change (copy); return copy; };

        // For the size of 701, one more than a.syx has, both size fields change together: they
        // still agree, so the refusal comes from the digest. Setting only one of them, to 600,
        // gives the refusal for a member that cannot be read whole. The patch at offset 47 lands
        // inside the name, which starts at 46, and so replaces everything after its first letter.
        // In the last case the byte C3 opens a two-byte UTF-8 sequence that 28 cannot continue.
        return {
            { "empty",                      {}, "not a zip archive, or its directory cannot be read" },
            { "not a zip",                  TestPackages::syntheticFirmware (10000, 3), "not a zip archive, or its directory cannot be read" },
            { "only an end record",         archive ({}), "the archive holds no members" },
            { "cut in half",                truncated (valid, valid.getSize() / 2), "not a zip archive, or its directory cannot be read" },
            { "cut before the end record",  truncated (valid, valid.getSize() - 22), "not a zip archive, or its directory cannot be read" },
            { "one byte short",             truncated (valid, valid.getSize() - 1), "not a zip archive, or its directory cannot be read" },
            { "stored size beyond the file", patched ([] (auto& z) { patchDirectoryEntry (z, "a.syx", compressedSizeField, 0x7fffffff); }), "firmware member 'a.syx' cannot be read whole" },
            { "stored size too large",      patched ([] (auto& z) { patchDirectoryEntry (z, "a.syx", compressedSizeField, 701); patchDirectoryEntry (z, "a.syx", uncompressedSizeField, 701); }), "firmware member 'a.syx' does not match the digest the manifest lists" },
            { "recorded sizes disagree",    patched ([] (auto& z) { patchDirectoryEntry (z, "a.syx", uncompressedSizeField, 600); }), "firmware member 'a.syx' cannot be read whole" },
            { "member header outside",      patched ([] (auto& z) { patchDirectoryEntry (z, "a.syx", localHeaderField, 0xfffffff0); }), "firmware member 'a.syx' cannot be read whole" },
            { "directory outside the file", patched ([] (auto& z) { patchEndRecord (z, directoryOffsetField, 0xfffffff0); }), "not a zip archive, or its directory cannot be read" },
            { "directory at the start",     patched ([] (auto& z) { patchEndRecord (z, directoryOffsetField, 0); }), "no manifest (.sha member)" },
            // "a.sy" and a lone F8 byte: juce::ZipFile keeps the broken UTF-8 as it is.
            { "member name not UTF-8",      patched ([] (auto& z) { patchDirectoryEntry (z, "a.syx", 47, 0xf879732e); }), "the name of member 2 is not valid UTF-8" },
            { "zip bomb, lying size",       bombPackage (false), "firmware member 'a.syx' cannot be read whole" },
            { "zip bomb, truthful size",    bombPackage (true), "firmware member 'a.syx' cannot be read whole" },
            { "manifest not UTF-8",         archive ({ Member { manifestName, juce::MemoryBlock ("\xc3\x28\n", 3) }, a }), "manifest 'orvane44-1.3.2.sha' is not text" },
        };
    }

    /** Every package the verifier refuses, with the English reason it gives: the verification
        cases that name one, then the bad inputs. */
    inline std::vector<std::pair<juce::String, juce::MemoryBlock>> refusedCases()
    {
        // The reason is no unique key: several packages share the same one, which is why this is a
        // list of pairs and not a map.
        std::vector<std::pair<juce::String, juce::MemoryBlock>> refused;

        // The reason is tested before the members are built, so the accepted cases, the one with
        // 60000 members among them, cost nothing here.
        for (const auto& c : verifyCases())
            if (juce::String (c.reason).isNotEmpty())
                refused.emplace_back (c.reason, archive (c.members()));

        for (const auto& c : badInputCases())
            refused.emplace_back (c.reason, c.bytes);

        return refused;
    }
}
