#pragma once

#include <juce_core/juce_core.h>

/**
    The package tool's two commands, shared by kvu ("kvu package build|append") and the
    kvu_package program that it replaces.

        build [--manifest NAME.sha] PACKAGE.mfw MEMBER.syx...
        append EXECUTABLE PACKAGE.mfw...

    Messages go to stderr, prefixed with the program's name; the result is an exit status:
    0 done, 1 failed, 2 the arguments are wrong.
*/
namespace PackageCommand
{
    /** Runs the command that args[0] names, with the rest of args. */
    int run (juce::StringArray args, const juce::String& programName);

    /** The usage text, with this program name. */
    juce::String usage (const juce::String& programName);
}
