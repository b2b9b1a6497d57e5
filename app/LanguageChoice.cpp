/*
 * Keeps the language code as one attribute of the preferences XML and picks the language to start
 * in from that code, the system's language and the languages on offer. Saving reads the file again
 * first, so that it changes only its own attribute.
 */
#include "LanguageChoice.h"

namespace
{
    const juce::Identifier preferencesTag ("Preferences"), languageAttribute ("language");
}

juce::String LanguageChoice::loadPreference (const juce::File& preferencesFile)
{
    if (const auto xml = juce::parseXMLIfTagMatches (preferencesFile, preferencesTag))
        return xml->getStringAttribute (languageAttribute);

    return {};
}

bool LanguageChoice::savePreference (const juce::File& preferencesFile, const juce::String& code)
{
    // The other entries a later version may keep there stay.
    auto xml = juce::parseXMLIfTagMatches (preferencesFile, preferencesTag);

    // A file that does not parse, or whose root has another tag, ends here too and is overwritten.
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> (preferencesTag);

    xml->setAttribute (languageAttribute, code);
    return preferencesFile.getParentDirectory().createDirectory().wasOk() && xml->writeTo (preferencesFile);
}

juce::String LanguageChoice::chooseAtStart (const juce::String& preference, const juce::String& systemLanguage,
                                            const juce::Array<Translations::Language>& available)
{
    const auto isOnOffer = [&] (const juce::String& code)
    {
        return std::any_of (available.begin(), available.end(), [&] (auto& language) { return language.code == code; });
    };

    // A kept code that is not on offer is passed over, not erased: it counts again once its
    // language is back in the list.
    if (preference.isNotEmpty() && isOnOffer (preference))
        return preference;

    return Translations::choose (systemLanguage, available);
}
