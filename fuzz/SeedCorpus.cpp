// Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/ from the project's own
// fixtures: the built-in definitions, packages made by the package writer, replies made by the
// device emulator. Usage: kvu_fuzz_seeds <fuzz/corpus folder>
#include "FuzzSupport.h"
#include "BinaryData.h"
#include "emulator/DeviceProtocol.h"
#include "support/TestPackages.h"

#include <iostream>

namespace
{
    using Bytes = DeviceProtocol::Bytes;
    using Member = PackageWriter::Member;

    // The root of the output, with one subfolder per fuzz target. main sets it before the first
    // write, which every writer below relies on.
    juce::File corpus;

    // The other two overloads end here. A seed of the same name is replaced, but files of other
    // names from an earlier run stay, so a renamed seed leaves its old file behind.
    void write (const juce::String& target, const juce::String& name, const void* data, size_t size)
    {
        const auto file = corpus.getChildFile (target).getChildFile (name);
        // The first seed of a target finds no folder yet; for the later ones this changes nothing.
        file.getParentDirectory().createDirectory();

        if (! file.replaceWithData (data, size))
        {
            std::cerr << "cannot write " << file.getFullPathName() << std::endl;
            std::exit (1);
        }
    }

    void write (const juce::String& target, const juce::String& name, const juce::MemoryBlock& block)
    {
        write (target, name, block.getData(), block.getSize());
    }

    // The byte count leaves out the terminating zero, so the seed holds the text alone.
    void write (const juce::String& target, const juce::String& name, const juce::String& text)
    {
        write (target, name, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    // Ends the program at the first failure, so a package or archive that could not be built never
    // reaches write(). std::exit still runs the exit handlers, which remove the scratch folder if
    // it was made.
    void check (const juce::Result& result)
    {
        if (result.failed())
        {
            std::cerr << result.getErrorMessage() << std::endl;
            std::exit (1);
        }
    }

    //==============================================================================
    juce::String machine (const juce::String& attributes, const juce::String& states)
    {
        // Plain joining with no escaping or checking: callers pass malformed attributes and states
        // on purpose.
        return "<FirmwareUpdater " + attributes + ">" + states + "</FirmwareUpdater>";
    }

    juce::String document (const juce::String& body)
    {
        return "<FirmwareUpdaters>" + body + "</FirmwareUpdaters>";
    }

    // Accepted documents come first, in several forms, then refused ones, so that the fuzzer
    // starts on both sides of the parser's decision.
    void writeDefinitions()
    {
        write ("definitions", "builtin.xml", BinaryData::StateMachines_xml, (size_t) BinaryData::StateMachines_xmlSize);

        const juce::String minimal (FuzzSupport::minimalDefinitions());
        write ("definitions", "minimal.xml", minimal);
        // The definitions fuzzer constructs its updater with consoleMode false and then true, so
        // each value of the attribute has a seed.
        write ("definitions", "minimal-console.xml", minimal.replace ("consoleMode=\"false\"", "consoleMode=\"true\""));

        // The same document as UTF-16 with a byte-order mark, and as UTF-8 with one.
        juce::MemoryOutputStream utf16;
        // The two flags choose UTF-16 and its byte-order mark. The minimal document is a single
        // line, so the null line ending has nothing to change.
        utf16.writeText (minimal, true, true, nullptr);
        write ("definitions", "minimal-utf16.xml", utf16.getMemoryBlock());

        juce::MemoryOutputStream utf8;
        utf8.writeText (minimal, false, true, nullptr);
        write ("definitions", "minimal-utf8-bom.xml", utf8.getMemoryBlock());

        // The valid attributes that several broken documents alter by replacing exact text, such
        // as initialState="Idle". If that text changes here, the replacement finds nothing and the
        // seed silently becomes a valid document.
        const juce::String orvane = R"(deviceName="Orvane 44 CV" communicationMode="MIDI" MIDIDeviceID="000C" )"
                                    R"(fileNamePattern="orvane44-fw-" initialState="Idle" timeout="45" timeoutState="Idle")";
        // A valid pair of states, so that a document built with it is refused for its other
        // defect. The duplicated-state seed adds a second "Idle" to it.
        const juce::String twoStates = R"(<State name="Idle" pollingMode="midi device inquiry"/><State name="Done" pollingMode="none"/>)";

        // Every instruction and transition, in a machine the parser accepts.
        write ("definitions", "instructions.xml", document (machine (orvane,
            R"(<State name="Idle" pollingMode="midi device inquiry" timeoutState="Done">)"
            R"(<TextField name="mainTextField" text="Hello" visible="false">more text</TextField>)"
            R"(<Button name="actionButton" text="Install" state="enabled" gotoState="Done"/>)"
            R"(<Print text="true"/><Wait time="0.25"/>)"
            R"(<Check name="versionNumber" value="true"><GotoState state="Done"/></Check>)"
            R"~(<SendSysEx messageKind="orvane44-fw2-$(version)" endPollingMode="midi device inquiry" packetSize="64" waitTime="2">)~"
            R"(<PollingState value="Device detected" gotoState="Done"/></SendSysEx>)"
            R"(<PollingState value="panel erased" gotoState="Idle"/><!-- a comment --><![CDATA[text]]>)"
            R"(</State><State name="Done" pollingMode="none"/>)")));

        // Documents the parser refuses, each for a reason of its own.
        const std::pair<const char*, juce::String> broken[] = {
            { "no-root.xml",            "<Other/>" },
            { "empty.xml",              "" },
            { "no-machine.xml",         document ("") },
            { "no-device-name.xml",     document (machine ("", twoStates)) },
            { "bad-device-id.xml",      document (machine (juce::String (orvane).replace ("000C", "00G"), twoStates)) },
            { "no-initial-state.xml",   document (machine (juce::String (orvane).replace ("initialState=\"Idle\"", "initialState=\"Nowhere\""), twoStates)) },
            { "state-without-name.xml", document (machine (orvane, R"(<State pollingMode="none"/>)")) },
            { "duplicated-state.xml",   document (machine (orvane, twoStates + R"(<State name="Idle" pollingMode="none"/>)")) },
            { "missing-goto.xml",       document (machine (orvane, R"(<State name="Idle" pollingMode="none"><GotoState state="Nowhere"/></State>)")) },
            { "two-machines.xml",       document (machine (orvane, twoStates) + machine (orvane, twoStates)) },
            { "doctype.xml",            "<!DOCTYPE x [<!ENTITY e \"e\">]>" + document (machine (orvane, twoStates)) },
            { "deep.xml",               document (juce::String::repeatedString ("<a>", 80) + juce::String::repeatedString ("</a>", 80)) },
            { "unclosed.xml",           "<FirmwareUpdaters><FirmwareUpdater " + orvane },
        };

        for (const auto& [name, text] : broken)
            write ("definitions", name, text);
    }

    //==============================================================================
    /** The three members of an Orvane 44 CV package, small: the fuzzer mutates every byte. */
    std::vector<Member> orvaneMembers (const juce::String& version, bool deflated = false)
    {
        auto members = TestPackages::orvaneMembers (version, { 32, 48, 64 });

        // Members are stored unless asked otherwise, so a byte the fuzzer changes is a byte of the
        // firmware itself and not of a compressed stream.
        for (auto& m : members)
            m.deflated = deflated;

        return members;
    }

    // A consistent package: the builder makes the manifest from the members, and the manifest's
    // name carries the version, as in orvane44-1.3.2.sha.
    juce::MemoryBlock package (const juce::String& version)
    {
        juce::MemoryBlock block;
        check (PackageWriter::buildPackage ("orvane44-" + version + ".sha", orvaneMembers (version), block));
        return block;
    }

    // Writes the members just as given and adds no manifest, which lets writePackages() combine
    // contents that do not agree.
    juce::MemoryBlock archive (const std::vector<Member>& members)
    {
        juce::MemoryBlock block;
        check (PackageWriter::writeArchive (members, 0, block));
        return block;
    }

    Member text (const juce::String& name, const juce::String& content)
    {
        return { name, juce::MemoryBlock (content.toRawUTF8(), content.getNumBytesAsUTF8()), false };
    }

    // Two consistent packages first, then variations on one list of deflated members, in which the
    // manifest is changed, alone or absent.
    void writePackages()
    {
        write ("package", "release.mfw", package ("1.3.2"));
        write ("package", "pre-release.mfw", package ("1.1.0p0"));

        auto members = orvaneMembers ("1.3.2", true);
        const auto manifest = PackageWriter::makeManifest (members);
        // Puts the manifest before a copy of the members, leaving the list itself untouched for
        // the next variation. The manifest's name is fixed, so the text given must belong to
        // version 1.3.2.
        auto withManifest = [&] (const juce::String& manifestText)
        {
            std::vector<Member> all { text ("orvane44-1.3.2.sha", manifestText) };
            all.insert (all.end(), members.begin(), members.end());
            return all;
        };

        write ("package", "deflated.mfw", archive (withManifest (manifest)));
        write ("package", "crlf-manifest.mfw", archive (withManifest (manifest.replace ("\n", "\r\n"))));
        // Swaps the first character for another hexadecimal digit, so the manifest keeps its
        // length and form and only the digest is wrong: "3f..." becomes "af...", and "af..."
        // becomes "bf...".
        write ("package", "wrong-digest.mfw", archive (withManifest (manifest.replaceSection (0, 1, manifest[0] == 'a' ? "b" : "a"))));
        // A manifest of one empty line, with no firmware member beside it.
        write ("package", "manifest-only.mfw", archive ({ text ("orvane44-1.2.0.sha", "\n") }));
        // The members of deflated.mfw again, so the missing manifest is the only difference.
        write ("package", "no-manifest.mfw", archive (members));
    }

    void writeAppendedArchives()
    {
        // A stand-in program: bytes that are no archive, then the archive the package tool appends.
        const auto folder = FuzzSupport::scratchFolder();
        // appendPackages() takes files, so the packages go through the scratch folder, which is
        // removed at exit.
        const auto release = folder.getChildFile ("orvane44-1.3.2.mfw");
        const auto preRelease = folder.getChildFile ("orvane44-1.1.0p0.mfw");
        // The package is built twice, once for the bytes and once for the size, so both builds
        // must be equally long. The temporaries last to the end of the statement, which keeps the
        // pointer valid during the write.
        release.replaceWithData (package ("1.3.2").getData(), package ("1.3.2").getSize());
        preRelease.replaceWithData (package ("1.1.0p0").getData(), package ("1.1.0p0").getSize());

        const std::pair<const char*, juce::Array<juce::File>> programs[] = {
            { "one-package", { release } },
            { "two-packages", { release, preRelease } },
        };

        for (const auto& [name, packages] : programs)
        {
            const auto program = folder.getChildFile (name);
            const auto start = TestPackages::syntheticFirmware (256, 7);
            // This starts the file afresh, so it must come before the append; afterwards it would
            // wipe the archive out.
            program.replaceWithData (start.getData(), start.getSize());
            check (PackageWriter::appendPackages (program, packages));

            juce::MemoryBlock bytes;
            // Read back only after the append, so the seed holds the leading bytes and the archive
            // together.
            program.loadFileAsData (bytes);
            write ("appended_archive", juce::String (name) + ".bin", bytes);
        }

        // The same leading bytes with nothing appended, for the case where no archive is found.
        write ("appended_archive", "no-archive.bin", TestPackages::syntheticFirmware (256, 7));
    }

    //==============================================================================
    void writeMidi()
    {
        using P = DeviceProtocol;
        using Model = P::Model;
        using Mode = P::Mode;

        const auto app = P::Version::release (1, 3, 2);
        const auto pre = P::Version::preRelease (1, 3, 2, 5);
        const auto shortForm = P::Version::shortRelease (7);
        const auto boot = P::Version::release (1, 0, 3);
        // A fixed seed gives the same garbage on every run. The generator is shared by all models,
        // so adding or moving one changes the garbage of those after it.
        juce::Random random (11);

        std::vector<std::pair<juce::String, std::vector<Bytes>>> streams;

        for (auto model : { Model::orvane44, Model::lumenta, Model::tarvex, Model::otherMaker })
        {
            // Makes the name fit for a file: "Orvane 44 CV" would become "orvane44cv".
            const auto name = P::facts (model).name.removeCharacters (" ").toLowerCase();
            const auto reply = P::identityReply (model, Mode::application, app, boot);

            streams.push_back ({ name + "-application", { reply } });
            streams.push_back ({ name + "-pre-release", { P::identityReply (model, Mode::application, pre, boot) } });
            streams.push_back ({ name + "-short-form", { P::identityReply (model, Mode::application, shortForm, boot) } });
            streams.push_back ({ name + "-bootloader", { P::identityReply (model, Mode::bootloader, app, boot),
                                                         P::identityReply (model, Mode::bootloader, app, boot, true) } });
            // The intact reply comes last, so the reader meets it only after the damaged ones.
            streams.push_back ({ name + "-truncated-and-garbage", { P::truncated (reply), P::garbage (reply, random), reply } });
        }

        std::vector<Bytes> panel { P::alternativeReply() };

        // Codes 0 to 6 give seven replies, so with the alternative reply the stream holds eight
        // messages.
        for (int code = 0; code <= 6; ++code)
            panel.push_back (P::panelStateReply (code));

        streams.push_back ({ "panel-states", panel });

        for (const auto& [name, messages] : streams)
        {
            // Even first byte: one MIDI byte stream; odd: each message after its length.
            Bytes stream { 0 }, prefixed { 1 };

            for (const auto& m : messages)
            {
                stream.insert (stream.end(), m.begin(), m.end());
                // The length has to fit one byte, so a longer message is cut and the same limit is
                // used for the copy below. A message of 300 bytes gives the length 255 and its
                // first 255 bytes; one of 15 gives 15 and all of it.
                prefixed.push_back ((juce::uint8) juce::jmin ((size_t) 255, m.size()));
                prefixed.insert (prefixed.end(), m.begin(), m.begin() + (long) juce::jmin ((size_t) 255, m.size()));
            }

            // Both forms carry the same messages, so each way of delivering them starts from the
            // same material.
            write ("selector_midi", name + ".midi", stream.data(), stream.size());
            write ("selector_midi", name + ".lengths", prefixed.data(), prefixed.size());
        }
    }

    void writeVersions()
    {
        // The file name keeps only the listed characters, so " 1. +2.3" is saved as text-1.2.3.txt
        // while its content stays unchanged. Two texts that reduce to one name would overwrite
        // each other.
        for (const auto* text : { "1.3.2", "1.1.0p0", "1.2", "2", "1.2.3.4", "1.2.3p4p5", "Unknown", "", "0.0.0p98",
                                  "2147.48.36p47", "-1.-2.-3p-4", " 1. +2.3" })
            write ("versions", juce::String ("text-") + juce::String (text).toLowerCase().retainCharacters ("0123456789.pknow-")
                                 + ".txt", text, std::strlen (text));

        // Each number is written as its raw bytes in this machine's order. 1030299 is the number
        // of version 1.3.2; the negative values and both ends of the range lie outside ordinary
        // versions.
        for (const int number : { 0, 99, 1010000, 1010099, 1030299, -1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min() })
            write ("versions", "int-" + juce::String (number) + ".bin", &number, sizeof (number));
    }
}

int main (int argc, char** argv)
{
    // Wrong usage returns 2, which tells it apart from the 1 of a failed write or build.
    if (argc != 2)
    {
        std::cerr << "usage: kvu_fuzz_seeds <fuzz/corpus folder>" << std::endl;
        return 2;
    }

    // An absolute argument is taken as it is, a relative one from the current folder.
    corpus = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    // The writers share only the corpus and scratch folders and use different names there, so
    // their order is free.
    writeDefinitions();
    writePackages();
    writeAppendedArchives();
    writeMidi();
    writeVersions();
    return 0;
}
