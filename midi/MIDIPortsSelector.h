#pragma once

#include "FirmwareVersion.h"
#include "MidiPorts.h"
#include "PollResult.h"
#include "SysexMessages.h"
#include "clock/Clock.h"
#include <map>
#include <vector>

/**
    Finds the device on the MIDI ports, tells its application firmware, bootloader
    and unfinished panel update apart, and keeps the pair of ports on which it answered.

    Each updater is given one by its owner (FirmwareUpdater::_MIDISelector). The polls
    run on the engine thread, answers arrive on the MIDI input threads and every port
    is opened on the message thread. Every member is guarded by lock.
*/
class MIDIPortsSelector : public MidiPorts::InputCallback,
                          public PollResult
{
public:
    /** Makes a selector with both directions on Auto, no device ID and the version unknown.
        @param clock  what its waits for replies and turns keep time with; it must outlive the selector */
    explicit MIDIPortsSelector (Clock& clock);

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
        is answered, which is pinned (sendDeviceInquiryRequest); the output that answered
        last is asked first. The reply's version and
        bootloader flag are kept (getFirmwareVersion, isBootloader). For a model that answers
        the alternative inquiry (DeviceModels), a detection is followed by that inquiry, up
        to five times 500 ms, which tells its application from its bootloader and, with
        checkPanel, by the panel-state inquiry an unfinished panel update.

        @param deviceID     the device ID whose Identity Reply counts (DeviceModel::deviceID)
        @param checkPanel   whether a detected application is also asked for its panel state
        @param replyWaitMs  how long each output's Identity Request waits for its reply
        Each wait ends as soon as the answer it waits for is in, or the port it waits on
        leaves the list; requests to a port keep their pace all the same: an Identity Request
        or panel-state request a second at most, and 500 ms at least after any request before
        (the wait for a port's turn is part of the poll).

        @returns deviceDetected, bootloaderDetected or panelModeDetected when the device
                 answered; noDevice when nothing answered, no input is listed or none opens,
                 or the device left its output during the alternative inquiry (its silence
                 then tells nothing of a bootloader);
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
                            and waits for nothing
        @param replyWaitMs  how long at most to wait for the answer, with the output open; the
                            wait ends with the answer, or when the output leaves the list
        @returns deviceDetected or bootloaderDetected when the device answered; noDevice when
                 it did not; noResult when a stop has been requested or the message loop quits.

        Call it from the engine's thread, as processMIDIDeviceInquiry: it blocks for the
        output's turn (a second after its last Identity Request or panel-state request) and
        the reply unless the calling juce::Thread is asked to stop.
    */
    Result sendDeviceInquiryRequest (juce::String outputName, int replyWaitMs);

    /** How long from now until the pinned output may be sent an Identity Request or a
        panel-state request (see processMIDIDeviceInquiry's pace); 0 when it may now, or
        when the output is on Auto (a scan paces each output it asks by itself). Lets the
        engine wait for the turn where a click can end the wait, instead of inside a poll.
        Any thread. */
    int getMillisecondsUntilTurn() const;

    /** Whether an output is pinned and no list shows it: until the lists change, an inquiry
        or panel-state poll can send nothing and only repeats its last result. Any thread. */
    bool isPinnedOutputGone() const;

    /** Whether an inquiry or panel-state poll has no output to ask: the pinned one is gone,
        or, with any port allowed, no output is listed at all (no device plugged in, or no
        system MIDI yet). Until the lists change, such a poll only repeats its last result.
        Any thread. */
    bool hasNoOutputToAsk() const;

    /** Before firmware or an erase goes to the pinned output: makes sure that the device that
        answered on the pinned pair is still the one behind it.

        While the port lists are as they were when the device last answered on the pinned pair,
        it answers at once from that answer, asking nothing. After any change since (a port
        added, removed, renamed or moved), it sends the Identity Request to the pinned output
        again, listening on the pinned input (as processMIDIDeviceInquiry does), and waits for
        the answer.

        @param replyWaitMs  how long at most to wait for the answer, once the output's turn has come
        @returns deviceDetected or bootloaderDetected when the device answered (now, or before
                 an unchanged list); noDevice when no output is pinned, it has gone, or the
                 device did not answer; noResult when a stop has been requested.

        Call it from the engine's thread: it blocks for the output's turn and the reply unless
        the calling juce::Thread is asked to stop.
        @see getSelectedMidiOutput
    */
    Result confirmPinnedDevice (int replyWaitMs);

    /** The selected output, found by what the system knows it by (see
        MidiPorts::getOutputDevices), opened on the message thread and owned by the caller; null
        when the output is Auto, no longer listed, does not open, or a stop has been requested.

        @param failure  where to say why there is none (gone for Auto, unlisted or a stop); may be null

        Any thread; it waits for the message thread to open the output.
    */
    std::unique_ptr<MidiPorts::Output> getSelectedMidiOutput (MidiPorts::OpenFailure* failure = nullptr) const;

    /** Asks the device on the pinned ports for the state of its panel update and waits up to
        1000 ms for the answer, with the pinned input open (at most a request a second, as
        processMIDIDeviceInquiry paces them).

        @returns the last panel state the device ever answered (panelNoUpdate, panelErased,
                 panelFirmwareSending, panelFirmwareSucceeded, panelUpdateFailed; a state is
                 never cleared, so without an answer the previous one stands, noResult before
                 the first); noResult when a stop has been requested.

        Call it from the engine's thread: it blocks for the wait unless the calling
        juce::Thread is asked to stop, and opens the ports on the message thread.
    */
    Result getPanelState();

    /** Whether both pinned ports are still listed where they were pinned, under their names
        (the output also under its identifier).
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

    /** What the last inquiry that the device answered found (processMIDIDeviceInquiry). */
    struct Detection
    {
        juce::String inputName, outputName;   // the pair of ports it answered on
        juce::String version;                 // the version it reported
        Result result = noResult;             // deviceDetected, bootloaderDetected or panelModeDetected;
                                              // noResult when nothing has answered since the making or reset()
        juce::Time time;                      // when the inquiry ended
    };

    /** The last detection, for a support report; forgotten by reset(). Any thread. */
    Detection getLastDetection() const;

    /** Copies of the members, each read under the lock. Any thread. */
    juce::String getFirmwareVersion() const;
    bool isBootloader() const;
    juce::String getSelectedInputName() const;
    juce::String getSelectedOutputName() const;
    juce::String getSelectedOutputIdentifier() const;   // empty on Auto
    int getSelectedInputIndex() const;
    int getSelectedOutputIndex() const;

    /** FirmwareVersion::toNumber and FirmwareVersion::toText under the selector's names. Any thread. */
    static int stringVersionToInt (juce::String version)    { return FirmwareVersion::toNumber (version); }
    static juce::String intVersionToString (int version)    { return FirmwareVersion::toText (version); }

private:
    juce::CriticalSection lock;   // re-entrant; guards every member below

    /** One direction's selection: the pinned position, name and (outputs) identifier, or -1,
        "Auto" and empty. */
    struct Selection
    {
        int& index;
        juce::String& name;
        juce::String* identifier;
    };

    bool pin (Selection selection, int index, const juce::Array<juce::MidiDeviceInfo>& ports);
    bool setAuto (Selection selection);
    bool selectByIndex (Selection selection, int index, const juce::Array<juce::MidiDeviceInfo>& ports);
    bool selectByName (Selection selection, const juce::String& name, const juce::Array<juce::MidiDeviceInfo>& ports);

    std::unique_ptr<MidiPorts::Input> openInputOnMessageThread (int index);
    std::unique_ptr<MidiPorts::Output> openOutputOnMessageThread (int index, MidiPorts::OpenFailure* failure = nullptr) const;
    Result askOutput (const juce::MidiDeviceInfo& output, int replyWaitMs);
    void noteListingOfAnswer (bool answered);
    void followPinnedInput();
    static void closeInOrder (std::vector<std::unique_ptr<MidiPorts::Input>>& inputs);
    Result inquireOnAllInputs (int replyWaitMs);
    Result inquireOnPinnedInput (juce::String inputName, unsigned short newDeviceID, int replyWaitMs);
    Result probeOutputs (int replyWaitMs);
    Result alternativeInquiry (const DeviceModel& model, bool checkPanel);
    Result noteDetection (Result result);
    void recordIdentityReply (const SysexMessages::Body& body, unsigned short id, const juce::String& sourceName,
                              const juce::StringArray& inputs, juce::StringArray& lines);
    void pinReplyingInput (const juce::String& sourceName, const juce::StringArray& inputs,
                           juce::StringArray& lines);

    /** How a wait of a poll ended. */
    enum class Wait { answered, timedOut, portGone, stopped };

    /** Identity and panel-state requests are paced apart from the alternative attempts. */
    enum class RequestKind { inquiry, alternative };

    /** The moments the last requests left for one output (the clock's milliseconds). */
    struct RequestTimes
    {
        double anyMs = -1.0e9;
        double inquiryMs = -1.0e9;
    };

    /** Waits on the calling thread until the answer flag is set (when given), the output of
        this identifier leaves the port list (unless it is empty: Auto), the deadline passes or
        the thread is asked to stop; whichever comes first. */
    Wait waitUntil (double deadlineMs, const juce::String& outputKey, const bool* answer);
    Wait waitForAnswer (const bool& answer, const juce::String& outputKey, int milliseconds);

    /** When a request of this kind may leave for the output of this identifier (see noteRequest). */
    double getTurnMs (const juce::String& outputKey, RequestKind kind) const;

    /** Waits until a request of this kind may leave for the output (see noteRequest). */
    Wait waitForTurn (const juce::String& outputKey, RequestKind kind);
    void noteRequest (const juce::String& outputKey, RequestKind kind);

    int selectedInputIndex = -1;
    int selectedOutputIndex = -1;
    juce::String selectedInputName { anyPortName };
    juce::String selectedOutputName { anyPortName };

    // The pinned output is found by the system's identifier, never by its name or place:
    // names and places change as the system renames and renumbers, and a name can pass to
    // another device (of two with one name, the second's when the first leaves).
    juce::String selectedOutputIdentifier;

    // The port lists as they were when the device last answered on the pinned pair (taken
    // once the poll had closed its ports); empty until it has. A send asks again when they differ.
    juce::String answeredListing;
    bool answeredOnPins = false;   // an answer pinned or came on the pinned pair since the last look
    unsigned short deviceID = 0xFFFF;
    juce::String firmwareVersion { unknownVersion };
    bool bootloader = false;
    bool inquiryAnswered = false;
    bool alternativeAnswered = false;
    bool panelStateAnswered = false;
    Result panelState = noResult;
    std::map<juce::String, RequestTimes> lastRequests;   // by output identifier
    juce::String lastAnsweredOutput;                     // its identifier, kept through Auto: a scan asks it first
    Detection lastDetection;

    Clock& clock;
    Clock::Event answerArrived;   // signalled after each answer recorded, and on a stop request

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MIDIPortsSelector)
};
