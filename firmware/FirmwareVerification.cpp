// Verifying a firmware package: every firmware member's SHA-256 digest must be the one
// its manifest entry lists. Reading is streaming and bounded: nothing is extracted, and a
// package that records or yields more than it should is refused, not read on.
#include "../engine/FirmwareUpdater.h"
#include "FirmwareFileNames.h"
#include "FirmwarePackage.h"
#include "RegularFile.h"

#include <juce_cryptography/juce_cryptography.h>

#include <string_view>

namespace
{
    /** A member's bytes, cut at the size the archive records for it. */
    class RecordedSizeStream : public juce::InputStream
    {
    public:
        RecordedSizeStream (std::unique_ptr<juce::InputStream> memberStream, juce::int64 recordedSize)
            : source (std::move (memberStream)), size (recordedSize)
        {
        }

        juce::int64 getTotalLength() override     { return size; }
        juce::int64 getPosition() override        { return position; }
        bool isExhausted() override               { return position >= size; }

        bool setPosition (juce::int64 newPosition) override
        {
            // Only ever read front to back; skipping ahead is reading.
            if (newPosition < position)
                return false;

            skipNextBytes (newPosition - position);
            return position == newPosition;
        }

        int read (void* destBuffer, int maxBytesToRead) override
        {
            const auto wanted = (int) juce::jmin ((juce::int64) maxBytesToRead, size - position);

            if (wanted <= 0)
                return 0;

            const auto got = source->read (destBuffer, wanted);

            if (got <= 0)
                return 0;

            position += got;
            return got;
        }

        /** True when exactly the recorded size was read and the member yields nothing beyond
            it: a member whose header lies about its size fails here. */
        bool readExactlyRecordedSize()
        {
            char extra;
            return position == size && source->read (&extra, 1) <= 0;
        }

    private:
        std::unique_ptr<juce::InputStream> source;
        const juce::int64 size;
        juce::int64 position = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordedSizeStream)
    };

    /** Reads the members of one package that verification needs, within one byte budget. */
    class PackageReader
    {
    public:
        explicit PackageReader (juce::ZipFile& zipFile) : zip (zipFile) {}

        /** The member's SHA-256 digest in hexadecimal, or empty when it cannot be read whole. */
        juce::String digest (int index)
        {
            auto member = open (index);

            if (member == nullptr)
                return {};

            juce::String hex;
            {
                // 64-byte reads from SHA256 come out of this buffer, not from the archive.
                juce::BufferedInputStream buffered (*member, 65536);
                hex = juce::SHA256 (buffered, -1).toHexString();
            }

            return member->readExactlyRecordedSize() ? hex : juce::String();
        }

        /** The member as text, or false when it cannot be read whole. */
        bool text (int index, juce::String& result)
        {
            const auto* entry = zip.getEntry (index);

            if (entry == nullptr || entry->uncompressedSize > FirmwarePackage::maxManifestBytes)
                return false;

            auto member = open (index);

            if (member == nullptr)
                return false;

            result = member->readEntireStreamAsString();
            return member->readExactlyRecordedSize();
        }

    private:
        std::unique_ptr<RecordedSizeStream> open (int index)
        {
            const auto* entry = zip.getEntry (index);

            if (entry == nullptr || entry->uncompressedSize > remainingBytes)
                return {};

            remainingBytes -= entry->uncompressedSize;
            std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (index));

            if (stream == nullptr)
                return {};

            return std::make_unique<RecordedSizeStream> (std::move (stream), entry->uncompressedSize);
        }

        juce::ZipFile& zip;
        juce::int64 remainingBytes = FirmwarePackage::maxPackageBytes;
    };

    /** The digests a manifest lists, by member name. A member's entry is the first place
        where its name starts exactly 66 characters (64 of digest, 2 of separator) after the
        start of a line and ends at a line end (a line feed, a carriage return and a line feed,
        or the end of the text). Whole entries keep "b.syx" from taking the digest listed for
        "ab.syx". The text is indexed once, so the cost of a package grows with the sum, not the
        product, of its member count and manifest size. */
    class ManifestEntries
    {
    public:
        explicit ManifestEntries (const juce::String& manifest)
        {
            for (auto p = manifest.getCharPointer(); ! p.isEmpty();)
                text.push_back ((char32_t) p.getAndAdvance());

            const std::u32string_view all (text);

            for (size_t lineStart = 0; lineStart <= all.size();)
            {
                const auto lineEnd = juce::jmin (all.find (U'\n', lineStart), all.size());

                if (lineEnd - lineStart >= nameOffset)
                {
                    const auto nameStart = lineStart + nameOffset;
                    nameStarts.push_back (nameStart);

                    // Earlier entries stay: emplace keeps the first of each name.
                    firstEntries.emplace (all.substr (nameStart, lineEnd - nameStart), nameStart);

                    if (lineEnd < all.size() && lineEnd > nameStart && all[lineEnd - 1] == U'\r')
                        firstEntries.emplace (all.substr (nameStart, lineEnd - 1 - nameStart), nameStart);
                }

                lineStart = lineEnd + 1;
            }
        }

        /** The 64 characters listed as the member's digest, or empty when it has no entry. */
        juce::String digestListedFor (const juce::String& memberName)
        {
            std::u32string name;

            for (auto p = memberName.getCharPointer(); ! p.isEmpty();)
                name.push_back ((char32_t) p.getAndAdvance());

            const auto found = firstEntries.find (name);

            if (found != firstEntries.end())
                return digestBefore (found->second);

            if (name.find (U'\n') == std::u32string::npos)
                return {};

            // A name holding a line feed runs over several lines: it is compared at every place
            // where an entry can start, once per distinct name.
            auto spanning = spanningEntries.find (name);

            if (spanning == spanningEntries.end())
                spanning = spanningEntries.emplace (name, findSpanningEntry (name)).first;

            return spanning->second == std::u32string::npos ? juce::String() : digestBefore (spanning->second);
        }

    private:
        static constexpr size_t digestLength = 64, nameOffset = 66;

        size_t findSpanningEntry (const std::u32string& name) const
        {
            for (const auto nameStart : nameStarts)
                if (text.compare (nameStart, name.size(), name) == 0 && endsAtLineEnd (nameStart + name.size()))
                    return nameStart;

            return std::u32string::npos;
        }

        bool endsAtLineEnd (size_t position) const
        {
            return position == text.size()
                || text[position] == U'\n'
                || (text[position] == U'\r' && position + 1 < text.size() && text[position + 1] == U'\n');
        }

        juce::String digestBefore (size_t nameStart) const
        {
            juce::String digest;

            for (auto i = nameStart - nameOffset; i < nameStart - nameOffset + digestLength; ++i)
                digest += juce::String::charToString ((juce::juce_wchar) text[i]);

            return digest;
        }

        std::u32string text;
        std::vector<size_t> nameStarts;
        std::map<std::u32string_view, size_t> firstEntries;            // views into text
        std::map<std::u32string, size_t> spanningEntries;

        JUCE_DECLARE_NON_COPYABLE (ManifestEntries)
    };
}

//==============================================================================
std::unique_ptr<juce::MemoryInputStream> FirmwarePackage::readWhole (juce::InputStream& stream)
{
    const auto length = stream.getTotalLength();

    if (length < 0 || length > maxPackageBytes)
        return {};

    juce::MemoryBlock bytes;

    if ((juce::int64) stream.readIntoMemoryBlock (bytes) != length)
        return {};

    return std::make_unique<juce::MemoryInputStream> (std::move (bytes));
}

std::unique_ptr<juce::MemoryInputStream> FirmwarePackage::readWhole (const juce::File& file)
{
    if (! isRegularFile (file))
        return {};

    juce::FileInputStream stream (file);

    // The directory is looked for first: it costs the last 64 KiB, not the whole file.
    if (stream.failedToOpen() || ! hasReadableDirectory (stream) || ! stream.setPosition (0))
        return {};

    return readWhole (stream);
}

int FirmwareUpdater::checkFirmwareFile (juce::File const& file)
{
    if (! isRegularFile (file))
        return -1;

    juce::FileInputStream stream (file);

    if (stream.failedToOpen())
        return -1;

    return checkFirmwareFile (stream);
}

int FirmwareUpdater::checkFirmwareFile (juce::InputStream& stream)
{
    if (! FirmwarePackage::hasReadableDirectory (stream))
        return -1;

    juce::ZipFile zip (stream);

    if (zip.getNumEntries() == 0)
        return -1;

    PackageReader reader (zip);
    juce::StringArray memberNames, memberDigests;
    juce::String manifest;
    bool hasManifest = false;
    int version = -1;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        // A package whose names cannot be read is damaged.
        if (! FirmwarePackage::hasReadableName (*zip.getEntry (i)))
            return -1;

        const auto name = zip.getEntry (i)->filename;

        if (name.endsWith (".syx"))
        {
            const auto digest = reader.digest (i);

            if (digest.isEmpty())
                return -1;

            memberNames.add (name);
            memberDigests.add (digest);
        }
        else if (name.endsWith (".sha"))
        {
            // A later manifest replaces an earlier one.
            if (! reader.text (i, manifest))
                return -1;

            hasManifest = true;
            version = versionFromFileName (name);
        }
    }

    if (! hasManifest)
        return -1;

    ManifestEntries entries (manifest);

    for (int i = 0; i < memberNames.size(); ++i)
        if (! entries.digestListedFor (memberNames[i]).equalsIgnoreCase (memberDigests[i]))
            return -1;

    return version;
}
