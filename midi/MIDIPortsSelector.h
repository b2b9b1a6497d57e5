#pragma once

#include "FirmwareVersion.h"
#include "MidiPorts.h"
#include "PollResult.h"
#include "SysexMessages.h"
#include <vector>

/**
    Finds the device on the MIDI ports, tells its application firmware, bootloader
    and unfinished panel update apart, and keeps the pair of ports on which it answered.

    One selector serves the whole process (FirmwareUpdater::_MIDISelector). The polls
    run on the engine thread, answers arrive on the MIDI input threads and every port
    is opened on the message thread. Every member is guarded by lock.
*/
class MIDIPortsSelector : public MidiPorts::InputCallback,
                          public PollResult
{
public:
    MIDIPortsSelector();
    ~MIDIPortsSelector() override;

    /** Forgets the pinned ports and all that the device has told: back to Auto, as made. */
    void reset();

    /** The name that stands for "any port" in either direction, taken and reported as it is. */
    static constexpr const char* anyPortName = "Auto";

    /** The firmware version reported until a device has told its own. */
    static constexpr const char* unknownVersion = "Unknown";

    /** Chooses the input (or output) port by its place in the current port list, counted
        from 1 as the selectors show it; -1 stands for "Auto", any port. Returns false, and
        keeps the selection, when there is no such place. Any thread. */
    bool selectMidiInputByIndex (int index);
    bool selectMidiOutputByIndex (int index);

    /** Chooses the input (or output) port by its name, or any port for anyPortName ("Auto").
        Returns false, and keeps the selection, when no port of the current list has the name.
        Any thread. */
    bool selectMidiInputByName (juce::String& name);
    bool selectMidiOutputByName (juce::String& name);

    Result processMIDIDeviceInquiry (unsigned short deviceID, bool checkPanel, int replyWaitMs);
    Result sendDeviceInquiryRequest (juce::String outputName, int replyWaitMs);

    /** The selected output, opened on the message thread and owned by the caller; null when
        the output is Auto, no longer listed, does not open, or a stop has been requested. */
    std::unique_ptr<MidiPorts::Output> getSelectedMidiOutput() const;

    Result getPanelState();
    Result checkMIDIPorts();

    void handleIncomingMidiMessage (const juce::String& sourceName,
                                    const juce::MidiMessage& message) override;

    /** Copies of the members, each read under the lock. */
    juce::String getFirmwareVersion() const;
    bool isBootloader() const;
    juce::String getSelectedInputName() const;
    juce::String getSelectedOutputName() const;
    int getSelectedInputIndex() const;
    int getSelectedOutputIndex() const;

    /** FirmwareVersion::toNumber and FirmwareVersion::toText under the selector's names. Any thread. */
    static int stringVersionToInt (juce::String version)    { return FirmwareVersion::toNumber (version); }
    static juce::String intVersionToString (int version)    { return FirmwareVersion::toText (version); }

private:
    juce::CriticalSection lock;   // re-entrant; guards every member below

    /** One direction's selection: the pinned position and name, or -1 and "Auto". */
    struct Selection
    {
        int& index;
        juce::String& name;
    };

    bool pin (Selection selection, int index, const juce::StringArray& names);
    bool setAuto (Selection selection);
    bool selectByIndex (Selection selection, int index, const juce::StringArray& names);
    bool selectByName (Selection selection, const juce::String& name, const juce::StringArray& names);

    std::unique_ptr<MidiPorts::Input> openInputOnMessageThread (int index);
    std::unique_ptr<MidiPorts::Output> openOutputOnMessageThread (int index) const;
    static void closeInOrder (std::vector<std::unique_ptr<MidiPorts::Input>>& inputs);
    Result inquireOnAllInputs (int replyWaitMs);
    Result inquireOnPinnedInput (juce::String inputName, unsigned short newDeviceID, int replyWaitMs);
    Result probeOutputs (int replyWaitMs);
    Result alternativeInquiry (const DeviceModel& model, bool checkPanel);
    void recordIdentityReply (const SysexMessages::Body& body, unsigned short id, const juce::String& sourceName,
                              const juce::StringArray& inputs, juce::StringArray& lines);
    void pinReplyingInput (const juce::String& sourceName, const juce::StringArray& inputs,
                           juce::StringArray& lines);

    int selectedInputIndex = -1;
    int selectedOutputIndex = -1;
    juce::String selectedInputName { anyPortName };
    juce::String selectedOutputName { anyPortName };
    unsigned short deviceID = 0xFFFF;
    juce::String firmwareVersion { unknownVersion };
    bool bootloader = false;
    bool inquiryAnswered = false;
    bool alternativeAnswered = false;
    Result panelState = noResult;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MIDIPortsSelector)
};
