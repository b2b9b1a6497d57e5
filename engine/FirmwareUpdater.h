#pragma once

#include "FirmwareUpdaterCallback.h"
#include "firmware/FirmwareCollection.h"
#include "midi/MIDIPortsSelector.h"

#include <atomic>
#include <map>
#include <memory>
#include <vector>

/**
    The update engine: reads the definitions into the configured device's state machine,
    collects the firmware packages, and runs the machine on a thread of its own.

    The operations the panel calls (start, clicks, selections, advanced mode) and the
    construction and destruction run on the message thread; the read-only getters and the
    static package checks use no state that the engine changes. The engine thread runs the
    machine, the instructions and all polls, and reports through the callback on the
    message thread, synchronously.
*/
class FirmwareUpdater : public juce::Thread
{
public:
    /** The only error of construction: a definitions document that cannot be used. */
    struct FirmwareUpdaterException
    {
        /** Always 0: every definitions error is of the one kind. Kept because the window
            shows the "Bad XML Document" box only for code 0, and the tests check it. */
        int code = 0;

        /** The lines that say what is wrong, ending with "The app will quit." on a line of its own. */
        juce::String message;
    };

    /** How the engine polls the device, read once from a state's pollingMode or a SendSysEx's
        endPollingMode text (compared without regard to case); any other text polls nothing. */
    enum class PollingMode
    {
        none,
        scanAllPorts,         // forgets the pinned ports, then polls as deviceInquiry
        deviceInquiry,
        deviceInquiry2,       // the inquiry that also reads the panel state
        midiPorts,
        panelState
    };

    static PollingMode toPollingMode (const juce::String& text);

    class StatesMachine
    {
    public:
        class State
        {
        public:
            class Instruction
            {
            public:
                virtual ~Instruction() = default;
            };

            class TextFieldInstruction : public Instruction
            {
            public:
                juce::String _name, _text;
                bool _visible = true;
            };

            class ButtonInstruction : public Instruction
            {
            public:
                juce::String _name, _text, _state, _gotoState;
            };

            class PrintInstruction : public Instruction
            {
            public:
                juce::String _text;

                /** True when _text is the word "true". No front end reads it: it is kept
                    only because FirmwareUpdaterCallback::print hands it on, an interface
                    that the window, the terminal program and the tests implement. */
                bool _flag = false;
            };

            class SendSysExInstruction : public Instruction
            {
            public:
                juce::String _messageKind, _endPollingMode;
                PollingMode _endPolling = PollingMode::none;      // _endPollingMode, read
                juce::int32 _packetSize = 256;
                float _waitTimeMs = 0.5f;     // the waitTime attribute: milliseconds added to each packet's pause
                std::map<MIDIPortsSelector::Result, juce::String> _pollingStates;
            };

            class WaitInstruction : public Instruction
            {
            public:
                float _timeSeconds = 0.0f;    // the time attribute, in seconds
            };

            class GotoStateInstruction : public Instruction
            {
            public:
                juce::String _state;
            };

            class CheckInstruction : public Instruction
            {
            public:
                juce::String _name;
                bool _value = false;
                std::vector<std::unique_ptr<Instruction>> _instructions;
            };

            virtual ~State() = default;

            juce::String getAttribute (const juce::String& name) const
            {
                auto it = _attributes.find (name);
                return it != _attributes.end() ? it->second : juce::String();
            }

            juce::String _name;
            std::map<juce::String, juce::String> _attributes;
            PollingMode _polling = PollingMode::none;             // the pollingMode attribute, read
            std::vector<std::unique_ptr<Instruction>> _instructions;
            std::map<MIDIPortsSelector::Result, juce::String> _pollingStates;
        };

        virtual ~StatesMachine() = default;

        /** The state of this name, or null. */
        State* getState (const juce::String& name) const
        {
            auto it = _states.find (name);
            return it != _states.end() ? it->second.get() : nullptr;
        }

        juce::String _initialState;
        std::map<juce::String, std::unique_ptr<State>> _states;
    };

    using Instruction = StatesMachine::State::Instruction;
    using InstructionList = std::vector<std::unique_ptr<Instruction>>;
    using FirmwareStreams = FirmwareCollection::Streams;

    /** Whole packages (.mfw bytes) that a caller holds in memory instead of in a file, such
        as the simulated device's demo package. The normal program passes none. */
    using PackagesInMemory = FirmwareCollection::PackagesInMemory;

    //==============================================================================
    /** Reads the definitions and collects the packages: first packagesInMemory (verified
        like any package; no file name, so no short-name test), then the application
        archive, then packageFolders. A package found later replaces one of the same
        version found earlier, so a package on disk takes the place of an in-memory one. */
    FirmwareUpdater (juce::File definitionsFile, juce::String deviceName, bool consoleMode,
                     FirmwareUpdaterCallback* callback, juce::StringArray& packageFolders,
                     PackagesInMemory packagesInMemory = {});

    FirmwareUpdater (juce::String definitionsText, juce::String deviceName, bool consoleMode,
                     FirmwareUpdaterCallback* callback, juce::StringArray& packageFolders,
                     PackagesInMemory packagesInMemory = {});

    /** Stops the engine and waits for it to end (a thread is never killed: past 5000 ms the
        wait is logged and goes on), then closes the package streams and the archive, and
        clears _callback when it is still the one this updater installed. */
    ~FirmwareUpdater() override;

    //==============================================================================
    // Called by the panel, on the message thread.
    void start();
    void buttonClicked (juce::String buttonName);
    void setAdvancedMode (bool on);
    bool selectMidiInputName (juce::String& name);
    bool selectMidiOutputName (juce::String& name);
    juce::StringArray getAvailableMidiInputs() const;
    juce::StringArray getAvailableMidiOutputs() const;

    juce::StringArray getAvailableFirmwares() const;
    juce::String getLatestAvailableFirmware() const;
    bool selectFirmware (juce::String version);

    //==============================================================================
    // Read-only access for the window and the tests.
    const StatesMachine* getStatesMachine() const;
    juce::uint16 getMIDIDeviceID() const noexcept        { return _MIDIDeviceID; }
    int getTimeout() const noexcept                      { return _timeout; }
    juce::String getTimeoutState() const                 { return _timeoutState; }
    juce::String getDeviceName() const                   { return _deviceName; }
    bool getAdvancedMode() const noexcept                { return _advancedMode; }
    int getOmittedTailBytes() const noexcept             { return _omittedTailBytes; }
    juce::String getSelectedFirmwareVersion() const;

    /** How long a Wait instruction of this many seconds sleeps: the product truncated. */
    static int getWaitMilliseconds (float seconds) noexcept;

    //==============================================================================
    // Firmware package helpers; they use no state of an updater.
    static int checkFirmwareFile (juce::File const& file);
    static int checkFirmwareFile (juce::InputStream& stream);

    static MIDIPortsSelector _MIDISelector;
    static FirmwareUpdaterCallback* _callback;

private:
    //==============================================================================
    // Definitions (the parser).
    void parseXml (juce::XmlDocument& document);

    /** The machine element's attributes into the updater's constants; returns the initial state's name. */
    juce::String readMachineAttributes (const juce::XmlElement& element);

    /** Every state element, with its attributes, into the machine; no instructions yet. */
    static void readStates (const std::vector<juce::XmlElement*>& stateElements, StatesMachine& machine);

    /** The states' own time-out states and their instructions, once every state is known. */
    void linkStates (const std::vector<juce::XmlElement*>& stateElements, StatesMachine& machine);

    InstructionList parseXmlInstruction (juce::XmlElement* parent, StatesMachine* machine,
                                         StatesMachine::State* state);

    //==============================================================================
    // Firmware packages: found and verified by FirmwareCollection, for this device.
    void collectAvailableFirmwares (juce::StringArray& paths);
    void findFirmwareStreams (PackagesInMemory& packages, FirmwareStreams& streams);
    void findFirmwareStreams (juce::ZipFile& archive, FirmwareStreams& streams);
    void findFirmwareStreams (juce::File const& fileOrFolder, FirmwareStreams& streams);
    void findFirmwareStreams (juce::Array<juce::File> const& files, FirmwareStreams& streams);
    void findFirmwareStreams (juce::StringArray& paths, FirmwareStreams& streams);

    //==============================================================================
    // The engine.
    void run() override;
    void processInstructions (const InstructionList& instructions);
    void evaluatePollResult (MIDIPortsSelector::Result result,
                             const std::map<MIDIPortsSelector::Result, juce::String>& table);

    /** Runs one firmware send of a SendSysEx instruction, from the package member to the end polling. */
    class FirmwareSend;

    /** The shortest time between two polls. A port check, or an inquiry while no MIDI input
        exists, answers at once; such polls are paced by a wait that a click, a restart or a
        stop ends at once, so the engine never spins. */
    static constexpr int minimumPollIntervalMs = 50;

    /** The names a state change reports; what stateChange is handed. */
    struct StateChangeReport
    {
        juce::String previousState, newState;
    };

    StatesMachine* findStatesMachine() const;
    bool prepareInitialState();
    StatesMachine::State* takeStateToEnter (StateChangeReport& change);
    void enterState (StatesMachine::State& state, StateChangeReport& change);
    void pollFor (PollingMode mode);
    void restartMachine();
    void stopEngine (int graceMilliseconds);
    void pollingLoop (PollingMode mode);
    MIDIPortsSelector::Result poll (PollingMode mode, bool& polled);
    void waitForRestOfPollInterval (double pollStartMs);

    /** Makes the named state the next one; a name the machine does not hold is refused, and so is
        any request that arrives after a restart and before the engine has entered the initial state. */
    bool requestState (const juce::String& name);
    juce::String takePendingState();
    bool hasPendingState() const;

    /** Sleeps until the time is up or a stop is requested; true when the time was up. */
    bool sleepUnlessStopped (int milliseconds);
    void sendCommand (const juce::MidiMessage& command);
    void endPolling (const StatesMachine::State::SendSysExInstruction& instruction);

    /** Runs a trampoline on the message thread and waits for it; skipped without a callback. */
    bool report (void (*trampoline) (void*), void* argument);
    void reportProgress();

    static void stateChange (void* stateChangeReport);
    static void updateDownloadPrc (void* updater);
    static void updateTextField (void* instruction);
    static void updateButton (void* instruction);
    static void print (void* instruction);
    static void instructionsDone (void* state);

    //==============================================================================
    FirmwareUpdaterCallback* _ownCallback = nullptr;   // what this updater put into _callback
    juce::int32 _omittedTailBytes = 2;
    juce::String _deviceName;
    juce::uint16 _MIDIDeviceID = 0;
    bool _consoleMode = false;
    bool _advancedMode = false;

    /** The definitions' fileNamePattern: required and checked present, never used to match a
        package. Which package files belong to the device is decided by getDeviceShortName
        (firmware/FirmwareFileNames.h) alone, from the device model; this attribute stays because
        the document format requires it. */
    juce::String _fileNamePattern;
    juce::int32 _timeout = 0;
    juce::String _timeoutState;

    std::unique_ptr<juce::ZipFile> _applicationArchive;
    FirmwareStreams _firmwareStreams;
    juce::InputStream* _selectedFirmwareStream = nullptr;   // one of _firmwareStreams, guarded by _lock
    juce::String _selectedFirmwareVersion;                  // guarded by _lock

    std::map<std::pair<juce::String, bool>, std::unique_ptr<StatesMachine>> _statesMachines;

    // When the state was entered, or last heard of the device: milliseconds on the monotonic
    // counter, which a step of the wall clock (NTP, the user setting the time) leaves alone.
    double _stateEntryTime = 0.0;
    StatesMachine* _statesMachine = nullptr;
    std::atomic<StatesMachine::State*> _currentState { nullptr };
    std::atomic<StatesMachine::State*> _nextState { nullptr };
    juce::String _pendingState;                             // guarded by _lock
    double _progress = 0.0;

    /** Guards the hand-overs from the message thread: _pendingState and the firmware selection.
        Never held across a poll, a wait or a report. */
    juce::CriticalSection _lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirmwareUpdater)
};
