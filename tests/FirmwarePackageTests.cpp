// Verifying, collecting and selecting firmware packages, with packages made here: by the
// project's writer, by Info-ZIP's zip and sha256sum, and broken on purpose.
#include "engine/FirmwareUpdater.h"
#include "firmware/FirmwarePackage.h"
#include "support/TestPackages.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using Member = PackageWriter::Member;
    using Members = std::vector<Member>;

    juce::MemoryBlock bytesOf (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    Member textMember (const juce::String& name, const juce::String& text)
    {
        return { name, bytesOf (text) };
    }

    Member firmware (const juce::String& name, size_t size = 700)
    {
        return { name, TestPackages::syntheticFirmware (size, name.hashCode()) };
    }

    juce::String digestOf (const Member& member)
    {
        return juce::SHA256 (member.data).toHexString();
    }

    /** The sha256sum --binary line for a member. */
    juce::String line (const Member& member)
    {
        return digestOf (member) + " *" + member.name + "\n";
    }

    juce::MemoryBlock archive (const Members& members)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (PackageWriter::writeArchive (members, 0, bytes).wasOk());
        return bytes;
    }

    int check (const juce::MemoryBlock& package)
    {
        juce::MemoryInputStream in (package, false);
        return FirmwareUpdater::checkFirmwareFile (in);
    }

    /** Runs a shell command line; returns its exit code and, if asked, its output. */
    int shell (const juce::String& commandLine, juce::String* output = nullptr)
    {
        juce::ChildProcess process;

        if (! process.start (juce::StringArray { "/bin/sh", "-c", commandLine + " 2>&1" }))
            return -1;

        const auto text = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);

        if (output != nullptr)
            *output = text;

        return (int) process.getExitCode();
    }

    juce::String quoted (const juce::File& file)
    {
        return "'" + file.getFullPathName() + "'";
    }

    /** A minimal definitions document with one machine for the device. */
    juce::String definitionsFor (const juce::String& deviceName)
    {
        return "<FirmwareUpdaters><FirmwareUpdater deviceName=\"" + deviceName + "\" communicationMode=\"MIDI\""
               " MIDIDeviceID=\"000C\" fileNamePattern=\"orvane44-fw-\" initialState=\"Idle\" timeout=\"10\""
               " timeoutState=\"Idle\"><State name=\"Idle\" pollingMode=\"MIDI ports\"/></FirmwareUpdater>"
               "</FirmwareUpdaters>";
    }

    /** How many of this process's open files are the given file. */
    int openHandlesTo (const juce::File& file)
    {
        int count = 0;

        for (const auto& fd : juce::File ("/proc/self/fd").findChildFiles (juce::File::findFiles, false))
            if (fd.getLinkedTarget() == file)
                ++count;

        return count;
    }

    /** A file that looks like the start of a program, with no archive. */
    juce::MemoryBlock programBytes()
    {
        auto bytes = TestPackages::syntheticFirmware (300000, 7);
        bytes.copyFrom ("\x7f" "ELF", 0, 4);
        return bytes;
    }

    //==============================================================================
    class PackageFolder : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                        .getChildFile ("packages").getNonexistentSibling();
            ASSERT_TRUE (folder.createDirectory());
        }

        void TearDown() override   { folder.deleteRecursively(); }

        juce::File write (const juce::String& name, const juce::MemoryBlock& bytes)
        {
            return TestPackages::writeFile (folder.getChildFile (name), bytes);
        }

        /** An updater for the device that searches the paths, the application archive looked
            for in applicationFile (by default a file without one). */
        std::unique_ptr<FirmwareUpdater> makeUpdater (juce::StringArray paths,
                                                      const juce::String& device = "Orvane 44 CV",
                                                      juce::File applicationFile = {})
        {
            if (applicationFile == juce::File())
                applicationFile = folder.getChildFile ("no-archive");

            FirmwarePackage::ApplicationFile::ScopedOverride application (applicationFile);
            return std::make_unique<FirmwareUpdater> (definitionsFor (device), device, false, nullptr, paths);
        }

        juce::File folder;
    };

    //==============================================================================
    struct VerifyCase
    {
        const char* what;
        std::function<Members()> members;
        int version;
    };

    /** Thousands of members, every one listed only at the end of a manifest of a megabyte
        whose text repeats the name everywhere else: each member's entry must be found
        without going through the whole manifest again. */
    Members manyMembersAfterALongManifest()
    {
        const Member empty { "a.syx", {} };
        Members members { textMember ("orvane44-1.0.0.sha", juce::String::repeatedString (empty.name, 200000) + "\n" + line (empty)) };
        members.insert (members.end(), 60000, empty);
        return members;
    }

    const auto a = firmware ("a.syx");
    const auto b = firmware ("b.syx");
    const auto ab = firmware ("ab.syx");
    const juce::String manifestName = "orvane44-1.3.2.sha";

    const VerifyCase verifyCases[] = {
        { "members listed in archive order",
          [] { return Members { textMember (manifestName, line (a) + line (b)), a, b }; }, 1030299 },
        { "members listed in another order",
          [] { return Members { a, b, textMember (manifestName, line (b) + line (a)) }; }, 1030299 },
        { "a line for a name that is not a member",
          [] { return Members { textMember (manifestName, line (a) + line (ab) + line (b)), a, b }; }, 1030299 },
        { "a member missing from the manifest",
          [] { return Members { textMember (manifestName, line (a)), a, b }; }, -1 },
        { "a digest in upper case",
          [] { return Members { textMember (manifestName, digestOf (a).toUpperCase() + " *" + a.name + "\n"), a }; }, 1030299 },
        { "b.syx listed after ab.syx",
          [] { return Members { textMember (manifestName, line (ab) + line (b)), ab, b }; }, 1030299 },
        { "b.syx only inside the line of ab.syx",
          [] { return Members { textMember (manifestName, line (ab)), ab, b }; }, -1 },
        { "b.syx mentioned before its own line",
          [] { return Members { textMember (manifestName, "see b.syx\n" + line (b)), b }; }, 1030299 },
        { "more text after the name on its line",
          [] { return Members { textMember (manifestName, line (b).replace ("\n", ".old\n")), b }; }, -1 },
        { "carriage return and line feed",
          [] { return Members { textMember (manifestName, (line (a) + line (b)).replace ("\n", "\r\n")), a, b }; }, 1030299 },
        { "no line feed after the last line",
          [] { return Members { textMember (manifestName, line (a) + line (b).trimEnd()), a, b }; }, 1030299 },
        { "separator characters are not checked",
          [] { return Members { textMember (manifestName, digestOf (a) + "XX" + a.name), a }; }, 1030299 },
        { "a wrong digest",
          [] { return Members { textMember (manifestName, line (a).replace (a.name, b.name)), a, b }; }, -1 },
        { "a line too short for a digest",
          [] { return Members { textMember (manifestName, "abc *a.syx\n"), a }; }, -1 },
        { "no firmware member, a well-named manifest",
          [] { return Members { textMember ("orvane44-1.2.0.sha", "") }; }, 1020099 },
        { "no manifest",
          [] { return Members { a }; }, -1 },
        { "an empty archive",
          [] { return Members {}; }, -1 },
        { "a manifest name without a version",
          [] { return Members { textMember ("firmware.sha", line (a)), a }; }, -1 },
        { "a later good manifest replaces an earlier one",
          [] { return Members { textMember ("orvane44-1.0.0.sha", ""), a, textMember ("orvane44-2.0.0.sha", line (a)) }; }, 2000099 },
        { "a later bad manifest replaces an earlier one",
          [] { return Members { textMember ("orvane44-2.0.0.sha", line (a)), a, textMember ("orvane44-1.0.0.sha", "") }; }, -1 },
        { "a member in a folder of the archive",
          [] { auto m = firmware ("fw/a.syx"); return Members { textMember (manifestName, line (m)), m }; }, 1030299 },
        { "other endings are ignored",
          [] { return Members { textMember (manifestName, line (a)), a, firmware ("A.SYX"), firmware ("notes.txt") }; }, 1030299 },
        { "deflated members",
          [] { auto m = a; m.deflated = true; return Members { { manifestName, bytesOf (line (a)), true }, m }; }, 1030299 },
        { "an empty firmware member",
          [] { Member e { "e.syx", {} }; return Members { textMember (manifestName, line (e)), e }; }, 1030299 },
        { "a member name holding a line feed, listed",
          [] { auto m = firmware ("x\ny.syx"); return Members { textMember (manifestName, line (m)), m }; }, 1030299 },
        { "a member name holding a line feed, listed with more after it",
          [] { auto m = firmware ("x\ny.syx"); return Members { textMember (manifestName, line (m).replace ("\n", ".old\n")), m }; }, -1 },
        { "a member name holding a line feed, not at the start of an entry",
          [] { auto m = firmware ("x\ny.syx"); return Members { textMember (manifestName, "-" + line (m)), m }; }, -1 },
        { "many members, each listed after a megabyte of their name",
          manyMembersAfterALongManifest, 1000099 },
        { "absurd member names, listed",
          [] { auto up = firmware ("../../up.syx"), abs = firmware ("/tmp/abs.syx"), longName = firmware (juce::String::repeatedString ("n", 10000) + ".syx");
               return Members { textMember (manifestName, line (up) + line (abs) + line (longName)), up, abs, longName }; }, 1030299 },
    };
}

TEST (FirmwarePackageVerification, ManifestEntriesDecideEachPackage)
{
    for (const auto& c : verifyCases)
        EXPECT_EQ (check (archive (c.members())), c.version) << c.what;
}

//==============================================================================
namespace
{
    /** Overwrites a 32-bit field of the central directory entry of the named member. */
    void patchDirectoryEntry (juce::MemoryBlock& zip, const juce::String& name, int field, juce::uint32 value)
    {
        auto* data = static_cast<char*> (zip.getData());

        for (size_t i = 0; i + 46 < zip.getSize(); ++i)
        {
            if (juce::ByteOrder::littleEndianInt (data + i) == 0x02014b50
                 && juce::String::fromUTF8 (data + i + 46, juce::ByteOrder::littleEndianShort (data + i + 28)) == name)
            {
                juce::uint32 le = juce::ByteOrder::swapIfBigEndian (value);
                memcpy (data + i + (size_t) field, &le, 4);
                return;
            }
        }

        FAIL() << "no entry " << name;
    }

    void patchEndRecord (juce::MemoryBlock& zip, int field, juce::uint32 value)
    {
        juce::uint32 le = juce::ByteOrder::swapIfBigEndian (value);
        memcpy (static_cast<char*> (zip.getData()) + zip.getSize() - 22 + field, &le, 4);
    }

    constexpr int compressedSizeField = 20, uncompressedSizeField = 24, localHeaderField = 42;
    constexpr int directoryOffsetField = 16;

    juce::MemoryBlock validPackage()   { return archive ({ textMember (manifestName, line (a)), a }); }

    juce::MemoryBlock truncated (juce::MemoryBlock bytes, size_t size)
    {
        bytes.setSize (size);
        return bytes;
    }

    /** A deflated member that inflates to 80 MiB of zeros, recorded with its true size (more
        than a package may ask to read) or as 700 bytes. */
    juce::MemoryBlock bombPackage (bool truthfulSize)
    {
        juce::MemoryBlock zeros (1 << 20, true), deflated;
        {
            juce::MemoryOutputStream out (deflated, false);
            juce::GZIPCompressorOutputStream compressor (out, 1, juce::GZIPCompressorOutputStream::windowBitsRaw);

            for (int i = 0; i < 80; ++i)
                compressor.write (zeros.getData(), zeros.getSize());
        }

        // Swap a's stored bytes for the bomb: rebuild with a stored member of the deflated
        // bytes, then mark it deflated and give it the size the case asks for.
        auto bomb = archive ({ textMember (manifestName, line (a)), Member { "a.syx", deflated } });
        auto* data = static_cast<char*> (bomb.getData());

        for (size_t i = 0; i + 30 < bomb.getSize(); ++i)
        {
            const auto signature = juce::ByteOrder::littleEndianInt (data + i);

            if ((signature == 0x04034b50 && juce::String::fromUTF8 (data + i + 30, 5) == "a.syx")
                 || (signature == 0x02014b50 && juce::String::fromUTF8 (data + i + 46, 5) == "a.syx"))
                data[i + (signature == 0x04034b50 ? 8 : 10)] = 8;   // method: deflated
        }

        patchDirectoryEntry (bomb, "a.syx", uncompressedSizeField, truthfulSize ? 80u << 20 : 700u);
        return bomb;
    }
}

TEST (FirmwarePackageVerification, BadInputIsRefusedWithoutCrashOrHang)
{
    const auto valid = validPackage();
    ASSERT_EQ (check (valid), 1030299);

    auto patched = [&valid] (auto change) { auto copy = valid; change (copy); return copy; };

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty",                      {} },
        { "not a zip",                  TestPackages::syntheticFirmware (10000, 3) },
        { "only an end record",         archive ({}) },
        { "cut in half",                truncated (valid, valid.getSize() / 2) },
        { "cut before the end record",  truncated (valid, valid.getSize() - 22) },
        { "one byte short",             truncated (valid, valid.getSize() - 1) },
        { "stored size beyond the file", patched ([] (auto& z) { patchDirectoryEntry (z, "a.syx", compressedSizeField, 0x7fffffff); }) },
        { "stored size too large",      patched ([] (auto& z) { patchDirectoryEntry (z, "a.syx", compressedSizeField, 701); patchDirectoryEntry (z, "a.syx", uncompressedSizeField, 701); }) },
        { "recorded sizes disagree",    patched ([] (auto& z) { patchDirectoryEntry (z, "a.syx", uncompressedSizeField, 600); }) },
        { "member header outside",      patched ([] (auto& z) { patchDirectoryEntry (z, "a.syx", localHeaderField, 0xfffffff0); }) },
        { "directory outside the file", patched ([] (auto& z) { patchEndRecord (z, directoryOffsetField, 0xfffffff0); }) },
        { "directory at the start",     patched ([] (auto& z) { patchEndRecord (z, directoryOffsetField, 0); }) },
        // "a.sy" and a lone F8 byte: juce::ZipFile keeps the broken UTF-8 as it is.
        { "member name not UTF-8",      patched ([] (auto& z) { patchDirectoryEntry (z, "a.syx", 47, 0xf879732e); }) },
        { "zip bomb, lying size",       bombPackage (false) },
        { "zip bomb, truthful size",    bombPackage (true) },
    };

    for (const auto& [what, bytes] : cases)
        EXPECT_EQ (check (bytes), -1) << what;
}

TEST (FirmwarePackageVerification, ArchiveCommentsOfEveryLengthAreRead)
{
    for (const int length : { 0, 1, 65516, 65517, 65534, 65535 })
    {
        auto package = validPackage();
        auto* data = static_cast<juce::uint8*> (package.getData());
        data[package.getSize() - 2] = (juce::uint8) (length & 0xff);
        data[package.getSize() - 1] = (juce::uint8) (length >> 8);
        package.append (juce::String::repeatedString ("c", length).toRawUTF8(), (size_t) length);

        EXPECT_EQ (check (package), 1030299) << length;
    }
}

TEST (FirmwarePackageVerification, LargeStreamsWithoutADirectoryAreNotReadIntoMemory)
{
    // A 200 MB stream that ends like a zip whose directory starts at byte 0: reading it
    // would mean holding all of it. It is refused from its last bytes alone.
    struct Huge : juce::InputStream
    {
        juce::int64 total = 200 * 1024 * 1024, position = 0;
        juce::int64 bytesRead = 0;

        juce::int64 getTotalLength() override { return total; }
        juce::int64 getPosition() override    { return position; }
        bool isExhausted() override           { return position >= total; }
        bool setPosition (juce::int64 p) override { position = juce::jlimit ((juce::int64) 0, total, p); return true; }

        int read (void* dest, int n) override
        {
            const auto count = (int) juce::jmin ((juce::int64) n, total - position);
            memset (dest, 0, (size_t) count);

            if (position + count == total && count >= 22)
                memcpy (static_cast<char*> (dest) + count - 22, "PK\x05\x06\0\0\0\0\1\0\1\0\0\0\0\0\0\0\0\0\0\0", 22);

            position += count;
            bytesRead += count;
            return count;
        }
    } huge;

    EXPECT_EQ (FirmwareUpdater::checkFirmwareFile (huge), -1);
    EXPECT_LE (huge.bytesRead, 1 << 20);
}

//==============================================================================
TEST_F (PackageFolder, InfoZipPackagesWithSha256sumManifestsAreAccepted)
{
    for (int i = 0; i < 3; ++i)
        write ("orvane44-fw" + juce::String (i + 2) + "-1.3.2.syx", TestPackages::syntheticFirmware (2000 + (size_t) i * 999, i));

    const auto cd = "cd " + quoted (folder) + " && ";
    ASSERT_EQ (shell (cd + "sha256sum --binary *.syx > orvane44-1.3.2.sha"), 0);
    ASSERT_EQ (shell (cd + "zip -q -0 stored-orvane44.mfw orvane44-1.3.2.sha *.syx"), 0);
    ASSERT_EQ (shell (cd + "zip -q -9 deflated-orvane44.mfw *.syx orvane44-1.3.2.sha"), 0);

    juce::String listing;
    ASSERT_EQ (shell ("zipinfo " + quoted (folder.getChildFile ("deflated-orvane44.mfw")), &listing), 0);
    EXPECT_TRUE (listing.contains (" def")) << listing;

    EXPECT_EQ (FirmwareUpdater::checkFirmwareFile (folder.getChildFile ("stored-orvane44.mfw")), 1030299);
    EXPECT_EQ (FirmwareUpdater::checkFirmwareFile (folder.getChildFile ("deflated-orvane44.mfw")), 1030299);
}

TEST_F (PackageFolder, PackageToolOutputPassesInfoZip)
{
    const auto tool = juce::File (KVU_BINARY_DIR).getChildFile ("bin/kvu_package");
    ASSERT_TRUE (tool.existsAsFile());

    juce::StringArray syx;

    for (const auto& member : TestPackages::orvaneMembers ("1.3.2"))
        syx.add (quoted (write (member.name, member.data)));

    const auto package = folder.getChildFile ("orvane44-1.3.2.mfw");
    const auto cd = "cd " + quoted (folder) + " && ";
    ASSERT_EQ (shell (quoted (tool) + " build " + quoted (package) + " " + syx.joinIntoString (" ")), 0);

    // The manifest is exactly what sha256sum --binary writes for the same files.
    juce::String manifest, expected, listing, test;
    ASSERT_EQ (shell ("unzip -p " + quoted (package) + " orvane44-1.3.2.sha", &manifest), 0);
    ASSERT_EQ (shell (cd + "sha256sum --binary orvane44-fw2-1.3.2.syx orvane44-fw3-1.3.2.syx orvane44-fw4-1.3.2.syx", &expected), 0);
    EXPECT_EQ (manifest, expected);

    EXPECT_EQ (shell ("unzip -tq " + quoted (package), &test), 0) << test;
    ASSERT_EQ (shell ("zipinfo " + quoted (package), &listing), 0);
    auto listed = juce::StringArray::fromLines (listing.trim());
    listed.removeRange (0, 2);      // the archive's name and size
    listed.removeRange (listed.size() - 1, 1);      // the totals
    EXPECT_EQ (listed.size(), 4) << listing;

    for (const auto& entry : listed)
        EXPECT_TRUE (entry.contains (" stor ")) << entry;

    EXPECT_EQ (FirmwareUpdater::checkFirmwareFile (package), 1030299);

    // Refused: a member that is not .syx, a manifest name without a version.
    EXPECT_NE (shell (quoted (tool) + " build " + quoted (folder.getChildFile ("x-1.0.0.mfw")) + " " + quoted (package)), 0);
    EXPECT_NE (shell (quoted (tool) + " build " + quoted (folder.getChildFile ("firmware.mfw")) + " " + syx[0]), 0);
}

TEST_F (PackageFolder, AppendedArchivesAreFoundAsTheApplicationArchive)
{
    const auto tool = juce::File (KVU_BINARY_DIR).getChildFile ("bin/kvu_package");
    // A package the size of the one the program carries: three members, 1.6 MB.
    juce::MemoryBlock carried;
    ASSERT_TRUE (PackageWriter::buildPackage ("orvane44-1.3.2.sha", TestPackages::orvaneMembers ("1.3.2", { 359740, 1016, 1230983 }), carried).wasOk());
    const auto package = write ("orvane44-1.3.2.mfw", carried);
    const auto fromTool = write ("tool-program", programBytes());
    const auto fromZip = write ("zip-program", programBytes());

    ASSERT_EQ (shell (quoted (tool) + " append " + quoted (fromTool) + " " + quoted (package)), 0);
    EXPECT_NE (shell (quoted (tool) + " append " + quoted (fromTool) + " " + quoted (package)), 0)
        << "a program that already carries an archive is refused";

    const auto cd = "cd " + quoted (folder) + " && ";
    ASSERT_EQ (shell (cd + "zip -q -9 appended.zip orvane44-1.3.2.mfw && cat appended.zip >> zip-program && zip -q -A zip-program"), 0);
    package.deleteFile();

    for (const auto& program : { fromTool, fromZip })
    {
        SCOPED_TRACE (program.getFileName());
        juce::String test, listing;
        EXPECT_EQ (shell ("unzip -tq " + quoted (program), &test), 0) << test;
        EXPECT_FALSE (test.contains ("extra bytes")) << test;
        ASSERT_EQ (shell ("zipinfo " + quoted (program), &listing), 0);
        EXPECT_TRUE (listing.contains ("orvane44-1.3.2.mfw")) << listing;

        auto updater = makeUpdater ({}, "Orvane 44 CV", program);
        EXPECT_EQ (updater->getAvailableFirmwares().joinIntoString (" "), "1.3.2");
    }
}

//==============================================================================
TEST_F (PackageFolder, VersionsAreListedInOrderAndSelected)
{
    for (auto version : { "1.3.2", "1.2.0", "1.3.2p1" })
        write ("orvane44-" + juce::String (version) + ".mfw", TestPackages::orvanePackage (version));

    auto updater = makeUpdater ({ folder.getFullPathName() });
    EXPECT_EQ (updater->getAvailableFirmwares().joinIntoString (" "), "1.2.0 1.3.2p1 1.3.2");
    EXPECT_EQ (updater->getLatestAvailableFirmware(), "1.3.2");
    EXPECT_EQ (updater->getSelectedFirmwareVersion(), "");

    const std::tuple<const char*, bool, const char*> selections[] = {
        { "1.3.2",   true,  "1.3.2" },
        { "9.9.9",   false, "1.3.2" },     // not listed: the selection stays
        { "1.2",     true,  "1.2" },       // the text is kept exactly as passed
        { "1.3.2p1", true,  "1.3.2p1" },
        { "",        false, "1.3.2p1" },
    };

    for (const auto& [text, selected, after] : selections)
    {
        EXPECT_EQ (updater->selectFirmware (text), selected) << text;
        EXPECT_EQ (updater->getSelectedFirmwareVersion(), juce::String (after)) << text;
    }
}

TEST_F (PackageFolder, NoPackageLeavesTheListEmpty)
{
    auto updater = makeUpdater ({ folder.getFullPathName(), folder.getChildFile ("missing").getFullPathName(), "relative/path" });
    EXPECT_TRUE (updater->getAvailableFirmwares().joinIntoString (" ").isEmpty());
    EXPECT_EQ (updater->getLatestAvailableFirmware(), "");
    EXPECT_FALSE (updater->selectFirmware ("0.0.0"));
}

TEST_F (PackageFolder, PackageNamesDecideWhatIsTaken)
{
    struct Case { const char* device; std::vector<std::pair<const char*, const char*>> files; bool direct; juce::StringArray listed; };

    const Case cases[] = {
        { "Orvane 44 CV", { { "ORVANE44-1.3.2.mfw", "1.3.2" }, { "orvane44-1.2.0.MFW", "1.2.0" } }, false, { "1.2.0" } },
        { "Orvane 44 CV", { { "other-1.0.0.mfw", "1.0.0" }, { "orvane44-1.1.0.zip", "1.1.0" } }, false, {} },
        { "Orvane 44 CV", { { "other-1.0.0.mfw", "1.0.0" } }, true, { "1.0.0" } },
        { "Tarvex",       { { "tarvex-2.0.0.mfw", "2.0.0" }, { "orvane44-1.0.0.mfw", "1.0.0" } }, false, { "2.0.0" } },
        { "Lumenta",      { { "lumta-1.0.0.mfw", "1.0.0" }, { "lumenta-2.0.0.mfw", "2.0.0" } }, false, { "1.0.0" } },
        { "Other",        { { "anything-1.0.0.mfw", "1.0.0" }, { "orvane44-3.0.0.mfw", "3.0.0" } }, false, { "1.0.0", "3.0.0" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.device);
        folder.deleteRecursively();
        folder.createDirectory();
        juce::StringArray paths;

        for (const auto& [name, version] : c.files)
            paths.add (write (name, TestPackages::orvanePackage (version)).getFullPathName());

        if (! c.direct)
            paths = juce::StringArray (folder.getFullPathName());

        EXPECT_EQ (makeUpdater (paths, c.device)->getAvailableFirmwares().joinIntoString (" "), c.listed.joinIntoString (" "));
    }
}

TEST_F (PackageFolder, LaterPackagesReplaceEarlierOnesAndNoPackageKeepsItsFileOpen)
{
    const auto program = write ("program", programBytes());
    const auto builtIn = write ("orvane44-1.3.2.mfw", TestPackages::orvanePackage ("1.3.2"));
    ASSERT_TRUE (PackageWriter::appendPackages (program, { builtIn }).wasOk());
    builtIn.deleteFile();

    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    const auto onDesktop = TestPackages::writeFile (desktop.getChildFile ("orvane44-1.3.2.mfw"), TestPackages::orvanePackage ("1.3.2"));

    // A package is held as the bytes that were verified: no file stays open for it.
    {
        auto withoutDesktop = makeUpdater ({}, "Orvane 44 CV", program);
        EXPECT_EQ (withoutDesktop->getAvailableFirmwares().joinIntoString (" "), "1.3.2");
        EXPECT_EQ (openHandlesTo (program), 0) << "the built-in package";
    }

    {
        auto updater = makeUpdater ({ desktop.getFullPathName() }, "Orvane 44 CV", program);
        EXPECT_EQ (updater->getAvailableFirmwares().joinIntoString (" "), "1.3.2");
        EXPECT_TRUE (updater->selectFirmware ("1.3.2"));
        EXPECT_EQ (openHandlesTo (program), 0);
        EXPECT_EQ (openHandlesTo (onDesktop), 0);
    }

    onDesktop.deleteFile();
}

TEST_F (PackageFolder, HostileFoldersAreSkippedWithoutCrashOrHang)
{
    write ("orvane44-1.3.2.mfw", TestPackages::orvanePackage ("1.3.2"));

    // Thousands of files, a thousand of them junk that passes the name test.
    for (int i = 0; i < 2000; ++i)
        write ("note-" + juce::String (i) + ".txt", bytesOf ("x"));

    for (int i = 0; i < 1000; ++i)
        write ("orvane44-junk-" + juce::String (i) + ".mfw", TestPackages::syntheticFirmware ((size_t) i % 300, i));

    folder.getChildFile ("orvane44-folder.mfw").createDirectory();
    TestPackages::writeFile (folder.getChildFile ("orvane44-folder.mfw/orvane44-9.0.0.mfw"), TestPackages::orvanePackage ("9.0.0"));
    ASSERT_EQ (symlink ("orvane44-loop.mfw", folder.getChildFile ("orvane44-loop.mfw").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink (".", folder.getChildFile ("orvane44-here.mfw").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (mkfifo (folder.getChildFile ("orvane44-fifo.mfw").getFullPathName().toRawUTF8(), 0600), 0);

    const auto unreadable = write ("orvane44-2.0.0.mfw", TestPackages::orvanePackage ("2.0.0"));
    chmod (unreadable.getFullPathName().toRawUTF8(), 0);
    const bool canReadAnything = geteuid() == 0;

    const auto before = folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    auto updater = makeUpdater ({ folder.getFullPathName(), "/dev/zero", folder.getChildFile ("orvane44-fifo.mfw").getFullPathName() });

    EXPECT_EQ (updater->getAvailableFirmwares().joinIntoString (" "), juce::String (canReadAnything ? "1.3.2 2.0.0" : "1.3.2"));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), before) << "nothing is written";
}

TEST_F (PackageFolder, AbsurdMemberNamesAreOnlyComparedNeverExtracted)
{
    auto up = firmware ("../../orvane-escape.syx"), absolute = firmware (folder.getChildFile ("absolute.syx").getFullPathName());
    write ("orvane44-1.0.0.mfw", archive ({ textMember ("orvane44-1.0.0.sha", line (up) + line (absolute)), up, absolute }));

    const auto before = folder.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    EXPECT_EQ (makeUpdater ({ folder.getFullPathName() })->getAvailableFirmwares().joinIntoString (" "), "1.0.0");
    EXPECT_FALSE (folder.getChildFile ("absolute.syx").exists());
    EXPECT_EQ (folder.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), before);
}
