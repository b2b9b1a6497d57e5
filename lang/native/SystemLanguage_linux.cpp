// Linux: the language of messages that the environment gives (LC_ALL, LC_MESSAGES, LANG).
#include "lang/Translations.h"

#if JUCE_LINUX

#include <cstdlib>

juce::String Translations::getSystemLanguage()
{
    return languageOfEnvironment ([] (const char* name)
    {
        const auto* value = std::getenv (name);
        return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    });
}

#endif
