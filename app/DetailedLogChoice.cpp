#include "DetailedLogChoice.h"

namespace
{
    const juce::Identifier preferencesTag ("Preferences"), detailedLogAttribute ("detailedLog");
}

bool DetailedLogChoice::loadPreference (const juce::File& preferencesFile)
{
    if (const auto xml = juce::parseXMLIfTagMatches (preferencesFile, preferencesTag))
        return xml->getBoolAttribute (detailedLogAttribute, false);

    return false;
}

bool DetailedLogChoice::savePreference (const juce::File& preferencesFile, bool detailed)
{
    // The language and whatever a later version keeps there stay.
    auto xml = juce::parseXMLIfTagMatches (preferencesFile, preferencesTag);

    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> (preferencesTag);

    xml->setAttribute (detailedLogAttribute, detailed);
    return preferencesFile.getParentDirectory().createDirectory().wasOk() && xml->writeTo (preferencesFile);
}
