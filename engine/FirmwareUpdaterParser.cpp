// Placeholder: the definitions parser and the constructors.
#include "FirmwareUpdater.h"

FirmwareUpdater::FirmwareUpdater (juce::File, juce::String deviceName, bool consoleMode,
                                  FirmwareUpdaterCallback* callback, juce::StringArray&)
    : juce::Thread ("FirmwareUpdater"), _deviceName (deviceName), _consoleMode (consoleMode)
{
    _callback = callback;
}

FirmwareUpdater::FirmwareUpdater (juce::String, juce::String deviceName, bool consoleMode,
                                  FirmwareUpdaterCallback* callback, juce::StringArray&)
    : juce::Thread ("FirmwareUpdater"), _deviceName (deviceName), _consoleMode (consoleMode)
{
    _callback = callback;
}

void FirmwareUpdater::parseXml (juce::XmlDocument&) {}
FirmwareUpdater::InstructionList FirmwareUpdater::parseXmlInstruction (juce::XmlElement*, StatesMachine*, StatesMachine::State*) { return {}; }
const FirmwareUpdater::StatesMachine* FirmwareUpdater::getStatesMachine() const { return nullptr; }
