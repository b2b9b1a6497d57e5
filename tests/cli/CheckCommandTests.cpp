// kvu check-definitions and kvu check-package, run as the real program over the tables of
// broken documents and refused packages that the parser's and the verifier's tests use; and
// its help, its checks' verdicts and their reasons in other languages, with --json in English
// in every one.
#include "support/BrokenDefinitions.h"
#include "support/BuildPaths.h"
#include "support/PackageCases.h"

#include <gtest/gtest.h>

namespace
{
    // The outcome of one run of the program, with the status first because kvu() and the tests
    // rely on that order.
    struct Run
    {
        // The program's exit code, or -1 when it could not be started or had to be killed, so that
        // such a run matches neither the 0 nor the 1 that the tests expect.
        int status;
        juce::String output;    // standard output only
    };

    // Runs the built program to its end and returns what it wrote. The arguments go over as a
    // list, not as one command line, so a path with a space in it stays one argument.
    Run kvu (const juce::StringArray& arguments)
    {
        juce::StringArray command { test_support::builtProgram ("kvu").getFullPathName() };
        command.addArray (arguments);

        juce::ChildProcess process;

        // Only standard output is asked for, so text on standard error cannot upset the tests that
        // compare the whole output.
        if (! process.start (command, juce::ChildProcess::wantStdOut))
            return { -1, {} };

        // Reading comes before waiting: a program that fills the pipe stops until somebody reads
        // it, and would never finish if we waited first. The 60 seconds below therefore start once
        // the output has ended.
        const auto output = process.readAllProcessOutput();

        if (! process.waitForProcessToFinish (60000))
        {
            process.kill();
            return { -1, output };
        }

        return { (int) process.getExitCode(), output };
    }

    // One name is one path, which several tests share, so each test writes its file before it runs
    // kvu on it.
    juce::File scratchFile (const juce::String& name)
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("cli").getChildFile (name);
    }

    // Replaces whatever an earlier case left under this name and returns the file, ready to be
    // passed to kvu by its full path.
    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = TestPackages::writeFile (scratchFile (name), bytes);
        // For a file that is already there create() changes nothing, so it needs no test of the
        // size first.
        file.create();   // an empty block leaves no file behind
        return file;
    }
}

//==============================================================================
TEST (CheckDefinitions, BrokenDocumentsGiveTheAlertsMessageAndStatusOne)
{
    const auto file = scratchFile ("StateMachines.xml");

    for (const auto& c : BrokenDefinitions::brokenDocuments())
    {
        SCOPED_TRACE (c.what);
        // replaceWithText needs the folder to exist; creating it again in later rounds does no
        // harm.
        file.getParentDirectory().createDirectory();
        // A failed write has to end the test, or kvu would read the document of the case before
        // and be judged by this case's message.
        ASSERT_TRUE (file.replaceWithText (c.text));

        const auto run = kvu ({ "check-definitions", file.getFullPathName() });
        EXPECT_EQ (run.status, 1);
        // The comparison covers the whole output, so an extra line before or after the message
        // fails too.
        EXPECT_EQ (run.output, c.message + "\n");
    }

    // Scripts get the same message inside one JSON document.
    const auto last = BrokenDefinitions::brokenDocuments().back();
    // The loop leaves this same document behind; writing it again keeps this part independent of
    // the loop.
    file.replaceWithText (last.text);
    const auto run = kvu ({ "check-definitions", "--json", file.getFullPathName() });
    const auto json = juce::JSON::parse (run.output);
    EXPECT_EQ (run.status, 1);
    // Output that is not JSON parses to an empty value, whose "ok" also reads as false. The
    // message compared below is what tells the two apart.
    EXPECT_FALSE ((bool) json["ok"]);
    // Inside JSON the message has no closing newline; the plain output above adds one.
    EXPECT_EQ (json["message"].toString(), last.message);
}

TEST (CheckDefinitions, AcceptedDocumentsAreSummarised)
{
    const auto builtIn = test_support::sourceFolder().getChildFile ("resources/StateMachines.xml");

    const auto text = kvu ({ "check-definitions", builtIn.getFullPathName() });
    EXPECT_EQ (text.status, 0);
    // The newline in the expected text pins the end of the line, so a longer state name that
    // merely starts this way does not pass.
    EXPECT_TRUE (text.output.contains ("Initial state: Idle, no device\n")) << text.output;
    EXPECT_TRUE (text.output.contains ("States (16):\n")) << text.output;
    EXPECT_TRUE (text.output.contains ("  Tarvex (consoleMode false)\n")) << text.output;

    const auto run = kvu ({ "check-definitions", "--json", "--device", "Tarvex", builtIn.getFullPathName() });
    const auto json = juce::JSON::parse (run.output);
    EXPECT_EQ (run.status, 0);
    // The ID is a string of four digits: as a number it would come out as 8 and lose its zeros.
    EXPECT_EQ (json["MIDIDeviceID"].toString(), "0008");
    EXPECT_EQ (json["machines"].size(), 3);
    // The first state listed is the one that the plain summary calls the initial state.
    EXPECT_EQ (json["states"][0].toString(), "Idle, no device");

    // The console-mode machine that the document lacks is the program's own refusal.
    const auto console = kvu ({ "check-definitions", "--console", builtIn.getFullPathName() });
    EXPECT_EQ (console.status, 1);
    EXPECT_EQ (console.output, "No <FirmwareUpdater> element for 'Orvane 44 CV' with consoleMode = true.\n"
                               "\nThe app will quit.\n");
}

//==============================================================================
TEST (CheckPackage, RefusedPackagesGiveTheVerifiersReason)
{
    for (const auto& [reason, bytes] : PackageCases::refusedCases())
    {
        SCOPED_TRACE (reason);
        // Every case goes under the same file name, so only the bytes can account for the
        // different reasons.
        const auto file = write ("orvane44-1.3.2.mfw", bytes);
        const auto run = kvu ({ "check-package", file.getFullPathName() });

        EXPECT_EQ (run.status, 1);
        // The verdict has to be the last line; what is reported before it is left open here.
        EXPECT_TRUE (run.output.endsWith ("\n  refused: " + reason + "\n")) << run.output;
    }
}

TEST (CheckPackage, EveryPackageIsReportedAndOneRefusalFailsTheRun)
{
    // The expected hash is taken from these members and not from the package, so orvaneMembers and
    // orvanePackage must give the same bytes for one version.
    const auto members = TestPackages::orvaneMembers ("1.3.2");
    const auto good = write ("orvane44-1.3.2.mfw", TestPackages::orvanePackage ("1.3.2"));
    // A package whose manifest does not list its member a.syx, which is the reason expected at the
    // end of this test.
    const auto bad = write ("lumta-1.0.0.mfw", PackageCases::archive ({ PackageCases::textMember ("lumta-1.0.0.sha", ""), PackageCases::a }));

    const auto ok = kvu ({ "check-package", good.getFullPathName() });
    EXPECT_EQ (ok.status, 0);
    EXPECT_TRUE (ok.output.contains ("  device:   Orvane 44 CV\n  version:  1.3.2\n  manifest: orvane44-1.3.2.sha\n")) << ok.output;
    EXPECT_TRUE (ok.output.contains ("  member:   orvane44-fw2-1.3.2.syx, 3000 bytes, sha256 "
                                       + juce::SHA256 (members[0].data).toHexString() + "\n")) << ok.output;
    EXPECT_TRUE (ok.output.endsWith ("\n  ok\n")) << ok.output;

    const auto both = kvu ({ "check-package", "--json", good.getFullPathName(), bad.getFullPathName() });
    const auto json = juce::JSON::parse (both.output);
    // One refused package is enough for status 1, although the first was accepted and is still
    // reported as such.
    EXPECT_EQ (both.status, 1);
    // The entries are indexed below, so the test stops here if there are not two of them.
    ASSERT_EQ (json["packages"].size(), 2);
    EXPECT_TRUE ((bool) json["packages"][0]["ok"]);
    EXPECT_EQ ((int) json["packages"][0]["members"][2]["size"], 5000);
    EXPECT_FALSE ((bool) json["packages"][1]["ok"]);
    // A refused package still names its device beside the reason.
    EXPECT_EQ (json["packages"][1]["device"].toString(), "Lumenta");
    EXPECT_EQ (json["packages"][1]["reason"].toString(), "firmware member 'a.syx' is not listed in the manifest");
}

//==============================================================================
TEST (KvuLanguage, HelpAndChecksInTheUsersLanguageWithTheirColumnsAndJsonAsItIs)
{
    const auto help = kvu ({ "--language", "de", "--help" });
    EXPECT_EQ (help.status, 0);
    EXPECT_TRUE (help.output.startsWith ("Aufruf: kvu COMMAND [OPTIONS]\n\nBefehle:\n  kvu ports [--simulate] [--json]\n")) << help.output;
    EXPECT_TRUE (help.output.endsWith ("\nExit-Status: 0 erledigt, 1 Vorgang fehlgeschlagen, 2 Aufruffehler, 3 kein Gerät gefunden.\n"))
        << help.output;

    // The captions of each language lined up after the widest; a Japanese character takes two columns.
    struct Row { const char* language; const char* deviceLine; const char* memberLine; };

    // Each pair shows one column for the values. In German "Bestandteil:" takes 12 columns and a
    // space, so "Gerät:" with 6 gets 7 spaces, and both values start after 13. In Japanese "デバイス:"
    // takes 4 x 2 + 1 = 9 columns and 5 spaces, which makes 14.
    const Row rows[] = {
        { "en", "\n  device:   Orvane 44 CV\n",       "\n  member:   orvane44-fw2-1.3.2.syx, 3000 bytes, sha256 " },
        { "de", "\n  Gerät:       Orvane 44 CV\n",    "\n  Bestandteil: orvane44-fw2-1.3.2.syx, 3000 Bytes, sha256 " },
        { "fr", "\n  appareil :  Orvane 44 CV\n",     "\n  élément :   orvane44-fw2-1.3.2.syx, 3000 octets, sha256 " },
        { "es", "\n  dispositivo: Orvane 44 CV\n",    "\n  elemento:    orvane44-fw2-1.3.2.syx, 3000 bytes, sha256 " },
        { "ja", "\n  デバイス:     Orvane 44 CV\n",   "\n  メンバー:     orvane44-fw2-1.3.2.syx、3000 バイト、sha256 " },
    };

    const auto good = write ("orvane44-1.3.2.mfw", TestPackages::orvanePackage ("1.3.2"));
    const auto bad = write ("lumta-1.0.0.mfw", PackageCases::archive ({ PackageCases::textMember ("lumta-1.0.0.sha", ""), PackageCases::a }));

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.language);
        const auto run = kvu ({ "check-package", "--language", row.language, good.getFullPathName() });
        EXPECT_EQ (run.status, 0);
        // The newline at the start of each expected line makes the indentation part of the check.
        EXPECT_TRUE (run.output.contains (juce::CharPointer_UTF8 (row.deviceLine))) << run.output;
        EXPECT_TRUE (run.output.contains (juce::CharPointer_UTF8 (row.memberLine))) << run.output;
    }

    // The verdicts translated, the verifier's reason too, with the member's name as it is.
    const auto german = kvu ({ "check-package", "--language=de", good.getFullPathName(), bad.getFullPathName() });
    EXPECT_EQ (german.status, 1);
    EXPECT_TRUE (german.output.contains ("\n  angenommen\n")) << german.output;
    // The two escapes are the UTF-8 bytes of "ü". A hex escape runs on as long as hex digits
    // follow, and here the "h" ends it; a letter from a to f in that place would be swallowed.
    EXPECT_TRUE (german.output.endsWith (juce::CharPointer_UTF8 ("\n  abgelehnt: Firmware-Bestandteil 'a.syx' ist nicht im Manifest aufgef\xc3\xbchrt\n")))
        << german.output;

    const auto builtIn = test_support::sourceFolder().getChildFile ("resources/StateMachines.xml");
    const auto definitions = kvu ({ "check-definitions", "--language", "de", builtIn.getFullPathName() });
    EXPECT_EQ (definitions.status, 0);
    // Only the captions are translated: the state's name stays as the document has it.
    EXPECT_TRUE (definitions.output.contains ("\nAnfangszustand: Idle, no device\nZustände (16):\n")) << definitions.output;

    // A document's errors as the window's alert tells them, with the document's names as written.
    const auto broken = scratchFile ("StateMachines.xml");
    // The added state repeats the name of one in twoStates, which makes the document fail on the
    // duplicate.
    ASSERT_TRUE (broken.replaceWithText (BrokenDefinitions::withStates (BrokenDefinitions::twoStates + R"(<State name="Idle" pollingMode="none"/>)")));
    const auto refusal = kvu ({ "check-definitions", "--language", "de", broken.getFullPathName() });
    EXPECT_EQ (refusal.status, 1);
    EXPECT_EQ (refusal.output, "Zustand 'Idle' ist doppelt vorhanden.\n\nDas Programm wird beendet.\n");

    // With --json the message stays English even though a language is asked for.
    const auto refusalJson = kvu ({ "check-definitions", "--json", "--language", "de", broken.getFullPathName() });
    EXPECT_EQ (juce::JSON::parse (refusalJson.output)["message"].toString(), "State 'Idle' is duplicated.\n\nThe app will quit.");

    // Scripts read the same document in every language.
    const auto english = kvu ({ "check-package", "--json", good.getFullPathName(), bad.getFullPathName() });
    const auto json = kvu ({ "check-package", "--json", "--language", "de", good.getFullPathName(), bad.getFullPathName() });
    EXPECT_EQ (json.status, english.status);
    // The outputs are compared character for character, so a single translated word or a different
    // order of fields fails.
    EXPECT_EQ (json.output, english.output);
    // Two runs that failed alike would also be equal, so the content is checked once as well.
    EXPECT_EQ (juce::JSON::parse (json.output)["packages"][1]["reason"].toString(), "firmware member 'a.syx' is not listed in the manifest");
}
