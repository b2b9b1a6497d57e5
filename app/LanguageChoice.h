#pragma once

#include "lang/Translations.h"

/**
    Which language the window speaks: the user's choice from the preferences dialog, kept in
    the preferences file, or else the system's display language; English where neither is
    on offer. The choice takes effect at the next start.

    Any thread; the files are the caller's (ProgramFolders::getPreferencesFile).
*/
namespace LanguageChoice
{
    /** The language code kept in the preferences file; empty when it holds none or does not exist. */
    juce::String loadPreference (const juce::File& preferencesFile);

    /** Keeps the language code in the preferences file, creating its folder; false when it
        could not be written. */
    bool savePreference (const juce::File& preferencesFile, const juce::String& code);

    /** The language to start in: the preference when it is on offer, else the system's
        language when it is, else English. */
    juce::String chooseAtStart (const juce::String& preference, const juce::String& systemLanguage,
                                const juce::Array<Translations::Language>& available);
}
