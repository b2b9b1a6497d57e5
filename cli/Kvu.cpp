#include "Kvu.h"
#include "BinaryData.h"
#include "KvuVersion.h"
#include "firmware/ProgramFolders.h"
#include "midi/DeviceModels.h"
#include "log/Logging.h"

#include <iostream>

const juce::String Kvu::deviceName (DeviceModels::product.name);

juce::String Kvu::versionText()
{
    return "kvu " KVU_APPLICATION_VERSION;
}

int Kvu::fail (const juce::String& message, int status)
{
    std::cerr << "kvu: " << message << std::endl;
    return status;
}

void Kvu::printJson (const juce::var& document)
{
    std::cout << juce::JSON::toString (document, false) << std::endl;
}

std::unique_ptr<FirmwareUpdater> Kvu::createUpdater (FirmwareUpdaterCallback* callback, juce::StringArray packageFolders,
                                                     FirmwareUpdater::PackagesInMemory packages)
{
    const auto definitions = ProgramFolders::getDefinitionsFile();

    if (definitions.existsAsFile())
    {
        kvu_log ("Using state machine definition in " + definitions.getFullPathName());
        return std::make_unique<FirmwareUpdater> (definitions, deviceName, false, callback, packageFolders, std::move (packages));
    }

    kvu_log ("Using inbuilt state machine definitions");
    return std::make_unique<FirmwareUpdater> (juce::String::fromUTF8 (BinaryData::StateMachines_xml, BinaryData::StateMachines_xmlSize),
                                              deviceName, false, callback, packageFolders, std::move (packages));
}

juce::String Kvu::portName (const juce::String& nameOrNumber, const juce::StringArray& names)
{
    if (nameOrNumber == MIDIPortsSelector::anyPortName || names.contains (nameOrNumber))
        return nameOrNumber;

    const auto number = nameOrNumber.getIntValue();

    if (nameOrNumber.containsOnly ("0123456789") && juce::isPositiveAndNotGreaterThan (number, names.size()) && number > 0)
        return names[number - 1];

    return {};
}
