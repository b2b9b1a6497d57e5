/*
 * Reads and writes one boolean attribute on the root of the preferences XML, reading the file
 * again before each save so that the other entries survive.
 */
#include "DetailedLogChoice.h"

namespace
{
    const juce::Identifier logPreferencesTag ("Preferences"), detailedLogAttribute ("detailedLog");
}

bool DetailedLogChoice::loadPreference (const juce::File& preferencesFile)
{
    if (const auto xml = juce::parseXMLIfTagMatches (preferencesFile, logPreferencesTag))
        return xml->getBoolAttribute (detailedLogAttribute, false);

    return false;
}

bool DetailedLogChoice::savePreference (const juce::File& preferencesFile, bool detailed)
{
    // The language and whatever a later version keeps there stay.
    auto xml = juce::parseXMLIfTagMatches (preferencesFile, logPreferencesTag);

    // Also the case for a file that does not parse or has another root tag: it is replaced as a
    // whole.
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> (logPreferencesTag);

    xml->setAttribute (detailedLogAttribute, detailed);
    return preferencesFile.getParentDirectory().createDirectory().wasOk() && xml->writeTo (preferencesFile);
}
