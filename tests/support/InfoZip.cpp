/*
 * Builds test packages with command-line tools run through /bin/sh. writePackage sends two
 * commands through shell, and the exit code of the first decides whether the second runs.
 */
#include "InfoZip.h"

namespace InfoZip
{
    int shell (const juce::String& commandLine, juce::String* output)
    {
        juce::ChildProcess process;

        if (! process.start (juce::StringArray { "/bin/sh", "-c", commandLine + " 2>&1" }))
            return -1;

        // Reading drains the pipe until the child closes it; waiting first could hang on a child
        // blocked by a full pipe.
        const auto text = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);

        if (output != nullptr)
            *output = text;

        return (int) process.getExitCode();
    }

    juce::String quoted (const juce::File& file)
    {
        return "'" + file.getFullPathName() + "'";
    }

    int writePackage (const juce::File& folder, const juce::String& manifestName, const juce::String& packageName,
                      int compressionLevel, bool manifestFirst)
    {
        // Each shell call is a new process, so both commands need the change of folder.
        const auto cd = "cd " + quoted (folder) + " && ";

        if (const auto status = shell (cd + "sha256sum --binary *.syx > '" + manifestName + "'"))
            return status;

        const auto members = manifestFirst ? "'" + manifestName + "' *.syx" : "*.syx '" + manifestName + "'";
        return shell (cd + "zip -q -" + juce::String (compressionLevel) + " '" + packageName + "' " + members);
    }
}
