// kvu: the firmware updater in a terminal. The same definitions, engine, packages and ports
// as the window, with no display: over SSH, in scripts, and read aloud by a screen reader.
#include "Kvu.h"
#include "package/PackageCommand.h"
#include "firmware/ProgramFolders.h"
#include "lang/Translations.h"
#include "log/Logging.h"

#include <iostream>

namespace
{
    // One row of the command table: what the usage list and --help print, the options the parser
    // accepts, and the function to run.
    struct Command
    {
        const char* name;
        const char* synopsis;
        const char* description;   // English; printed translated
        // flags stand alone, valueOptions take a value. runCommand() adds --help and --version
        // itself, so no row lists them.
        juce::StringArray flags, valueOptions;
        int (*run) (const Arguments&);
    };

    // runKvu() looks names up here and printUsage() lists the synopses in this order, so a new row
    // makes a command known to both.
    const Command commands[] = {
        { "ports", "kvu ports [--simulate] [--json]",
          NEEDS_TRANS ("Lists the MIDI inputs and outputs, numbered from 1 as --input and --output take them.\n"
                       "When the system's MIDI is out of reach (no sequencer, no permission), says why on stderr."),
          { "--json", "--simulate" }, {}, Kvu::ports },

        { "identify", "kvu identify [--input NAME] [--output NAME] [--simulate] [--json]",
          NEEDS_TRANS ("Asks the MIDI ports for the device and prints what answered: the device, whether it runs\n"
                       "its application, its bootloader or an unfinished panel update, its version and the pair\n"
                       "of ports. Exit status 3 when no device answers, with the reason on stderr when the\n"
                       "system's MIDI is out of reach."),
          { "--json", "--simulate" }, { "--input", "--output" }, Kvu::identify },

        { "check-package", "kvu check-package [--json] FILE...",
          NEEDS_TRANS ("Verifies firmware packages as the updater does and prints, for each, the device, the\n"
                       "version, the firmware members with their sizes and SHA-256 digests, and \"ok\" or the\n"
                       "reason it is refused. Exit status 1 when any package is refused."),
          { "--json" }, {}, Kvu::checkPackage },

        { "check-definitions", "kvu check-definitions [--device NAME] [--console] [--json] FILE",
          NEEDS_TRANS ("Reads a definitions document (StateMachines.xml) as the program does and prints a\n"
                       "summary of it, or the message the program would show, with exit status 1."),
          { "--json", "--console" }, { "--device" }, Kvu::checkDefinitions },

        { "report", "kvu report [FILE]",
          NEEDS_TRANS ("Writes a support report to FILE, or to stdout without one: the program and its build, the\n"
                       "system and its MIDI, the ports, the packages found with their verification, the last\n"
                       "update's states and bytes sent (also one run by the window or another kvu), and the end of\n"
                       "the log. Paths under the home folder are shortened to ~. Exit status 1 when FILE cannot\n"
                       "be written."),
          {}, {}, Kvu::report },

        { "update", "kvu update [--package FILE] [--yes] [--input NAME] [--output NAME] [--simulate [--record DIR]]",
          NEEDS_TRANS ("Runs the device's update, printing the program's texts as they change. Enter installs\n"
                       "when the program offers Install, c cancels; --yes installs without asking. Ctrl-C during\n"
                       "a send cancels it, a second Ctrl-C quits once the engine has stopped."),
          { "--yes", "--simulate" }, { "--package", "--input", "--output", "--record" }, Kvu::update },
    };

    // package has no row in the table because PackageCommand gets its arguments unparsed; the
    // usage list takes its line from here.
    const char* const packageSynopsis = "kvu package build|append ...";

    // The stream depends on the caller: stdout when help was asked for, stderr when no command was
    // given.
    void printUsage (std::ostream& out)
    {
        // The command lines stay as typed: names, options and placeholders are not translated.
        out << juce::translate ("usage: %1").replace ("%1", "kvu COMMAND [OPTIONS]") << "\n\n"
            << juce::translate ("commands:") << "\n";

        for (const auto& command : commands)
            out << "  " << command.synopsis << "\n";

        out << "  " << packageSynopsis << "\n\n"
            << juce::translate ("kvu COMMAND --help describes a command; kvu --version prints the version.") << "\n"
            << juce::translate ("--log FILE, before or after any command, writes a detailed log of it to FILE.") << "\n"
            << juce::translate ("Exit status: 0 done, 1 the operation failed, 2 usage error, 3 no device found.") << "\n";
    }

    int usageError (const juce::String& message, const juce::String& command)
    {
        // For "ports" this gives "kvu ports --help"; with an empty command, as after an unknown
        // one, it gives "kvu --help".
        const auto help = "kvu " + (command.isEmpty() ? juce::String() : command + " ") + "--help";
        return Kvu::fail (message + "\n" + juce::translate ("Try '%1'.").replace ("%1", help), ExitStatus::usage);
    }

    int runCommand (const Command& command, const juce::StringArray& args)
    {
        // Covers the parsing as well as the command, so a UsageError from the run, such as the one
        // report() throws for a second FILE, also ends as a message with this command's hint and
        // ExitStatus::usage.
        try
        {
            // A copy, because the table is const and the two common options are added to it.
            auto flags = command.flags;
            flags.addArray ({ "--help", "--version" });
            const Arguments arguments (args, flags, command.valueOptions);

            // Tested before the version and before the run, so help wins when both options are
            // given and the command does no work.
            if (arguments.has ("--help"))
            {
                std::cout << juce::translate ("usage: %1").replace ("%1", command.synopsis) << "\n\n"
                          << juce::translate (command.description) << "\n";
                return ExitStatus::ok;
            }

            if (arguments.has ("--version"))
            {
                std::cout << Kvu::versionText() << std::endl;
                return ExitStatus::ok;
            }

            return command.run (arguments);
        }
        catch (const Arguments::UsageError& e)
        {
            return usageError (e.message, command.name);
        }
    }

    int runPackage (const juce::StringArray& args)
    {
        if (args.contains ("--version"))
        {
            std::cout << Kvu::versionText() << std::endl;
            return ExitStatus::ok;
        }

        return PackageCommand::run (args, "kvu package");
    }

    /** Takes --language CODE (or --language=CODE) out of the arguments wherever it stands
        before "--", and installs kvu's language: the one named, else the system's (the
        environment). --json keeps to English: its texts are for scripts. Returns a usage
        error, in the system's language when the one named is wrong, or nothing. */
    juce::String startLanguage (juce::StringArray& args)
    {
        juce::String wished;
        // Only noted in the loop: the message is made after a language is installed, so that it
        // can be translated.
        bool valueMissing = false;

        // Stops at "--", so operands after it are kept even if they look like this option. A later
        // --language replaces an earlier one.
        for (int i = 0; i < args.size() && args[i] != "--"; ++i)
        {
            if (args[i] == "--language")
            {
                if (i + 1 >= args.size())
                {
                    valueMissing = true;
                    break;
                }

                wished = args[i + 1];
                // Removal moves the next element to index i, so i steps back and the loop's ++i
                // lands on it. With "--language de ports" at i = 0, "ports" moves to 0 while i
                // becomes -1 and then 0 again.
                args.removeRange (i--, 2);
            }
            else if (args[i].startsWith ("--language="))
            {
                // "--language=" leaves wished empty, which counts below as no wish.
                wished = args[i].fromFirstOccurrenceOf ("=", false, false);
                args.remove (i--);
            }
        }

        const auto folders = ProgramFolders::getTranslationFolders();
        const auto available = Translations::getAvailableLanguages (folders);
        const auto wishedCode = Translations::choose (wished, available);
        // A named language is known only if choose() settled on the same code that
        // languageOfLocaleName() reads from the name; a different result is reported as unknown.
        const bool wishKnown = wished.isEmpty() || wishedCode == Translations::languageOfLocaleName (wished);
        // Without a usable wish the system's language is taken, so the error about a wrong name
        // appears in that one.
        auto code = wished.isNotEmpty() && wishKnown ? wishedCode : Translations::choose (Translations::getSystemLanguage(), available);

        // Overrides a named language too. The flag is looked for in the raw list because no
        // command has parsed its options yet.
        if (args.contains ("--json"))
            code = Translations::english;

        // Must come before the translate() calls below and in the commands, which use what is
        // installed here.
        Translations::install (Translations::load (code, folders));

        if (valueMissing)
            return juce::translate ("%1 needs a value").replace ("%1", "--language");

        if (! wishKnown)
        {
            juce::StringArray codes;

            for (auto& language : available)
                codes.add (language.code);

            // %1 is filled last because it holds the user's text: a name containing "%2" would
            // otherwise have the codes put into it.
            return juce::translate ("unknown language %1 (%2)").replace ("%2", codes.joinIntoString (", ")).replace ("%1", wished.quoted());
        }

        return {};
    }

    /** Takes --log FILE (or --log=FILE) out of the arguments wherever it stands before "--", and
        opens the detailed log in FILE (relative to the working folder). Returns an exit status
        when that cannot be done, or -1 to go on. */
    int startLog (juce::StringArray& args)
    {
        juce::String file;

        // The same walk as in startLanguage(), with i stepping back after each removal; the last
        // --log wins.
        for (int i = 0; i < args.size() && args[i] != "--"; ++i)
        {
            if (args[i] == "--log")
            {
                // Can report at once, unlike startLanguage(), since main() has a language
                // installed by now.
                if (i + 1 >= args.size())
                    return usageError (juce::translate ("%1 needs a file").replace ("%1", "--log"), {});

                file = args[i + 1];
                args.removeRange (i--, 2);
            }
            else if (args[i].startsWith ("--log="))
            {
                file = args[i].fromFirstOccurrenceOf ("=", false, false);
                args.remove (i--);
            }
        }

        // No --log, or one with an empty name, means no detailed log and no error.
        if (file.isEmpty())
            return -1;

        const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (file);

        if (! kvu_log_enable_detailed_file (path, "kvu for " + Kvu::deviceName))
            return Kvu::fail (juce::translate ("the log file %1 cannot be written").replace ("%1", path.getFullPathName().quoted()),
                              ExitStatus::failed);

        // Exit statuses start at 0, so -1 lets main() tell "go on" from a status to return.
        return -1;
    }

    // Works on its own copy of the list, takes the command's name off and passes the rest on. The
    // table is tried first, then the names that have no row.
    int runKvu (juce::StringArray args)
    {
        // With no arguments args[0] is an empty string and remove() does nothing, as StringArray
        // tolerates indexes out of range; the empty name is handled below.
        const auto name = args[0];
        args.remove (0);

        for (const auto& command : commands)
            if (name == command.name)
                return runCommand (command, args);

        if (name == "package")
            return runPackage (args);

        if (name == "--help" || name == "help")
        {
            printUsage (std::cout);
            return ExitStatus::ok;
        }

        if (name == "--version")
        {
            std::cout << Kvu::versionText() << std::endl;
            return ExitStatus::ok;
        }

        // A bare kvu is a usage error, so the list goes to stderr and stdout stays empty.
        if (name.isEmpty())
        {
            printUsage (std::cerr);
            return ExitStatus::usage;
        }

        return usageError (juce::translate ("unknown command %1").replace ("%1", name), {});
    }
}

int main (int argc, char** argv)
{
    MidiAccess::routeSystemMessagesToLog();

    juce::StringArray args;

    // Starts at 1 because argv[0] is the program itself. Reading UTF-8 keeps port and file names
    // outside ASCII intact.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // The language first: the log's own errors are messages in it too.
    const auto languageError = startLanguage (args);

    // A language error is held back until the log is open. If the log fails as well, only the
    // log's error is printed.
    if (const auto status = startLog (args); status >= 0)
        return status;

    const auto status = languageError.isEmpty() ? runKvu (args) : usageError (languageError, {});
    // Comes after the command has returned, so that the log covers it to its end.
    kvu_log_stop();
    return status;
}
