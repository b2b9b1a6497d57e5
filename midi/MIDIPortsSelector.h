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
    /** Makes a selector with both directions on Auto, no device ID and the version unknown. */
    MIDIPortsSelector();

    /** Destroys the selector. No poll may be running and no input it opened may still be open. */
    ~MIDIPortsSelector() override;

    /** Forgets the pinned ports and all that the device has told: back to Auto, as made. Any thread. */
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

    /** One poll for the device of this ID: the engine's "MIDI Device inquiry".

        With the input on Auto, every listed input is opened and listens, and the input on
        which the device answers is pinned; with a pinned input, only that one listens. The
        Identity Request then goes to the pinned output, or to each output in turn until one
        is answered, which is pinned (sendDeviceInquiryRequest). The reply's version and
        bootloader flag are kept (getFirmwareVersion, isBootloader). For a model that answers
        the alternative inquiry (DeviceModels), a detection is followed by that inquiry, up
        to five times 500 ms, which tells its application from its bootloader and, with
        checkPanel, by the panel-state inquiry an unfinished panel update.

        @param deviceID     the device ID whose Identity Reply counts (DeviceModel::deviceID)
        @param checkPanel   whether a detected application is also asked for its panel state
        @param replyWaitMs  how long each output's Identity Request waits for its reply
        @returns deviceDetected, bootloaderDetected or panelModeDetected when the device
                 answered; noDevice when nothing answered, no input is listed or none opens;
                 noResult when a stop request ended the poll while it opened its inputs or
                 during the alternative inquiry.

        Call it from the engine's thread (any thread but the message thread, which opens the
        ports through MessageThreadCall and would otherwise be held for the whole wait). It
        blocks for the waits; a stop request to the calling juce::Thread cuts them short.
    */
    Result processMIDIDeviceInquiry (unsigned short deviceID, bool checkPanel, int replyWaitMs);

    /** Sends the Identity Request on the output of this name and waits for the answer.

        The inputs that are to hear the answer must already be open (processMIDIDeviceInquiry
        opens them). An answer counts when the output is on Auto or pinned to this one: the
        output is then pinned. Without an answer the version goes back to "Unknown".

        @param outputName   the name of a listed output; a name no longer listed sends nothing
                            but still waits
        @param replyWaitMs  how long to wait for the answer, with the output open
        @returns deviceDetected or bootloaderDetected when the device answered; noDevice when
                 it did not; noResult when a stop has been requested or the message loop quits.

        Call it from the engine's thread, as processMIDIDeviceInquiry: it blocks for
        replyWaitMs unless the calling juce::Thread is asked to stop.
    */
    Result sendDeviceInquiryRequest (juce::String outputName, int replyWaitMs);

    /** The selected output, opened on the message thread and owned by the caller; null when
        the output is Auto, no longer listed, does not open, or a stop has been requested.
        Any thread; it waits for the message thread to open the output. */
    std::unique_ptr<MidiPorts::Output> getSelectedMidiOutput() const;

    /** Asks the device on the pinned ports for the state of its panel update and waits 1000 ms
        for the answer, with the pinned input open.

        @returns the last panel state the device ever answered (panelNoUpdate, panelErased,
                 panelFirmwareSending, panelFirmwareSucceeded, panelUpdateFailed; a state is
                 never cleared, so without an answer the previous one stands, noResult before
                 the first); noResult when a stop has been requested.

        Call it from the engine's thread: it blocks for the wait unless the calling
        juce::Thread is asked to stop, and opens the ports on the message thread.
    */
    Result getPanelState();

    /** Whether both pinned ports are still listed where they were pinned, under their names.
        Opens nothing and sends nothing.

        @returns deviceDetected when both are; noDevice when either is gone, has moved or is
                 on Auto.

        Any thread (the engine's polls call it while an update runs).
    */
    Result checkMIDIPorts();

    /** Takes one complete message from an input opened by this selector: the Identity Reply
        of the current device ID (or its bootloader's), the alternative reply and the panel
        state are recorded, each wholly under the lock, and anything else is ignored. Logs
        the detection and the input it pins.

        Called on the input's own thread (MidiPorts::InputCallback).
    */
    void handleIncomingMidiMessage (const juce::String& sourceName,
                                    const juce::MidiMessage& message) override;

    /** Copies of the members, each read under the lock. Any thread. */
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
