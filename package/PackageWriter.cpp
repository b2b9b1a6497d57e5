/*
 * Makes zip archives in memory and joins them to an executable. writeArchive does the central
 * work: buildPackage gives it a manifest and the firmware members with base 0, appendPackages
 * gives it whole packages with the executable's size as base, so that the recorded positions hold
 * in the joined file. Each member becomes an Entry that is filled once and written twice, in front
 * of its data and again in the directory. Errors come back as a juce::Result, and the executable
 * is replaced only as the last step.
 */
#include "package/PackageWriter.h"

#include <juce_cryptography/juce_cryptography.h>

namespace PackageWriter
{

namespace
{
    // Written low byte first, so this one appears in the file as 50 4b 03 04, "PK" and two
    // numbers.
    constexpr juce::uint32 localHeaderSignature = 0x04034b50;
    constexpr juce::uint32 directoryHeaderSignature = 0x02014b50;
    constexpr juce::uint32 endRecordSignature = 0x06054b50;
    // A DOS date keeps the day in bits 0 to 4, the month in bits 5 to 8 and the years since 1980
    // above them: (1 << 5) | 1 = 33 is month 1, day 1, year 0.
    constexpr juce::uint16 dosDate1980 = (1 << 5) | 1;          // 1 January 1980, 00:00:00
    constexpr juce::uint16 utf8NameFlag = 1 << 11;
    // The high byte 3 says Unix, which makes readers take file modes from the upper half of the
    // external attributes; the low byte 20 is zip version 2.0.
    constexpr juce::uint16 madeByUnix = (3 << 8) | 20;
    constexpr juce::uint32 regularFileMode = 0100644u << 16;

    juce::uint32 crc32 (const juce::MemoryBlock& data)
    {
        // Built on the first call and kept; C++ makes the initialisation of a static local safe
        // between threads.
        static const auto table = []
        {
            std::array<juce::uint32, 256> t {};

            for (juce::uint32 i = 0; i < 256; ++i)
            {
                auto c = i;

                for (int k = 0; k < 8; ++k)
                    c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;

                t[i] = c;
            }

            return t;
        }();

        // Starts with all bits set and is inverted at the end. Empty data therefore gives 0, and
        // the text "123456789" gives 0xcbf43926.
        juce::uint32 crc = 0xffffffffu;

        for (size_t i = 0; i < data.getSize(); ++i)
            crc = table[(crc ^ (juce::uint8) data[i]) & 0xff] ^ (crc >> 8);

        return crc ^ 0xffffffffu;
    }

    juce::MemoryBlock deflate (const juce::MemoryBlock& data)
    {
        // The inner scope matters: leaving it destroys the compressor first, which writes out what
        // it still holds, and then the stream, which trims result to its real length. Returned
        // earlier, the block would be incomplete.
        juce::MemoryBlock result;
        {
            juce::MemoryOutputStream out (result, false);
            // Raw means no zlib header or trailer, as a zip member needs.
            juce::GZIPCompressorOutputStream compressor (out, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
            compressor.write (data.getData(), data.getSize());
        }
        return result;
    }

    /** The fields that the local header and the directory entry share, from "version needed" on. */
    struct Entry
    {
        // The name is kept as UTF-8 bytes, because the length field counts bytes and not
        // characters. stored is the data as it goes into the file, while crc and size describe it
        // before compression; offset is where the local header starts.
        juce::MemoryBlock name, stored;
        juce::uint16 method = 0, flags = 0;
        juce::uint32 crc = 0, size = 0, offset = 0;

        void writeCommonFields (juce::MemoryOutputStream& out) const
        {
            // Deflate needs version 2.0 of the format, a stored member only 1.0.
            out.writeShort ((short) (method == 8 ? 20 : 10));
            out.writeShort ((short) flags);
            out.writeShort ((short) method);
            out.writeShort (0);
            out.writeShort ((short) dosDate1980);
            out.writeInt ((int) crc);
            out.writeInt ((int) (juce::uint32) stored.getSize());
            out.writeInt ((int) size);
            out.writeShort ((short) name.getSize());
            out.writeShort (0);     // no extra field
        }
    };

    bool isAscii (const juce::MemoryBlock& bytes)
    {
        for (size_t i = 0; i < bytes.getSize(); ++i)
            if ((juce::uint8) bytes[i] >= 0x80)
                return false;

        return true;
    }
}

juce::Result writeArchive (const std::vector<Member>& members, juce::int64 base, juce::MemoryBlock& archive)
{
    // The largest value a 32-bit size or position field can hold; larger ones would need ZIP64.
    constexpr juce::int64 limit = 0xffffffffLL;

    if (members.size() > 0xffff)
        return juce::Result::fail (juce::translate ("More than 65535 members"));

    juce::MemoryOutputStream out (archive, false);
    std::vector<Entry> entries;

    for (const auto& member : members)
    {
        Entry entry;
        entry.name.append (member.name.toRawUTF8(), member.name.getNumBytesAsUTF8());

        if (entry.name.getSize() > 0xffff || member.data.getSize() > (size_t) limit)
            return juce::Result::fail (juce::translate ("Member too large: %1").replace ("%1", member.name));

        entry.flags = isAscii (entry.name) ? 0 : utf8NameFlag;
        entry.method = member.deflated ? 8 : 0;
        // An empty member is left empty: MemoryBlock's copy assignment would pass memcpy a null pointer.
        if (member.deflated)
            entry.stored = deflate (member.data);
        else if (! member.data.isEmpty())
            entry.stored = member.data;
        entry.crc = crc32 (member.data);
        entry.size = (juce::uint32) member.data.getSize();

        // With base 1000, a first member with a 5-byte name and 10 stored bytes takes 30 + 5 + 10
        // = 45 bytes, so it is recorded at 1000 and the next at 1045.
        const auto offset = base + (juce::int64) out.getPosition();

        // The stored size needs its own check, as deflate can make incompressible data slightly
        // longer.
        if (offset > limit || entry.stored.getSize() > (size_t) limit)
            return juce::Result::fail (juce::translate ("Archive too large for a zip archive without ZIP64"));

        entry.offset = (juce::uint32) offset;

        out.writeInt ((int) localHeaderSignature);
        entry.writeCommonFields (out);
        out.write (entry.name.getData(), entry.name.getSize());
        out.write (entry.stored.getData(), entry.stored.getSize());

        entries.push_back (std::move (entry));
    }

    const auto directoryStart = base + (juce::int64) out.getPosition();

    for (const auto& entry : entries)
    {
        out.writeInt ((int) directoryHeaderSignature);
        out.writeShort ((short) madeByUnix);
        entry.writeCommonFields (out);
        out.writeShort (0);     // comment length
        out.writeShort (0);     // disk number
        out.writeShort (0);     // internal attributes
        out.writeInt ((int) regularFileMode);
        out.writeInt ((int) entry.offset);
        out.write (entry.name.getData(), entry.name.getSize());
    }

    const auto directoryEnd = base + (juce::int64) out.getPosition();

    // Checking the end is enough for the start and the size of the directory too, since neither
    // can be larger.
    if (directoryEnd > limit)
        return juce::Result::fail (juce::translate ("Archive too large for a zip archive without ZIP64"));

    // The record is 22 bytes long without a comment, the length that endsWithArchive steps back
    // from the end of a file.
    out.writeInt ((int) endRecordSignature);
    out.writeShort (0);
    out.writeShort (0);
    out.writeShort ((short) entries.size());
    out.writeShort ((short) entries.size());
    out.writeInt ((int) (juce::uint32) (directoryEnd - directoryStart));
    out.writeInt ((int) (juce::uint32) directoryStart);
    out.writeShort (0);     // no comment: the end record is the last thing written
    return juce::Result::ok();
}

juce::String makeManifest (const std::vector<Member>& members)
{
    juce::String manifest;

    for (const auto& member : members)
        manifest << juce::SHA256 (member.data).toHexString() << " *" << member.name << "\n";

    return manifest;
}

juce::Result buildPackage (const juce::String& manifestName, const std::vector<Member>& firmwareMembers,
                           juce::MemoryBlock& package)
{
    std::vector<Member> members;
    const auto manifest = makeManifest (firmwareMembers);
    // The manifest goes first, and its digests cover the firmware members but not the manifest
    // itself.
    members.push_back ({ manifestName, juce::MemoryBlock (manifest.toRawUTF8(), manifest.getNumBytesAsUTF8()), false });

    for (const auto& member : firmwareMembers)
        members.push_back ({ member.name, member.data, false });

    return writeArchive (members, 0, package);
}

bool endsWithArchive (const juce::File& file)
{
    juce::FileInputStream in (file);
    // The length is tested before the seek, so a file under 22 bytes is never given a negative
    // position. readInt is little-endian, like the writeInt that wrote the signature.
    return ! in.failedToOpen() && in.getTotalLength() >= 22 && in.setPosition (in.getTotalLength() - 22)
            && (juce::uint32) in.readInt() == endRecordSignature;
}

juce::Result appendPackages (const juce::File& executable, const juce::Array<juce::File>& packages)
{
    juce::MemoryBlock program;

    if (! executable.existsAsFile() || ! executable.loadFileAsData (program))
        return juce::Result::fail (juce::translate ("Cannot read %1").replace ("%1", executable.getFullPathName()));

    if (endsWithArchive (executable))
        return juce::Result::fail (juce::translate ("%1 already ends with an archive").replace ("%1", executable.getFullPathName()));

    std::vector<Member> members;

    for (const auto& package : packages)
    {
        // Deflated here because buildPackage stores its members uncompressed.
        Member member { package.getFileName(), {}, true };

        if (! package.existsAsFile() || ! package.loadFileAsData (member.data))
            return juce::Result::fail (juce::translate ("Cannot read %1").replace ("%1", package.getFullPathName()));

        members.push_back (std::move (member));
    }

    juce::MemoryBlock archive;
    auto result = writeArchive (members, (juce::int64) program.getSize(), archive);

    if (result.failed())
        return result;

    // Written beside the program and moved over it, so a failure leaves the program as it was.
    juce::TemporaryFile temporary (executable);
    {
        // The scope closes the file before it is moved, which Windows requires. On an early return
        // the stream is likewise closed before temporary deletes its file.
        juce::FileOutputStream out (temporary.getFile());

        if (out.failedToOpen()
             || ! out.write (program.getData(), program.getSize())
             || ! out.write (archive.getData(), archive.getSize()))
            return juce::Result::fail (juce::translate ("Cannot write %1").replace ("%1", temporary.getFile().getFullPathName()));

        // Buffered bytes may fail only when they are flushed, so the status is read after this.
        out.flush();

        if (out.getStatus().failed())
            return out.getStatus();
    }

    // Windows runs a program by its name and has no execute permission to set (JUCE says false).
    const bool runnable = juce::File::getSeparatorChar() == '\\' || temporary.getFile().setExecutePermission (true);

    // A new file has no execute permission on Unix, so that is set before the move; if it cannot
    // be set, the old executable stays.
    if (! runnable || ! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail (juce::translate ("Cannot replace %1").replace ("%1", executable.getFullPathName()));

    return juce::Result::ok();
}

} // namespace PackageWriter
