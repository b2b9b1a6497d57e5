// Placeholder: the engine thread and its operations.
#include "FirmwareUpdater.h"

MIDIPortsSelector FirmwareUpdater::_MIDISelector;
FirmwareUpdaterCallback* FirmwareUpdater::_callback = nullptr;

FirmwareUpdater::~FirmwareUpdater() { stopThread (5000); }
void FirmwareUpdater::start() { startThread(); }
void FirmwareUpdater::buttonClicked (juce::String) {}
void FirmwareUpdater::setAdvancedMode (bool on) { _advancedMode = on; }
bool FirmwareUpdater::selectMidiInputName (juce::String&) { return false; }
bool FirmwareUpdater::selectMidiOutputName (juce::String&) { return false; }
juce::StringArray FirmwareUpdater::getAvailableMidiInputs() const { return {}; }
juce::StringArray FirmwareUpdater::getAvailableMidiOutputs() const { return {}; }
void FirmwareUpdater::run() {}
void FirmwareUpdater::evaluatePollResult (MIDIPortsSelector::Result, const std::map<MIDIPortsSelector::Result, juce::String>&) {}
void FirmwareUpdater::stateChange (void*) {}
void FirmwareUpdater::updateDownloadPrc (void*) {}
