// The vendor's package tool: builds firmware packages and appends them to the program.
//
//   kvu_package build [--manifest NAME.sha] PACKAGE.mfw MEMBER.syx...
//   kvu_package append EXECUTABLE PACKAGE.mfw...
#include "PackageWriter.h"
#include "firmware/FirmwareFileNames.h"

#include <iostream>

namespace
{
    const char* const usage =
        "usage: kvu_package build [--manifest NAME.sha] PACKAGE.mfw MEMBER.syx...\n"
        "       kvu_package append EXECUTABLE PACKAGE.mfw...\n"
        "\n"
        "build   writes a package: a manifest of SHA-256 digests (by default named after the\n"
        "        package, e.g. orvane44-1.3.2.sha) and the firmware members, stored.\n"
        "append  appends a zip archive of the packages to the executable, in place.\n";

    // Returns the exit status 1, so that callers can report and leave in one statement.
    int fail (const juce::String& message)
    {
        std::cerr << "kvu_package: " << message << std::endl;
        return 1;
    }

    // Resolves a relative path against the current directory, as juce::File itself expects an
    // absolute one. An absolute path is taken as it is.
    juce::File fileArgument (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    // Takes its own copy of the arguments, because it removes the option from them. The package is
    // written only after every check, read and build step has succeeded, so an earlier failure
    // leaves an existing file untouched.
    int build (juce::StringArray args)
    {
        juce::String manifestName;

        // Indexing past the end of a StringArray gives an empty string, so missing arguments fall
        // through to the size check below.
        if (args[0] == "--manifest")
        {
            manifestName = args[1];
            args.removeRange (0, 2);
        }

        if (args.size() < 2)
            return fail ("build needs a package and at least one member\n" + juce::String (usage));

        const auto package = fileArgument (args[0]);

        // Case is ignored here, but not for .sha and .syx: "A.MFW" passes, "a.SYX" does not.
        if (getFileExtension (package.getFileName()).toLowerCase() != ".mfw")
            return fail ("a package name must end with .mfw: " + args[0]);

        if (manifestName.isEmpty())
            manifestName = getFileNameWithoutExtension (package.getFileName()) + ".sha";

        // A default name is checked too, so a package name without a version needs --manifest.
        if (! manifestName.endsWith (".sha") || versionFromFileName (manifestName) < 0)
            return fail ("the manifest name must end with .sha and carry a version after a \"-\": " + manifestName);

        std::vector<PackageWriter::Member> members;

        for (int i = 1; i < args.size(); ++i)
        {
            const auto file = fileArgument (args[i]);
            // Only the file name goes into the package: "fw/dsp-1.3.2.syx" becomes
            // "dsp-1.3.2.syx".
            PackageWriter::Member member { file.getFileName(), {}, false };

            if (! member.name.endsWith (".syx"))
                return fail ("a firmware member's name must end with .syx: " + args[i]);

            if (! file.existsAsFile() || ! file.loadFileAsData (member.data))
                return fail ("cannot read " + args[i]);

            members.push_back (std::move (member));
        }

        juce::MemoryBlock bytes;
        const auto result = PackageWriter::buildPackage (manifestName, members, bytes);

        if (result.failed())
            return fail (result.getErrorMessage());

        if (! package.replaceWithData (bytes.getData(), bytes.getSize()))
            return fail ("cannot write " + args[0]);

        return 0;
    }

    // The first argument is the executable, the others are packages, passed on in the order given.
    int append (const juce::StringArray& args)
    {
        if (args.size() < 2)
            return fail ("append needs an executable and at least one package\n" + juce::String (usage));

        juce::Array<juce::File> packages;

        for (int i = 1; i < args.size(); ++i)
            packages.add (fileArgument (args[i]));

        const auto result = PackageWriter::appendPackages (fileArgument (args[0]), packages);
        return result.wasOk() ? 0 : fail (result.getErrorMessage());
    }
}

int main (int argc, char** argv)
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // With no arguments this is empty and the removal does nothing, so the usage is printed with
    // status 2. Removing the command makes index 0 the first argument of build() or append().
    const auto command = args[0];
    args.remove (0);

    if (command == "build")
        return build (args);

    if (command == "append")
        return append (args);

    std::cerr << usage;
    return command == "--help" ? 0 : 2;
}
