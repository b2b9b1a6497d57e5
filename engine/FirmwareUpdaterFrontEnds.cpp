// What the window and kvu take from the engine instead of knowing it themselves: how the
// programs make the updater, the version check and the progress in percent.
#include "FirmwareUpdater.h"
#include "BinaryData.h"
#include "firmware/ProgramFolders.h"
#include "log/Logging.h"

std::unique_ptr<FirmwareUpdater> FirmwareUpdater::createForProgram (const juce::String& deviceName,
                                                                    Collaborators collaborators,
                                                                    juce::StringArray packageFolders,
                                                                    PackagesInMemory packagesInMemory)
{
    const auto definitions = ProgramFolders::getDefinitionsFile();

    // A document beside the program takes the place of the built-in one, to try new definitions.
    if (definitions.existsAsFile())
    {
        kvu_log ("Using state machine definition in " + definitions.getFullPathName());
        return std::make_unique<FirmwareUpdater> (definitions, deviceName, false, collaborators, packageFolders,
                                                  std::move (packagesInMemory));
    }

    kvu_log ("Using inbuilt state machine definitions");
    return std::make_unique<FirmwareUpdater> (juce::String::fromUTF8 (BinaryData::StateMachines_xml, BinaryData::StateMachines_xmlSize),
                                              deviceName, false, collaborators, packageFolders, std::move (packagesInMemory));
}

bool FirmwareUpdater::deviceReportsSelectedFirmware() const
{
    return _MIDISelector.getFirmwareVersion() == getSelectedFirmwareVersion();
}

int FirmwareUpdater::getProgressPercent (double progress) noexcept
{
    return juce::roundToInt (juce::jlimit (0.0, 1.0, progress) * 100.0);
}
