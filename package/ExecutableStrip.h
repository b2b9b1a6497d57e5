#pragma once

#include <juce_core/juce_core.h>

/**
    Stripping a program before a package is appended to it. A strip keeps the sections of an
    executable and drops whatever lies past the last one, so an archive appended before a
    strip would be lost without a word: the package tool strips first, then appends.
*/
namespace ExecutableStrip
{
    /** The strip program that knows this executable's format, told by its first bytes: for a
        Windows executable (PE) built elsewhere, MinGW-w64's strip for its machine
        ("x86_64-w64-mingw32-strip" for x64, "i686-w64-mingw32-strip" for x86,
        "aarch64-w64-mingw32-strip" for ARM64); for a PE on Windows itself, an ELF or a Mach-O
        file, "strip". Empty for a file that is none of these, which no strip would take.

        @param executable   the file to be stripped
        @returns            a program name to look up on PATH, or empty
        Any thread.
    */
    juce::String programFor (const juce::File& executable);

    /** Runs "program -o output input" and waits for it.

        @param program  a strip program: a name looked up on PATH, or a path
        @param input    the executable, left as it is
        @param output   where the stripped executable is written
        @returns        ok, or why the program could not be run or failed (with its output)
        Any thread; blocks until the program has ended.
    */
    juce::Result run (const juce::String& program, const juce::File& input, const juce::File& output);
}
