// macOS: the first of the user's preferred languages ("de-DE", "ja-JP"), which JUCE reads.
#include "lang/Translations.h"

#if JUCE_MAC

juce::String Translations::getSystemLanguage()
{
    return languageOfLocaleName (juce::SystemStats::getDisplayLanguage());
}

#endif
