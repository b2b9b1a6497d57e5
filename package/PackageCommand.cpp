/*
 * Turns command-line words into building a package or appending packages to an executable, and
 * answers with an exit status. run takes off the first word and passes the rest to a Tool, which
 * holds just the program name for its messages. build gathers the members in memory, has
 * PackageWriter make the bytes and writes them; append settles on a strip, strips into a temporary
 * file, appends there and moves the result over the executable. Both check the number of arguments
 * before they touch a file.
 */
#include "package/PackageCommand.h"
#include "package/PackageWriter.h"
#include "package/ExecutableStrip.h"
#include "firmware/FirmwareFileNames.h"

#include <iostream>

namespace
{
    constexpr int failed = 1, usageError = 2;

    struct Tool
    {
        juce::String programName;

        // Hands the status back, so that a caller can report and leave in one return statement.
        int fail (const juce::String& message, int status = failed) const
        {
            std::cerr << programName << ": " << message << std::endl;
            return status;
        }

        int usageFailure (const juce::String& message) const
        {
            return fail (message + "\n" + PackageCommand::usage (programName), usageError);
        }

        // getChildFile returns an absolute path as it is and resolves a relative one against the
        // working directory; juce::File's own constructor expects an absolute path.
        static juce::File fileArgument (const juce::String& path)
        {
            return juce::File::getCurrentWorkingDirectory().getChildFile (path);
        }

        int build (juce::StringArray args) const
        {
            juce::String manifestName;

            // StringArray gives an empty string for an index out of range, so this needs no size
            // check. With "--manifest a-1.sha p.mfw m.syx" two words go and args[0] becomes p.mfw;
            // with "--manifest" alone nothing is left and the count below fails.
            if (args[0] == "--manifest")
            {
                manifestName = args[1];
                args.removeRange (0, 2);
            }

            if (args.size() < 2)
                return usageFailure (juce::translate ("build needs a package and at least one member"));

            const auto package = fileArgument (args[0]);

            // The extension may be in either case here, while .sha and .syx below must be in lower
            // case.
            if (getFileExtension (package.getFileName()).toLowerCase() != ".mfw")
                return fail (juce::translate ("a package name must end with .mfw: %1").replace ("%1", args[0]));

            // An empty name given with --manifest ends up here as well and gets the default.
            if (manifestName.isEmpty())
                manifestName = getFileNameWithoutExtension (package.getFileName()) + ".sha";

            // The default name takes the same test, so a package whose own name carries no version
            // needs --manifest.
            if (! manifestName.endsWith (".sha") || versionFromFileName (manifestName) < 0)
                return fail (juce::translate ("the manifest name must end with .sha and carry a version after a \"-\": %1").replace ("%1", manifestName));

            std::vector<PackageWriter::Member> members;

            for (int i = 1; i < args.size(); ++i)
            {
                const auto file = fileArgument (args[i]);
                // Only the file name goes into the package; the folders of the argument are
                // dropped.
                PackageWriter::Member member { file.getFileName(), {}, false };

                if (! member.name.endsWith (".syx"))
                    return fail (juce::translate ("a firmware member's name must end with .syx: %1").replace ("%1", args[i]));

                if (! file.existsAsFile() || ! file.loadFileAsData (member.data))
                    return fail (juce::translate ("cannot read %1").replace ("%1", args[i]));

                members.push_back (std::move (member));
            }

            // The whole package is made in memory first, so a failure up to here leaves an
            // existing package file untouched.
            juce::MemoryBlock bytes;
            const auto result = PackageWriter::buildPackage (manifestName, members, bytes);

            if (result.failed())
                return fail (result.getErrorMessage());

            if (! package.replaceWithData (bytes.getData(), bytes.getSize()))
                return fail (juce::translate ("cannot write %1").replace ("%1", args[0]));

            return 0;
        }

        int append (juce::StringArray args) const
        {
            // Stripped first, with the strip that knows the file unless one is named: a strip
            // after the append would drop the archive.
            juce::String strip;
            // Tells "the user has decided" apart from "look at the file". --strip sets it with a
            // program, --no-strip sets it with strip left empty, and without either programFor
            // decides.
            bool stripNamed = false;

            if (args[0] == "--strip")
            {
                // An empty name has to be refused, since an empty strip means "do not strip"
                // further down.
                if (args[1].isEmpty())
                    return usageFailure (juce::translate ("%1 needs a program").replace ("%1", "--strip"));

                strip = args[1];
                stripNamed = true;
                args.removeRange (0, 2);
            }
            else if (args[0] == "--no-strip")
            {
                stripNamed = true;
                args.remove (0);
            }

            if (args.size() < 2)
                return usageFailure (juce::translate ("append needs an executable and at least one package"));

            const auto executable = fileArgument (args[0]);
            juce::Array<juce::File> packages;

            for (int i = 1; i < args.size(); ++i)
                packages.add (fileArgument (args[i]));

            // Checked before endsWithArchive, which answers false for a file it cannot read.
            if (! executable.existsAsFile())
                return fail (juce::translate ("cannot read %1").replace ("%1", args[0]));

            // Refused before the strip, which would drop the archive the program carries.
            if (PackageWriter::endsWithArchive (executable))
                return fail (juce::translate ("%1 already ends with an archive").replace ("%1", executable.getFullPathName()));

            if (! stripNamed)
                strip = ExecutableStrip::programFor (executable);

            // Empty after --no-strip, or when programFor does not know the format. appendPackages
            // then works on the executable directly and replaces it by way of its own temporary
            // file.
            if (strip.isEmpty())
            {
                const auto result = PackageWriter::appendPackages (executable, packages);
                return result.wasOk() ? 0 : fail (result.getErrorMessage());
            }

            // Stripped and appended beside the program, then moved over it: a failure leaves it as it was.
            juce::TemporaryFile stripped (executable);
            auto result = ExecutableStrip::run (strip, executable, stripped.getFile());

            // Has to come after the strip, because the positions in the archive count from the
            // length of the program in front of it. appendPackages also sets the execute
            // permission on the file it leaves behind, where the platform has one.
            if (result.wasOk())
                result = PackageWriter::appendPackages (stripped.getFile(), packages);

            // Reached with a good result only when strip and append both worked. Otherwise the
            // temporary file is deleted when stripped goes out of scope.
            if (result.wasOk() && ! stripped.overwriteTargetFileWithTemporary())
                result = juce::Result::fail (juce::translate ("Cannot replace %1").replace ("%1", executable.getFullPathName()));

            return result.wasOk() ? 0 : fail (result.getErrorMessage());
        }
    };
}

juce::String PackageCommand::usage (const juce::String& programName)
{
    // The second command line stands under the first, wherever "usage:" ends in the language.
    return juce::translate ("usage: %1\n       %2")
               .replace ("%2", programName + " append [--strip PROGRAM | --no-strip] EXECUTABLE PACKAGE.mfw...")
               .replace ("%1", programName + " build [--manifest NAME.sha] PACKAGE.mfw MEMBER.syx...")
           + "\n\n"
           + juce::translate ("build   writes a package: a manifest of SHA-256 digests (by default named after the\n"
                              "        package, e.g. orvane44-1.3.2.sha) and the firmware members, stored.\n"
                              "append  strips the executable, then appends a zip archive of the packages to it, in\n"
                              "        place (a strip afterwards would drop the archive). The strip is the one for the\n"
                              "        executable's format: x86_64-w64-mingw32-strip for a 64-bit Windows .exe, strip\n"
                              "        for an ELF or Mach-O program, none for any other file; --strip names another,\n"
                              "        --no-strip appends to the executable as it is.")
           + "\n";
}

int PackageCommand::run (juce::StringArray args, const juce::String& programName)
{
    const Tool tool { programName };
    // Without arguments this is an empty string, which matches no command and leads to the usage
    // error at the end.
    const auto command = args[0];
    args.remove (0);

    if (command == "build")
        return tool.build (args);

    if (command == "append")
        return tool.append (args);

    // Help that was asked for goes to stdout with status 0; the same text after a wrong command
    // goes to stderr with status 2.
    if (command == "--help")
    {
        std::cout << usage (programName);
        return 0;
    }

    std::cerr << usage (programName);
    return usageError;
}
