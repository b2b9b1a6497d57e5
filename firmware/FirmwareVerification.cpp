// Verifying a firmware package: every firmware member's SHA-256 digest must be the one
// its manifest entry lists. Reading is streaming and bounded: nothing is extracted, and a
// package that records or yields more than it should is refused, not read on.
#include "../engine/FirmwareUpdater.h"
#include "FirmwareFileNames.h"
#include "FirmwarePackage.h"

#include <juce_cryptography/juce_cryptography.h>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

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

    /** The digest listed for a member: the first manifest line that is exactly 66 characters
        (64 of digest, 2 of separator) followed by the member's name. A line ends at a line
        feed, after an optional carriage return, or at the end of the text. Matching whole
        lines keeps "b.syx" from taking the digest listed for "ab.syx". */
    juce::String findListedDigest (const juce::String& manifest, const juce::String& memberName)
    {
        constexpr int digestLength = 64, nameStart = 66;
        auto lines = juce::StringArray::fromTokens (manifest, "\n", {});

        for (int i = 0; i < lines.size(); ++i)
        {
            auto line = lines[i];

            if (i < lines.size() - 1 && line.endsWithChar ('\r'))
                line = line.dropLastCharacters (1);

            if (line.length() == nameStart + memberName.length()
                 && line.substring (nameStart) == memberName)
                return line.substring (0, digestLength);
        }

        return {};
    }

    bool isRegularFile (const juce::File& file)
    {
       #if JUCE_WINDOWS
        return file.existsAsFile();
       #else
        // A FIFO or a device named like a package would block or never end when read.
        struct stat info;
        return stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
       #endif
    }
}

//==============================================================================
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

    for (int i = 0; i < memberNames.size(); ++i)
        if (! findListedDigest (manifest, memberNames[i]).equalsIgnoreCase (memberDigests[i]))
            return -1;

    return version;
}
