// The vendor's package tool: builds firmware packages and appends them to the program.
// The same commands are "kvu package build|append"; this name stays for the build.
//
//   kvu_package build [--manifest NAME.sha] PACKAGE.mfw MEMBER.syx...
//   kvu_package append EXECUTABLE PACKAGE.mfw...
#include "package/PackageCommand.h"

int main (int argc, char** argv)
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return PackageCommand::run (args, "kvu_package");
}
