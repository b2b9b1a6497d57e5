// Windows: the user's UI language (the one the system's own windows speak), not the locale
// of number and date formats, which a user may set to another country's.
#include "lang/Translations.h"

#if JUCE_WINDOWS

#include <windows.h>

juce::String Translations::getSystemLanguage()
{
    return languageOfWindowsLanguageId ((int) GetUserDefaultUILanguage());
}

#endif
