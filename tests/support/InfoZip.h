#pragma once

#include <juce_core/juce_core.h>

/*
    Packages made by Info-ZIP's zip from manifests written by sha256sum, and the shell that
    runs them. Kept on purpose beside the package tool's own writer: tools that know nothing
    of this project check that the writer's packages are what the format says, and that the
    updater reads packages the writer did not make.
*/
namespace InfoZip
{
    /** Runs a shell command line; returns its exit code and, if asked, its output. */
    int shell (const juce::String& commandLine, juce::String* output = nullptr);

    /** The file's full path in single quotes, for a command line. */
    juce::String quoted (const juce::File& file);

    /** In the folder, writes the manifest (sha256sum --binary of every *.syx there) and zips
        it with those members into packageName at this compression level (0 stores). The
        manifest comes first or last in the archive. Returns the exit code of the first step
        that failed, 0 when all went well. */
    int writePackage (const juce::File& folder, const juce::String& manifestName, const juce::String& packageName,
                      int compressionLevel, bool manifestFirst);
}
