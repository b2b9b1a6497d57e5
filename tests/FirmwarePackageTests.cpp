// Verifying, collecting and selecting firmware packages, with packages made here: by the
// project's writer, by Info-ZIP's zip and sha256sum, and broken on purpose.
#include "engine/FirmwareUpdater.h"
#include "support/IdleCollaborators.h"
#include "firmware/FirmwarePackage.h"
#include "support/BuildPaths.h"
#include "support/InfoZip.h"
#include "support/PackageCases.h"
#include "package/ExecutableStrip.h"
#include "log/Logging.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    using namespace PackageCases;

    // Gives the package's version number as packed by versionFromFileName, or -1 when the package
    // is refused.
    int check (const juce::MemoryBlock& package)
    {
        // The stream reads the block in place (false: no copy), so the block has to outlive it.
        juce::MemoryInputStream in (package, false);
        return FirmwareUpdater::checkFirmwareFile (in);
    }

    using InfoZip::shell;
    using InfoZip::quoted;

    /** A minimal definitions document with one machine for the device. */
    juce::String definitionsFor (const juce::String& deviceName)
    {
        // The single state sends nothing, so an updater built from this document needs no
        // particular member in a package. Tests about required members bring their own
        // definitions.
        return "<FirmwareUpdaters><FirmwareUpdater deviceName=\"" + deviceName + "\" communicationMode=\"MIDI\""
               " MIDIDeviceID=\"000C\" fileNamePattern=\"orvane44-fw-\" initialState=\"Idle\" timeout=\"10\""
               " timeoutState=\"Idle\"><State name=\"Idle\" pollingMode=\"MIDI ports\"/></FirmwareUpdater>"
               "</FirmwareUpdaters>";
    }

    /** How many of this process's open files are the given file (Linux's /proc; elsewhere 0). */
    int openHandlesTo (const juce::File& file)
    {
        // Counts descriptors, not distinct files: a file opened twice counts twice.
        int count = 0;

        // This looks at the form of the path, not at the disk. On Windows the path is not absolute
        // and must not reach the juce::File constructor below; on a POSIX system without /proc the
        // listing is simply empty, which also gives 0.
        if (! juce::File::isAbsolutePath ("/proc"))
            return count;

        // Each entry is a symbolic link named after a descriptor number, so the link's target has
        // to be compared, not the entry itself.
        for (const auto& fd : juce::File ("/proc/self/fd").findChildFiles (juce::File::findFiles, false))
            if (fd.getLinkedTarget() == file)
                ++count;

        return count;
    }

    /** A file that looks like the start of a program, with no archive. */
    juce::MemoryBlock programBytes()
    {
        // The first four bytes are overwritten in place, so the length stays the same. The literal
        // is split after \x7f because the E of ELF would otherwise be read as another digit of the
        // hex escape.
        auto bytes = TestPackages::syntheticFirmware (300000, 7);
        bytes.copyFrom ("\x7f" "ELF", 0, 4);
        return bytes;
    }

    //==============================================================================
    class PackageFolder : public ::testing::Test
    {
    protected:
        // A failed assertion here makes googletest skip the test body, so no test runs without its
        // folder.
        void SetUp() override
        {
            // If a folder called packages exists already, a numbered sibling is used, so the
            // recursive delete in TearDown only meets what the test itself made.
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
            // A default argument cannot refer to the member folder, so the empty file marks "none
            // given" and is replaced here. The path chosen is one that the tests never create,
            // which keeps an archive in the running test program out of the results.
            if (applicationFile == juce::File())
                applicationFile = folder.getChildFile ("no-archive");

            // The override ends when this function returns. That is enough because the updater
            // collects its packages while it is constructed; a package looked up later would come
            // from the real application file.
            FirmwarePackage::ApplicationFile::ScopedOverride application (applicationFile);
            return std::make_unique<FirmwareUpdater> (definitionsFor (device), device, false, test_support::idleCollaborators(), paths);
        }

        // Some tests empty and recreate this folder between their cases, so files written for one
        // case do not reach the next.
        juce::File folder;
    };
}

TEST (FirmwarePackageVerification, ManifestEntriesDecideEachPackage)
{
    // Each case is judged by two routes: the updater's check gives only the number, the package's
    // own verify gives the reason. Comparing the reason as well shows that a package was refused
    // for the intended fault and not for another one met earlier.
    for (const auto& c : verifyCases())
    {
        const auto package = archive (c.members());
        // check opens a stream of its own, so this one is still at its start when verify gets it.
        juce::MemoryInputStream in (package, false);

        EXPECT_EQ (check (package), c.version) << c.what;
        EXPECT_EQ (FirmwarePackage::verify (in).refusal.toEnglish(), juce::String (c.reason)) << c.what;
    }
}

TEST (FirmwarePackageVerification, BadInputIsRefusedWithoutCrashOrHang)
{
    // A sound package has to pass first. Otherwise a check that refuses everything would satisfy
    // the whole loop below.
    ASSERT_EQ (check (validPackage()), 1030299);

    for (const auto& c : badInputCases())
    {
        juce::MemoryInputStream in (c.bytes, false);
        EXPECT_EQ (check (c.bytes), -1) << c.what;
        EXPECT_EQ (FirmwarePackage::verify (in).refusal.toEnglish(), juce::String (c.reason)) << c.what;
    }
}

TEST (FirmwarePackageVerification, ArchiveCommentsOfEveryLengthAreRead)
{
    // The comment's length is a 16-bit field at the end of the zip's closing record, so 65535 is
    // the longest possible. The comment follows that record, which moves it away from the end of
    // the file by the same number of bytes.
    for (const int length : { 0, 1, 65516, 65517, 65534, 65535 })
    {
        // A fresh package for each length: the steps below rely on one that ends with its closing
        // record and has no comment yet.
        auto package = validPackage();
        auto* data = static_cast<juce::uint8*> (package.getData());
        // The last two bytes hold the comment's length, low byte first: 65517 is 0xffed, stored as
        // ed ff. They must be set before the append, since afterwards the last bytes belong to the
        // comment and the block may have moved, leaving data pointing at freed memory.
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
        // Adds up what every read delivers, repeated reads of the same range included, so
        // rereading does not hide from the limit checked at the end.
        juce::int64 bytesRead = 0;

        juce::int64 getTotalLength() override { return total; }
        juce::int64 getPosition() override    { return position; }
        bool isExhausted() override           { return position >= total; }
        // Positions outside the stream are clamped rather than refused, so the call always
        // succeeds and position stays within 0 to total.
        bool setPosition (juce::int64 p) override { position = juce::jlimit ((juce::int64) 0, total, p); return true; }

        int read (void* dest, int n) override
        {
            // Near the end a read is cut to what is left, and at the end it returns 0. The
            // comparison is done in 64 bits and narrowed afterwards, when the result can no longer
            // exceed n.
            const auto count = (int) juce::jmin ((juce::int64) n, total - position);
            memset (dest, 0, (size_t) count);

            // The closing record appears only in a read that reaches the end and has room for all
            // 22 bytes. A read of 65557 bytes there would carry it from offset 65535 on. The
            // length is given explicitly because the literal contains zero bytes, at which a
            // string copy would stop.
            if (position + count == total && count >= 22)
                memcpy (static_cast<char*> (dest) + count - 22, "PK\x05\x06\0\0\0\0\1\0\1\0\0\0\0\0\0\0\0\0\0\0", 22);

            position += count;
            bytesRead += count;
            return count;
        }
    } huge;

    EXPECT_EQ (FirmwareUpdater::checkFirmwareFile (huge), -1);
    // The limit is 1 MiB out of 200 MiB: ample for searching the tail, far too little for reading
    // the stream through.
    EXPECT_LE (huge.bytesRead, 1 << 20);
}

//==============================================================================
// Info-ZIP, sha256sum, strip and the package tool run in a POSIX shell; the Windows build
// checks its package tool against the Linux one under Wine instead.
#if ! JUCE_WINDOWS
TEST_F (PackageFolder, InfoZipPackagesWithSha256sumManifestsAreAccepted)
{
    // Gives fw2, fw3 and fw4 with 2000, 2999 and 3998 bytes, so that the members differ in length
    // as well as in content.
    for (int i = 0; i < 3; ++i)
        write ("orvane44-fw" + juce::String (i + 2) + "-1.3.2.syx", TestPackages::syntheticFirmware (2000 + (size_t) i * 999, i));

    // The same three files are packed twice, at level 0 and at level 9, so the two packages cover
    // both ways a member can be held: stored and deflated.
    ASSERT_EQ (InfoZip::writePackage (folder, "orvane44-1.3.2.sha", "stored-orvane44.mfw", 0, true), 0);
    ASSERT_EQ (InfoZip::writePackage (folder, "orvane44-1.3.2.sha", "deflated-orvane44.mfw", 9, false), 0);

    juce::String listing;
    // zip stores a member that deflating would not shrink, in which case the second package would
    // only repeat the first test. The listing proves that at least one entry really is deflated.
    ASSERT_EQ (shell ("zipinfo " + quoted (folder.getChildFile ("deflated-orvane44.mfw")), &listing), 0);
    EXPECT_TRUE (listing.contains (" def")) << listing;

    EXPECT_EQ (FirmwareUpdater::checkFirmwareFile (folder.getChildFile ("stored-orvane44.mfw")), 1030299);
    EXPECT_EQ (FirmwareUpdater::checkFirmwareFile (folder.getChildFile ("deflated-orvane44.mfw")), 1030299);
}

TEST_F (PackageFolder, PackageToolOutputPassesInfoZip)
{
    const auto tool = test_support::builtProgram ("kvu_package");
    ASSERT_TRUE (tool.existsAsFile());

    juce::StringArray syx;

    // Each member is written to disk first because the tool takes file paths. The paths keep the
    // order of the members, which is also the order expected in the manifest.
    for (const auto& member : TestPackages::orvaneMembers ("1.3.2"))
        syx.add (quoted (write (member.name, member.data)));

    const auto package = folder.getChildFile ("orvane44-1.3.2.mfw");
    // sha256sum prints each name as it was passed. Running it inside the folder gives bare names,
    // as in the manifest, instead of full paths.
    const auto cd = "cd " + quoted (folder) + " && ";
    ASSERT_EQ (shell (quoted (tool) + " build " + quoted (package) + " " + syx.joinIntoString (" ")), 0);

    // The manifest is exactly what sha256sum --binary writes for the same files.
    juce::String manifest, expected, listing, test;
    // unzip -p writes just the member's content, with no header of its own, so the output can be
    // compared character by character. The manifest's name is the package's with .sha in place of
    // .mfw.
    ASSERT_EQ (shell ("unzip -p " + quoted (package) + " orvane44-1.3.2.sha", &manifest), 0);
    ASSERT_EQ (shell (cd + "sha256sum --binary orvane44-fw2-1.3.2.syx orvane44-fw3-1.3.2.syx orvane44-fw4-1.3.2.syx", &expected), 0);
    EXPECT_EQ (manifest, expected);

    EXPECT_EQ (shell ("unzip -tq " + quoted (package), &test), 0) << test;
    ASSERT_EQ (shell ("zipinfo " + quoted (package), &listing), 0);
    // Trimming drops the trailing line break, which could otherwise leave an empty last line and
    // make the removal of the totals hit the wrong line.
    auto listed = juce::StringArray::fromLines (listing.trim());
    listed.removeRange (0, 2);      // the archive's name and size
    // The index is taken after the first removal: seven lines become five, and the one at index 4
    // goes. What stays is the manifest and the three .syx members.
    listed.removeRange (listed.size() - 1, 1);      // the totals
    EXPECT_EQ (listed.size(), 4) << listing;

    // The tool stores its members without compression, and one deflated entry is enough to fail.
    for (const auto& entry : listed)
        EXPECT_TRUE (entry.contains (" stor ")) << entry;

    EXPECT_EQ (FirmwareUpdater::checkFirmwareFile (package), 1030299);

    // Refused: a member that is not .syx, a manifest name without a version.
    EXPECT_NE (shell (quoted (tool) + " build " + quoted (folder.getChildFile ("x-1.0.0.mfw")) + " " + quoted (package)), 0);
    // By the naming rules firmware.sha has neither dash nor inner dot, so its version is -1. The
    // member passed is a good one, which leaves the name as the cause of the refusal.
    EXPECT_NE (shell (quoted (tool) + " build " + quoted (folder.getChildFile ("firmware.mfw")) + " " + syx[0]), 0);
}

TEST_F (PackageFolder, AppendedArchivesAreFoundAsTheApplicationArchive)
{
    const auto tool = test_support::builtProgram ("kvu_package");
    // A package the size of the one the program carries: three members, 1.6 MB.
    juce::MemoryBlock carried;
    ASSERT_TRUE (PackageWriter::buildPackage ("orvane44-1.3.2.sha", TestPackages::orvaneMembers ("1.3.2", { 359740, 1016, 1230983 }), carried).wasOk());
    const auto package = write ("orvane44-1.3.2.mfw", carried);
    // Both programs start out with the same bytes, so differences below come from how the archive
    // was added: by the package tool or by zip.
    const auto fromTool = write ("tool-program", programBytes());
    const auto fromZip = write ("zip-program", programBytes());

    // The stand-in program is no ELF file that a strip would take: appended as it is.
    ASSERT_EQ (shell (quoted (tool) + " append --no-strip " + quoted (fromTool) + " " + quoted (package)), 0);
    // This second append also must not harm the first archive, because the loop below still reads
    // the program.
    EXPECT_NE (shell (quoted (tool) + " append --no-strip " + quoted (fromTool) + " " + quoted (package)), 0)
        << "a program that already carries an archive is refused";

    const auto cd = "cd " + quoted (folder) + " && ";
    // After cat, the offsets inside the archive still count from the archive's own start. zip -A
    // rewrites them to count from the start of the program file: the first entry's 0 becomes the
    // program's length.
    ASSERT_EQ (shell (cd + "zip -q -9 appended.zip orvane44-1.3.2.mfw && cat appended.zip >> zip-program && zip -q -A zip-program"), 0);
    package.deleteFile();

    for (const auto& program : { fromTool, fromZip })
    {
        SCOPED_TRACE (program.getFileName());
        juce::String test, listing;
        EXPECT_EQ (shell ("unzip -tq " + quoted (program), &test), 0) << test;
        // unzip reports extra bytes when the offsets do not allow for the program in front, even
        // if it can still read the members.
        EXPECT_FALSE (test.contains ("extra bytes")) << test;
        ASSERT_EQ (shell ("zipinfo " + quoted (program), &listing), 0);
        EXPECT_TRUE (listing.contains ("orvane44-1.3.2.mfw")) << listing;

        // There are no search paths and the loose package is deleted, so the version listed can
        // only come from the archive in the program.
        auto updater = makeUpdater ({}, "Orvane 44 CV", program);
        EXPECT_EQ (updater->getAvailableFirmwares().joinIntoString (" "), "1.3.2");
    }

    // The carried package's name in the archive's directory ending in a lone UTF-8 lead byte:
    // the archive is damaged, nothing of it is read.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (fromTool.loadFileAsData (bytes));
    const std::string_view view (static_cast<const char*> (bytes.getData()), bytes.getSize());
    // The name occurs twice, once in front of the entry's data and once in the directory that
    // follows. Searching from the back finds the one in the directory.
    const auto inDirectory = view.rfind ("orvane44-1.3.2.mfw");
    ASSERT_NE (inDirectory, std::string_view::npos);
    // The counted prefix is 17 characters long, so the byte replaced is the final w. One byte
    // takes the place of another, so no length or offset changes and the name is the only damage.
    bytes[inDirectory + std::strlen ("orvane44-1.3.2.mf")] = (char) 0xf8;
    ASSERT_TRUE (fromTool.replaceWithData (bytes.getData(), bytes.getSize()));
    EXPECT_TRUE (makeUpdater ({}, "Orvane 44 CV", fromTool)->getAvailableFirmwares().isEmpty());
}

TEST_F (PackageFolder, AppendingStripsTheProgramFirstSoThatALaterStripLosesNothing)
{
    // A real program of this machine, with its symbols: the package tool itself.
    const auto tool = test_support::builtProgram ("kvu_package");
    write ("orvane44-1.3.2.mfw", TestPackages::orvanePackage ("1.3.2"));
    const auto cd = "cd " + quoted (folder) + " && ";
    // With -o the tool itself stays as built. The result serves as the reference that each case
    // below is compared with.
    ASSERT_EQ (shell (cd + "strip -o stripped " + quoted (tool)), 0);
    const auto stripped = folder.getChildFile ("stripped");

    // The steps run inside the folder and work on a copy called program; carried tells whether the
    // archive should still be there afterwards.
    struct Case { const char* what; juce::String steps; bool carried; };
    // The last row shows why the order matters: strip rewrites the file from what the executable
    // format describes and drops the archive that follows it. The first two strip before they
    // append, by the tool's default and by a strip named on the command line.
    const Case cases[] = {
        { "appended by the tool",     quoted (tool) + " append program orvane44-1.3.2.mfw", true },
        { "the build step's command", quoted (tool) + " append --strip strip program orvane44-1.3.2.mfw", true },
        { "stripped after the append", quoted (tool) + " append --no-strip program orvane44-1.3.2.mfw && strip program", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto program = folder.getChildFile ("program");
        ASSERT_TRUE (tool.copyFileTo (program));
        ASSERT_EQ (shell (cd + c.steps), 0);

        // The program as strip leaves it, then the archive and nothing else.
        juce::MemoryBlock bytes, expectedStart;
        ASSERT_TRUE (program.loadFileAsData (bytes) && stripped.loadFileAsData (expectedStart));
        // Fatal on purpose: memcmp below reads expectedStart.getSize() bytes from both blocks and
        // would run past the end of a shorter program.
        ASSERT_GE (bytes.getSize(), expectedStart.getSize());
        EXPECT_EQ (std::memcmp (bytes.getData(), expectedStart.getData(), expectedStart.getSize()), 0);
        // Together with the size check above, a false carried means that both have exactly the
        // same length, so nothing at all follows the stripped program.
        EXPECT_EQ (bytes.getSize() > expectedStart.getSize(), c.carried);

        EXPECT_EQ (makeUpdater ({}, "Orvane 44 CV", program)->getAvailableFirmwares().joinIntoString (" "),
                   c.carried ? "1.3.2" : "");
        program.deleteFile();
    }
}

#endif

TEST (PackageTool, TheStripIsChosenByTheExecutablesFormat)
{
    // Headers as each format begins; a PE names its machine after "PE\0\0" at the offset in 0x3c.
    const auto pe = [] (juce::uint16 machine)
    {
        // Filled with zeros, so only the fields written below are set. 0x48 bytes leave room for
        // the signature at 0x40 and the machine number at 0x44.
        juce::MemoryBlock bytes (0x48, true);
        bytes.copyFrom ("MZ", 0, 2);
        bytes[0x3c] = 0x40;
        bytes.copyFrom ("PE\0\0", 0x40, 4);
        // The machine number is stored low byte first: 0x8664 becomes 64 86.
        bytes[0x44] = (char) (machine & 0xff);
        bytes[0x45] = (char) (machine >> 8);
        return bytes;
    };
    const auto starting = [] (std::initializer_list<juce::uint8> start)
    {
        // As long as the PE block, so a header turned down below is turned down for its content
        // and not for being short. For MZ alone the offset at 0x3c reads as 0, which leads back to
        // MZ and not to a PE signature.
        juce::MemoryBlock bytes (0x48, true);
        size_t i = 0;

        for (auto byte : start)
            bytes[i++] = (char) byte;

        return bytes;
    };

    // On Windows itself the strip that knows PE files goes by its plain name.
    const auto onWindows = [] (const char* crossStrip) { return juce::File::getSeparatorChar() == '\\' ? "strip" : crossStrip; };

    // An empty name means that no strip is to be run on the file.
    const std::pair<juce::MemoryBlock, const char*> cases[] = {
        { pe (0x8664), onWindows ("x86_64-w64-mingw32-strip") },
        { pe (0x014c), onWindows ("i686-w64-mingw32-strip") },
        { pe (0xaa64), onWindows ("aarch64-w64-mingw32-strip") },
        { starting ({ 0x7f, 'E', 'L', 'F', 2 }), "strip" },
        { starting ({ 0xcf, 0xfa, 0xed, 0xfe }), "strip" },
        { starting ({ 'M', 'Z' }), "" },                    // a DOS program: no PE header
        { starting ({ 'P', 'K', 3, 4 }), "" },              // no program at all
        { juce::MemoryBlock(), "" },
    };

    // One path serves all rows; the file is deleted when this object goes out of scope.
    const juce::TemporaryFile file;

    for (const auto& [bytes, strip] : cases)
    {
        // Given no bytes, JUCE deletes the file instead of writing an empty one, so the last row
        // asks about a path where no file exists.
        ASSERT_TRUE (file.getFile().replaceWithData (bytes.getData(), bytes.getSize()));
        EXPECT_EQ (ExecutableStrip::programFor (file.getFile()), juce::String (strip)) << juce::String::toHexString (bytes.getData(), 8);
    }
}

//==============================================================================
TEST_F (PackageFolder, VersionsAreListedInOrderAndSelected)
{
    // Written out of order, so the sorted list cannot come from the order of writing.
    for (auto version : { "1.3.2", "1.2.0", "1.3.2p1" })
        write ("orvane44-" + juce::String (version) + ".mfw", TestPackages::orvanePackage (version));

    auto updater = makeUpdater ({ folder.getFullPathName() });
    // The order is that of the packed numbers: 1020099, 1030201, 1030299. Sorted as text, 1.3.2p1
    // would come after 1.3.2.
    EXPECT_EQ (updater->getAvailableFirmwares().joinIntoString (" "), "1.2.0 1.3.2p1 1.3.2");
    EXPECT_EQ (updater->getLatestAvailableFirmware(), "1.3.2");
    // Collecting packages selects nothing, not even the latest; a selection takes a call to
    // selectFirmware.
    EXPECT_EQ (updater->getSelectedFirmwareVersion(), "");

    // The rows run in this order on one updater and build on each other: a refused text leaves
    // what the row before it selected. 1.2 is accepted although the list says 1.2.0, so a caller
    // may get back a text that is not in the list.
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

TEST_F (PackageFolder, APackageWithoutAMemberThatTheMachineSendsIsRefusedWithItsReason)
{
    // Firmware sends in two states, one inside a Check; an erase and a panel update state are
    // commands, which read no member.
    const juce::String definitions =
        "<FirmwareUpdaters><FirmwareUpdater deviceName=\"Orvane 44 CV\" communicationMode=\"MIDI\""
        " MIDIDeviceID=\"000C\" fileNamePattern=\"orvane44-fw-\" initialState=\"Idle\" timeout=\"10\" timeoutState=\"Idle\">"
        "<State name=\"Idle\" pollingMode=\"MIDI ports\"><SendSysEx messageKind=\"erase\"/>"
        "  <SendSysEx messageKind=\"panel update state\"/></State>"
        "<State name=\"DSP\" pollingMode=\"none\"><SendSysEx messageKind=\"orvane44-fw2-$(version)\"/></State>"
        "<State name=\"Panel\" pollingMode=\"none\"><Check name=\"versionNumber\" value=\"false\">"
        "  <SendSysEx messageKind=\"orvane44-fw4-$(version)\"/></Check></State>"
        "</FirmwareUpdater></FirmwareUpdaters>";

    // The last three differ from the expected fw2 name in one respect each: letter case, a folder
    // in front, and 01 for 1 in the version.
    const auto fw2 = firmware ("orvane44-fw2-1.3.2.syx"), fw3 = firmware ("orvane44-fw3-1.3.2.syx"),
               fw4 = firmware ("orvane44-fw4-1.3.2.syx"), fw2Upper = firmware ("ORVANE44-FW2-1.3.2.syx"),
               fw2InFolder = firmware ("firmware/orvane44-fw2-1.3.2.syx"), fw2OtherVersion = firmware ("orvane44-fw2-01.3.2.syx");
    // Builds the expected reason, with the marker already replaced by the package's version.
    const auto missing = [] (const char* name) { return "firmware member '" + juce::String (name) + "', which the updater sends, is not in the package"; };

    struct Case { const char* what; Members members; juce::String refusal; };
    // An empty refusal means that the package is accepted. The first row also holds fw3, which no
    // state sends: extra members do no harm, only absent ones count.
    const Case cases[] = {
        { "every member sent, and one more",     { fw2, fw3, fw4 },             {} },
        { "no DSP firmware",                     { fw3, fw4 },                  missing ("orvane44-fw2-1.3.2.syx") },
        { "no member that a Check sends",        { fw2, fw3 },                  missing ("orvane44-fw4-1.3.2.syx") },
        { "the member's name in another case",   { fw2Upper, fw4 },             missing ("orvane44-fw2-1.3.2.syx") },
        { "the member in a folder",              { fw2InFolder, fw4 },          missing ("orvane44-fw2-1.3.2.syx") },
        { "the version in other words",          { fw2OtherVersion, fw4 },      missing ("orvane44-fw2-1.3.2.syx") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The package has the same name in every case, and clearing the folder makes sure that the
        // updater sees just the current one.
        folder.deleteRecursively();
        folder.createDirectory();

        // Every member gets its manifest line, whatever its name, so the package is consistent and
        // only the comparison with the definitions can fail.
        juce::String manifest;
        for (const auto& member : c.members)
            manifest << line (member);

        auto members = c.members;
        // The manifest is built from the members and then placed in front of them, in a copy
        // because the case itself is const.
        members.insert (members.begin(), textMember ("orvane44-1.3.2.sha", manifest));
        const auto package = write ("orvane44-1.3.2.mfw", archive (members));
        // Without this, a package broken in some other way would also leave the list empty and
        // hide what is being tested.
        ASSERT_EQ (FirmwareUpdater::checkFirmwareFile (package), 1030299) << "a package sound in itself";

        juce::StringArray logged;
        // The sink refers to logged, which lives for one round only. The previous sink has to be
        // back before the round ends, or later messages would be written to a destroyed array.
        const auto previous = kvu_log_set_sink ([&] (const juce::String& text) { logged.add (text); });
        FirmwarePackage::ApplicationFile::ScopedOverride application (folder.getChildFile ("no-archive"));
        juce::StringArray paths { folder.getFullPathName() };
        // Built directly because makeUpdater brings its own definitions. Packages are checked
        // during construction, so the messages arrive before the sink is put back.
        const FirmwareUpdater updater (definitions, "Orvane 44 CV", false, test_support::idleCollaborators(), paths);
        kvu_log_set_sink (previous);

        EXPECT_EQ (updater.getAvailableFirmwares().joinIntoString (" "), c.refusal.isEmpty() ? "1.3.2" : "");
        // The whole log is compared: an accepted package logs nothing, a refused one exactly one
        // line with its full path and reason.
        EXPECT_EQ (logged.joinIntoString ("\n"),
                   c.refusal.isEmpty() ? juce::String() : "Firmware package '" + package.getFullPathName() + "' refused: " + c.refusal);
    }
}

TEST_F (PackageFolder, NoPackageLeavesTheListEmpty)
{
    // Three searches that find nothing: an empty folder, a folder that does not exist and a path
    // that is not absolute.
    auto updater = makeUpdater ({ folder.getFullPathName(), folder.getChildFile ("missing").getFullPathName(), "relative/path" });
    EXPECT_TRUE (updater->getAvailableFirmwares().joinIntoString (" ").isEmpty());
    EXPECT_EQ (updater->getLatestAvailableFirmware(), "");
    EXPECT_FALSE (updater->selectFirmware ("0.0.0"));
}

TEST_F (PackageFolder, PackageNamesDecideWhatIsTaken)
{
    // With direct set, the files themselves are the search paths; otherwise the folder holding
    // them is.
    struct Case { const char* device; std::vector<std::pair<const char*, const char*>> files; bool direct; juce::StringArray listed; };

    // In a folder the name must start with the device's short name in exact case, while the
    // extension may be in capitals. A file named directly skips the test of its start. Lumenta
    // goes by lumta, so lumenta-2.0.0 is passed over, and a device without a short name takes
    // every .mfw.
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

        // The full file paths gathered above are replaced by the one folder.
        if (! c.direct)
            paths = juce::StringArray (folder.getFullPathName());

        EXPECT_EQ (makeUpdater (paths, c.device)->getAvailableFirmwares().joinIntoString (" "), c.listed.joinIntoString (" "));
    }
}

TEST_F (PackageFolder, LaterPackagesReplaceEarlierOnesAndNoPackageKeepsItsFileOpen)
{
    // The package is moved into the program and its loose copy deleted, so the first block below
    // can find it nowhere else.
    const auto program = write ("program", programBytes());
    const auto builtIn = write ("orvane44-1.3.2.mfw", TestPackages::orvanePackage ("1.3.2"));
    ASSERT_TRUE (PackageWriter::appendPackages (program, { builtIn }).wasOk());
    builtIn.deleteFile();

    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    const auto onDesktop = TestPackages::writeFile (desktop.getChildFile ("orvane44-1.3.2.mfw"), TestPackages::orvanePackage ("1.3.2"));

    // A package is held as the bytes that were verified: no file stays open for it.
    {
        // The handles are counted while the updater is alive, since its destruction would close
        // them anyway. Without /proc the count is 0, so this check has force on Linux only.
        auto withoutDesktop = makeUpdater ({}, "Orvane 44 CV", program);
        EXPECT_EQ (withoutDesktop->getAvailableFirmwares().joinIntoString (" "), "1.3.2");
        EXPECT_EQ (openHandlesTo (program), 0) << "the built-in package";
    }

    {
        // The same version now comes from two places and is still listed once.
        auto updater = makeUpdater ({ desktop.getFullPathName() }, "Orvane 44 CV", program);
        EXPECT_EQ (updater->getAvailableFirmwares().joinIntoString (" "), "1.3.2");
        // Selecting is included because it could be the moment at which a package file is opened
        // again.
        EXPECT_TRUE (updater->selectFirmware ("1.3.2"));
        EXPECT_EQ (openHandlesTo (program), 0);
        EXPECT_EQ (openHandlesTo (onDesktop), 0);
    }

    // The desktop lies outside the test's folder, so TearDown would leave this file behind for
    // other tests.
    onDesktop.deleteFile();
}

TEST_F (PackageFolder, HostileFoldersAreSkippedWithoutCrashOrHang)
{
    // The one good package that has to be found among everything added below.
    write ("orvane44-1.3.2.mfw", TestPackages::orvanePackage ("1.3.2"));

    // Thousands of files, a thousand of them junk that passes the name test.
    for (int i = 0; i < 2000; ++i)
        write ("note-" + juce::String (i) + ".txt", bytesOf ("x"));

    // Sizes run from 0 to 299 bytes and then repeat, so empty files are among them. The start and
    // the extension of the name are right, so each has to be opened and turned down by its
    // content.
    for (int i = 0; i < 1000; ++i)
        write ("orvane44-junk-" + juce::String (i) + ".mfw", TestPackages::syntheticFirmware ((size_t) i % 300, i));

    // A folder named like a package. The valid 9.0.0 inside it must not be listed, which shows
    // that the search neither takes the folder for a file nor descends into it.
    folder.getChildFile ("orvane44-folder.mfw").createDirectory();
    TestPackages::writeFile (folder.getChildFile ("orvane44-folder.mfw/orvane44-9.0.0.mfw"), TestPackages::orvanePackage ("9.0.0"));
   #if JUCE_WINDOWS
    // Links, pipes and modes are POSIX's: the folder holds the rest.
    write ("orvane44-2.0.0.mfw", TestPackages::orvanePackage ("2.0.0"));
    const bool canReadAnything = true;
    const juce::StringArray searched { folder.getFullPathName() };
   #else
    // This link points to itself, so it can never be resolved. The next one points to its own
    // folder, where a search that followed links would go round in circles.
    ASSERT_EQ (symlink ("orvane44-loop.mfw", folder.getChildFile ("orvane44-loop.mfw").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink (".", folder.getChildFile ("orvane44-here.mfw").getFullPathName().toRawUTF8()), 0);
    // Opening a pipe for reading normally waits until someone opens it for writing, which never
    // happens here: the test would hang.
    ASSERT_EQ (mkfifo (folder.getChildFile ("orvane44-fifo.mfw").getFullPathName().toRawUTF8(), 0600), 0);

    const auto unreadable = write ("orvane44-2.0.0.mfw", TestPackages::orvanePackage ("2.0.0"));
    chmod (unreadable.getFullPathName().toRawUTF8(), 0);
    // Root may read a file whatever its mode, so under root the 2.0.0 package is listed as well.
    const bool canReadAnything = geteuid() == 0;
    // /dev/zero never ends and the pipe never delivers. Naming them as search paths tests them
    // directly, not just as entries of a folder.
    const juce::StringArray searched { folder.getFullPathName(), "/dev/zero", folder.getChildFile ("orvane44-fifo.mfw").getFullPathName() };
   #endif

    // Counted once everything is in place, so any later difference is the updater's doing.
    const auto before = folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    auto updater = makeUpdater (searched);

    EXPECT_EQ (updater->getAvailableFirmwares().joinIntoString (" "), juce::String (canReadAnything ? "1.3.2 2.0.0" : "1.3.2"));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), before) << "nothing is written";
}

TEST_F (PackageFolder, AbsurdMemberNamesAreOnlyComparedNeverExtracted)
{
    // One name climbs out of the folder, the other is a full path. Either would put a file
    // elsewhere if it were used as a target for extraction.
    auto up = firmware ("../../orvane-escape.syx"), absolute = firmware (folder.getChildFile ("absolute.syx").getFullPathName());
    // The manifest lists both names, so the package is consistent and gets listed: odd names alone
    // are no reason for refusal.
    write ("orvane44-1.0.0.mfw", archive ({ textMember ("orvane44-1.0.0.sha", line (up) + line (absolute)), up, absolute }));

    // The parent is counted because the folder's own contents would not show a file written next
    // to it.
    const auto before = folder.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    EXPECT_EQ (makeUpdater ({ folder.getFullPathName() })->getAvailableFirmwares().joinIntoString (" "), "1.0.0");
    EXPECT_FALSE (folder.getChildFile ("absolute.syx").exists());
    EXPECT_EQ (folder.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), before);
}
