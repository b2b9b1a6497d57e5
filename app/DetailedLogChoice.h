#pragma once

#include <juce_core/juce_core.h>

/**
    Whether the window keeps a detailed log (every diagnostic line with its time, kvu_log), the
    user's choice from the preferences dialog, kept in the preferences file beside the language.
    Off when the file says nothing: the log keeps only its headers then.

    Any thread; the file is the caller's (ProgramFolders::getPreferencesFile).
*/
namespace DetailedLogChoice
{
    /** The choice kept in the preferences file; false when it holds none or does not exist. */
    bool loadPreference (const juce::File& preferencesFile);

    /** Keeps the choice in the preferences file, creating its folder and keeping its other
        entries; false when it could not be written. */
    bool savePreference (const juce::File& preferencesFile, bool detailed);
}
