// Verifying a firmware package: every firmware member's SHA-256 digest must be the one
// its manifest entry lists. Reading is streaming and bounded: nothing is extracted, and a
// package that records or yields more than it should is refused, not read on.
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

    /** True for UTF-16 that starts with its byte order mark, and for UTF-8: what
        juce::String::createStringFromData reads (it takes other bytes for a caller's error). */
    bool isText (const juce::MemoryBlock& bytes)
    {
        const auto* data = static_cast<const char*> (bytes.getData());
        const auto size = (int) bytes.getSize();

        if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (data)
                            || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (data)))
            return true;

        return juce::CharPointer_UTF8::isValidString (data, size);
    }

    /** Reads the members of one package that verification needs, within one byte budget. */
    class PackageReader
    {
    public:
        explicit PackageReader (juce::ZipFile& zipFile) : zip (zipFile) {}

        /** The member's SHA-256 digest in hexadecimal, or empty when it cannot be read whole.
            With kept, the member's bytes are read into it and hashed there, so that they are
            unzipped once; without, they are hashed as they stream past. */
        juce::String digest (int index, juce::MemoryBlock* kept)
        {
            auto member = open (index);

            if (member == nullptr)
                return {};

            juce::String hex;

            if (kept != nullptr)
            {
                kept->reset();
                member->readIntoMemoryBlock (*kept);
                hex = juce::SHA256 (*kept).toHexString();
            }
            else
            {
                // 64-byte reads from SHA256 come out of this buffer, not from the archive.
                juce::BufferedInputStream buffered (*member, 65536);
                hex = juce::SHA256 (buffered, -1).toHexString();
            }

            return member->readExactlyRecordedSize() ? hex : juce::String();
        }

        /** The member's bytes (a manifest's), or false when it cannot be read whole. */
        bool bytes (int index, juce::MemoryBlock& result)
        {
            const auto* entry = zip.getEntry (index);

            if (entry == nullptr || entry->uncompressedSize > FirmwarePackage::maxManifestBytes)
                return false;

            auto member = open (index);

            if (member == nullptr)
                return false;

            result.reset();
            member->readIntoMemoryBlock (result);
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
namespace
{
    FirmwarePackage::Verification refused (FirmwarePackage::Verification verification, const TranslatableText& reason)
    {
        verification.version = -1;
        verification.refusal = reason;
        return verification;
    }

    /** The stream's bytes, or null with the reason in the verification. */
    std::unique_ptr<juce::MemoryInputStream> readWhole (juce::InputStream& stream, FirmwarePackage::Verification& verification)
    {
        const auto length = stream.getTotalLength();
        juce::MemoryBlock bytes;

        if (length < 0)
            verification = refused ({}, NEEDS_TRANS ("its length cannot be known"));
        else if (length > FirmwarePackage::maxPackageBytes)
            verification = refused ({}, { NEEDS_TRANS ("larger than %1 MiB"), { juce::String (FirmwarePackage::maxPackageBytes / (1024 * 1024)) } });
        else if ((juce::int64) stream.readIntoMemoryBlock (bytes) != length)
            verification = refused ({}, NEEDS_TRANS ("cannot be read whole"));
        else
            return std::make_unique<juce::MemoryInputStream> (std::move (bytes));

        return {};
    }

    /** The file's bytes, or null with the reason in the verification. */
    std::unique_ptr<juce::MemoryInputStream> readFile (const juce::File& file, FirmwarePackage::Verification& verification)
    {
        if (! isRegularFile (file))
        {
            verification = refused ({}, NEEDS_TRANS ("not a regular file"));
            return {};
        }

        juce::FileInputStream stream (file);

        if (stream.failedToOpen())
        {
            verification = refused ({}, { NEEDS_TRANS ("cannot be opened: %1"), { stream.getStatus().getErrorMessage() } });
            return {};
        }

        return readWhole (stream, verification);
    }

    /** Every check a package must pass. With memberBytes, each firmware member's bytes are kept
        there, in the order of the verification's members. */
    FirmwarePackage::Verification verifyPackage (juce::InputStream& stream, std::vector<juce::MemoryBlock>* memberBytes)
    {
        FirmwarePackage::Verification result;

        if (! FirmwarePackage::hasReadableDirectory (stream))
            return refused (result, NEEDS_TRANS ("not a zip archive, or its directory cannot be read"));

        // A package whose names cannot be read is damaged.
        if (const auto unreadable = FirmwarePackage::firstUnreadableName (stream); unreadable >= 0)
            return refused (result, { NEEDS_TRANS ("the name of member %1 is not valid UTF-8"), { juce::String (unreadable + 1) } });

        juce::ZipFile zip (stream);

        if (zip.getNumEntries() == 0)
            return refused (result, NEEDS_TRANS ("the archive holds no members"));

        PackageReader reader (zip);
        juce::String manifest;

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto* entry = zip.getEntry (i);

            // A package whose names cannot be read is damaged.
            if (! FirmwarePackage::hasReadableName (*entry))
                return refused (result, { NEEDS_TRANS ("the name of member %1 is not valid UTF-8"), { juce::String (i + 1) } });

            const auto name = entry->filename;

            if (name.endsWith (".syx"))
            {
                auto* kept = memberBytes != nullptr ? &memberBytes->emplace_back() : nullptr;
                result.members.push_back ({ name, entry->uncompressedSize, reader.digest (i, kept) });

                if (result.members.back().sha256.isEmpty())
                    return refused (result, { NEEDS_TRANS ("firmware member '%1' cannot be read whole"), { name } });
            }
            else if (name.endsWith (".sha"))
            {
                // A later manifest replaces an earlier one.
                result.manifestName = name;

                juce::MemoryBlock bytes;

                if (! reader.bytes (i, bytes))
                    return refused (result, { NEEDS_TRANS ("manifest '%1' cannot be read whole"), { name } });

                if (! isText (bytes))
                    return refused (result, { NEEDS_TRANS ("manifest '%1' is not text"), { name } });

                manifest = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());

                result.version = versionFromFileName (name);
            }
        }

        if (result.manifestName.isEmpty())
            return refused (result, NEEDS_TRANS ("no manifest (.sha member)"));

        ManifestEntries entries (manifest);

        for (const auto& member : result.members)
        {
            const auto listed = entries.digestListedFor (member.name);

            if (listed.isEmpty())
                return refused (result, { NEEDS_TRANS ("firmware member '%1' is not listed in the manifest"), { member.name } });

            if (! listed.equalsIgnoreCase (member.sha256))
                return refused (result, { NEEDS_TRANS ("firmware member '%1' does not match the digest the manifest lists"), { member.name } });
        }

        if (result.version < 0)
            return refused (result, { NEEDS_TRANS ("the manifest's name '%1' carries no version"), { result.manifestName } });

        return result;
    }

    /** The accepted package with its members' bytes, or null with the reason in the verification. */
    std::shared_ptr<const VerifiedPackage> keepVerified (juce::InputStream& held, FirmwarePackage::Verification& verification)
    {
        std::vector<juce::MemoryBlock> bytes;
        verification = verifyPackage (held, &bytes);

        if (! verification.isAccepted())
            return {};

        jassert (bytes.size() == verification.members.size());
        std::vector<VerifiedPackage::Member> members;

        for (size_t i = 0; i < verification.members.size(); ++i)
            members.push_back ({ verification.members[i].name, std::move (bytes[i]), verification.members[i].sha256 });

        return std::make_shared<const VerifiedPackage> (verification.version, std::move (members));
    }
}

std::shared_ptr<const VerifiedPackage> FirmwarePackage::readVerified (juce::InputStream& stream, Verification& verification)
{
    auto held = readWhole (stream, verification);
    return held != nullptr ? keepVerified (*held, verification) : nullptr;
}

std::shared_ptr<const VerifiedPackage> FirmwarePackage::readVerified (const juce::File& file, Verification& verification)
{
    auto held = readFile (file, verification);
    return held != nullptr ? keepVerified (*held, verification) : nullptr;
}

FirmwarePackage::Verification FirmwarePackage::verify (const juce::File& file)
{
    Verification verification;

    if (auto held = readFile (file, verification))
        verification = verify (*held);

    return verification;
}

FirmwarePackage::Verification FirmwarePackage::verify (juce::InputStream& stream)
{
    return verifyPackage (stream, nullptr);
}
