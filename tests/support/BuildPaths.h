#pragma once

#include <juce_core/juce_core.h>

// Where a test finds the build and the sources. Found from the running test executable, not
// compiled in: compiled-in paths would differ from clone to clone and keep the compiler cache
// from serving a fresh clone.
namespace test_support
{
    /** The build folder: the nearest folder above the running executable that holds
        CMakeCache.txt. Any thread. */
    juce::File buildFolder();

    /** The source folder that the build was configured from (the cache's
        CMAKE_HOME_DIRECTORY). Any thread. */
    juce::File sourceFolder();

    /** A program of the build, by the name of its file: build/bin/<name>. Any thread. */
    juce::File builtProgram (const juce::String& fileName);

    /** This test process's own home folder (HOME, made by the test entry point). On Linux it
        is also JUCE's userHomeDirectory; on Windows, where JUCE asks the system, every process
        of a Wine prefix shares that one, so tests that run side by side keep their files
        here. Any thread. */
    juce::File homeFolder();
}
