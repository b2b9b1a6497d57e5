#include "FirmwarePackage.h"

#include <cstring>

namespace FirmwarePackage
{

namespace
{
    constexpr juce::uint32 endRecordSignature = 0x06054b50;
    constexpr int endRecordSize = 22;
    constexpr int maxCommentSize = 65535;

    juce::uint32 readLittleEndian32 (const juce::uint8* p) noexcept
    {
        return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
    }

    constexpr juce::uint32 directoryHeaderSignature = 0x02014b50;
    constexpr int directoryHeaderSize = 46;

    juce::uint16 readLittleEndian16 (const juce::uint8* p) noexcept
    {
        return (juce::uint16) (p[0] | (p[1] << 8));
    }

    /** Where juce::ZipFile will find the central directory and how many entries it will read. */
    struct Directory
    {
        juce::int64 offset = -1;
        int numEntries = 0;
    };

    Directory findDirectory (juce::InputStream& stream)
    {
        const auto total = stream.getTotalLength();

        if (total < endRecordSize)
            return {};

        // juce::ZipFile takes the last end-record signature of the stream and then reads
        // everything from the directory it names to the end of the stream into memory.
        // Find that same record here, in the tail where a well-formed one must lie (its
        // comment is at most 65535 bytes), rounded up to whole steps of ZipFile's walk so
        // that the walk below reaches the record of the longest comment too.
        constexpr int walkSteps = (endRecordSize + maxCommentSize + endRecordSize - 1) / endRecordSize;
        const auto tailSize = (int) juce::jmin (total, (juce::int64) walkSteps * endRecordSize);
        const auto tailStart = total - tailSize;
        juce::HeapBlock<juce::uint8> tail ((size_t) tailSize);

        if (! stream.setPosition (tailStart) || stream.read (tail, tailSize) != tailSize)
            return {};

        // The same walk as ZipFile's: 22-byte steps back from the end, each step looking at
        // the 4-byte values that start in it, lowest first. A record only found further back
        // than the tail is not accepted.
        int record = -1;
        juce::uint8 window[endRecordSize + 4] = {};

        for (auto pos = tailSize; record < 0 && pos > 0;)
        {
            pos = juce::jmax (0, pos - endRecordSize);
            memcpy (window + endRecordSize, window, 4);
            memcpy (window, tail + pos, endRecordSize);

            for (int i = 0; i < endRecordSize; ++i)
            {
                if (readLittleEndian32 (window + i) == endRecordSignature)
                {
                    record = pos + i;
                    break;
                }
            }
        }

        if (record < 0 || record + endRecordSize > tailSize)
            return {};

        auto directoryOffset = (juce::int64) readLittleEndian32 (tail + record + 16);
        const auto recordPosition = tailStart + record;

        // ZipFile may step 4 bytes back from the recorded offset, and reads up to the end.
        if (directoryOffset > recordPosition
             || total - juce::jmax ((juce::int64) 0, directoryOffset - 4) > maxDirectoryBytes)
            return {};

        // ZipFile's own correction for archives whose offset points just past the header's
        // signature (it reads the signature there, and 4 bytes before when it is not there).
        if (directoryOffset >= 4)
        {
            juce::uint8 signature[4] = {};

            if (stream.setPosition (directoryOffset) && stream.read (signature, 4) == 4
                 && readLittleEndian32 (signature) != directoryHeaderSignature
                 && stream.setPosition (directoryOffset - 4) && stream.read (signature, 4) == 4
                 && readLittleEndian32 (signature) == directoryHeaderSignature)
                directoryOffset -= 4;
        }

        return { directoryOffset, readLittleEndian16 (tail + record + 10) };
    }
}

bool hasReadableDirectory (juce::InputStream& stream)
{
    return findDirectory (stream).offset >= 0;
}

int firstUnreadableName (juce::InputStream& stream)
{
    const auto directory = findDirectory (stream);

    if (directory.offset < 0)
        return -1;

    // The same walk as ZipFile::init over the same bytes: the directory up to the end.
    const auto size = (size_t) (stream.getTotalLength() - directory.offset);
    juce::HeapBlock<juce::uint8> bytes (size);

    if (! stream.setPosition (directory.offset) || stream.read (bytes, (int) size) != (int) size)
        return -1;

    size_t pos = 0;

    for (int i = 0; i < directory.numEntries && pos + directoryHeaderSize <= size; ++i)
    {
        const auto* header = bytes + pos;
        const size_t nameLength = readLittleEndian16 (header + 28);

        if (pos + directoryHeaderSize + nameLength > size)
            break;

        if (! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (header + directoryHeaderSize), (int) nameLength))
            return i;

        pos += directoryHeaderSize + nameLength + readLittleEndian16 (header + 30) + readLittleEndian16 (header + 32);
    }

    return -1;
}

bool hasReadableName (const juce::ZipFile::ZipEntry& entry)
{
    const auto* name = entry.filename.toRawUTF8();
    return juce::CharPointer_UTF8::isValidString (name, (int) std::strlen (name));
}

//==============================================================================
static std::unique_ptr<juce::File>& applicationFileOverride()
{
    static std::unique_ptr<juce::File> file;
    return file;
}

juce::File ApplicationFile::get()
{
    if (auto& file = applicationFileOverride())
        return *file;

   #if JUCE_LINUX || JUCE_BSD
    // The executable itself, which carries the archive as the Windows build's does.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
   #else
    return juce::File::getSpecialLocation (juce::File::currentApplicationFile);
   #endif
}

ApplicationFile::ScopedOverride::ScopedOverride (const juce::File& file)
    : previous (std::move (applicationFileOverride()))
{
    applicationFileOverride() = std::make_unique<juce::File> (file);
}

ApplicationFile::ScopedOverride::~ScopedOverride()
{
    applicationFileOverride() = std::move (previous);
}

} // namespace FirmwarePackage
