// Placeholder: port scanning and device inquiry.
#include "MIDIPortsSelector.h"

MIDIPortsSelector::MIDIPortsSelector() {}
MIDIPortsSelector::~MIDIPortsSelector() {}
bool MIDIPortsSelector::selectMidiInputByIndex (int) { return false; }
bool MIDIPortsSelector::selectMidiOutputByIndex (int) { return false; }
bool MIDIPortsSelector::selectMidiInputByName (juce::String&) { return false; }
bool MIDIPortsSelector::selectMidiOutputByName (juce::String&) { return false; }
MIDIPortsSelector::Result MIDIPortsSelector::processMIDIDeviceInquiry (unsigned short, bool, int) { return noDevice; }
MIDIPortsSelector::Result MIDIPortsSelector::sendDeviceInquiryRequest (juce::String, int) { return noDevice; }
std::unique_ptr<MidiPorts::Output> MIDIPortsSelector::getSelectedMidiOutput() const { return {}; }
MIDIPortsSelector::Result MIDIPortsSelector::getPanelState() { return noResult; }
MIDIPortsSelector::Result MIDIPortsSelector::checkMIDIPorts() { return noDevice; }
void MIDIPortsSelector::handleIncomingMidiMessage (const juce::String&, const juce::MidiMessage&) {}
juce::String MIDIPortsSelector::getFirmwareVersion() const { const juce::ScopedLock sl (lock); return firmwareVersion; }
bool MIDIPortsSelector::isBootloader() const { const juce::ScopedLock sl (lock); return bootloader; }
juce::String MIDIPortsSelector::getSelectedInputName() const { const juce::ScopedLock sl (lock); return selectedInputName; }
juce::String MIDIPortsSelector::getSelectedOutputName() const { const juce::ScopedLock sl (lock); return selectedOutputName; }
int MIDIPortsSelector::getSelectedInputIndex() const { const juce::ScopedLock sl (lock); return selectedInputIndex; }
int MIDIPortsSelector::getSelectedOutputIndex() const { const juce::ScopedLock sl (lock); return selectedOutputIndex; }
int MIDIPortsSelector::stringVersionToInt (juce::String) { return 0; }
juce::String MIDIPortsSelector::intVersionToString (int) { return {}; }
juce::String MIDIPortsSelector::resultToString (Result) { return {}; }
