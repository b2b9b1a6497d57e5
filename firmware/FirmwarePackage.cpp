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
}

bool hasReadableDirectory (juce::InputStream& stream)
{
    const auto total = stream.getTotalLength();

    if (total < endRecordSize)
        return false;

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
        return false;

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
        return false;

    const auto directoryOffset = (juce::int64) readLittleEndian32 (tail + record + 16);
    const auto recordPosition = tailStart + record;

    // ZipFile may step 4 bytes back from the recorded offset, and reads up to the end.
    return directoryOffset <= recordPosition
        && total - juce::jmax ((juce::int64) 0, directoryOffset - 4) <= maxDirectoryBytes;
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
