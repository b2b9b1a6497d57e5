/*
 * Finds the build from the running executable and derives the other paths from that. sourceFolder
 * and builtProgram call buildFolder each time, so no result is cached or shared between threads.
 */
#include "BuildPaths.h"

namespace test_support
{
    juce::File buildFolder()
    {
        auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();

        // The root check ends the climb, since the root folder has no parent to move on to.
        while (! folder.getChildFile ("CMakeCache.txt").existsAsFile() && ! folder.isRoot())
            folder = folder.getParentDirectory();

        jassert (! folder.isRoot());   // a test executable runs from its build folder
        return folder;
    }

    juce::File sourceFolder()
    {
        juce::StringArray lines;
        lines.addLines (buildFolder().getChildFile ("CMakeCache.txt").loadFileAsString());

        // A line such as CMAKE_HOME_DIRECTORY:INTERNAL=/work/src yields /work/src.
        for (auto& line : lines)
            if (line.startsWith ("CMAKE_HOME_DIRECTORY:"))
                return juce::File (line.fromFirstOccurrenceOf ("=", false, false));

        jassertfalse;   // every CMake cache names its sources
        return {};
    }

    juce::File builtProgram (const juce::String& fileName)
    {
        return buildFolder().getChildFile ("bin").getChildFile (fileName);
    }
}

juce::File test_support::homeFolder()
{
    const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    // juce::File expects an absolute path, so an unset or relative HOME falls back to JUCE's own
    // answer.
    return juce::File::isAbsolutePath (home) ? juce::File (home)
                                             : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}
