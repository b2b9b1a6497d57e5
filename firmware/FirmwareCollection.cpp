// Placeholder: collecting, verifying and selecting firmware packages.
#include "../engine/FirmwareUpdater.h"

void FirmwareUpdater::collectAvailableFirmwares (juce::StringArray&) {}
void FirmwareUpdater::findFirmwareStreams (juce::ZipFile&, FirmwareStreams&) {}
void FirmwareUpdater::findFirmwareStreams (juce::File const&, FirmwareStreams&) {}
void FirmwareUpdater::findFirmwareStreams (juce::Array<juce::File> const&, FirmwareStreams&) {}
void FirmwareUpdater::findFirmwareStreams (juce::StringArray&, FirmwareStreams&) {}
int FirmwareUpdater::checkFirmwareFile (juce::File const&) { return -1; }
int FirmwareUpdater::checkFirmwareFile (juce::InputStream&) { return -1; }
juce::StringArray FirmwareUpdater::getAvailableFirmwares() const { return {}; }
juce::String FirmwareUpdater::getLatestAvailableFirmware() const { return {}; }
bool FirmwareUpdater::selectFirmware (juce::String) { return false; }
juce::String FirmwareUpdater::getSelectedFirmwareVersion() const { const juce::ScopedLock sl (_lock); return _selectedFirmwareVersion; }
