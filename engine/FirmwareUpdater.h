#pragma once

#include "FirmwareUpdaterCallback.h"
#include "firmware/FirmwareCollection.h"
#include "firmware/FirmwarePackage.h"
#include "midi/MIDIPortsSelector.h"
#include "clock/ClockedThread.h"
#include "log/TranslatableText.h"

#include <atomic>

class UpdateRecorder;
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

    It owns nothing it works with: its clock, its port selector and the callback it reports
    to are given by whoever makes it (Collaborators), and outlive it.
*/
class FirmwareUpdater : public ClockedThread
{
public:
    /** What an updater works with, made by its owner and outliving it. */
    struct Collaborators
    {
        /** What every wait, poll pace and time-out of the engine keeps time with. */
        Clock& clock;

        /** The ports the engine polls and sends on; its waits keep the same clock. */
        MIDIPortsSelector& selector;

        /** Where the engine reports, on the message thread; null for nowhere. */
        FirmwareUpdaterCallback* callback = nullptr;
    };

    /** The system's clock and a selector of their own: what a program gives its updater, and
        what a check of definitions or packages needs. Keep it alive as long as the updater. */
    struct SystemCollaborators
    {
        SystemClock clock;
        MIDIPortsSelector selector { clock };

        /** The collaborators with this callback (or none). */
        Collaborators with (FirmwareUpdaterCallback* callback = nullptr)   { return { clock, selector, callback }; }
    };

    /** The only error of construction: a definitions document that cannot be used. */
    struct FirmwareUpdaterException
    {
        /** Always 0: every definitions error is of the one kind. Kept because the window
            shows the "Bad XML Document" box only for code 0, and the tests check it. */
        int code = 0;

        /** The lines that say what is wrong, ending with "The app will quit." on a line of its
            own, in English: text.toEnglish(), for the log and scripts. */
        juce::String message;

        /** The same lines as templates and values, which the window's alert and kvu's printed
            verdicts show in the user's language (TranslatableText::toUserLanguage). */
        TranslatableText text;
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

    /** Reads a pollingMode or endPollingMode text of the definitions.

        @param text  the attribute's text, such as "MIDI Device inquiry"; compared
                     without regard to case
        @returns     the mode it names, or PollingMode::none for any other text (the
                     empty text included)

        Any thread: it uses no state.
    */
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

            /** Returns the value of one of the state element's attributes other than its name
                (pollingMode, timeoutState, ...), or the empty text when it has none of that
                name. Any thread: a state does not change once the constructor has returned.
            */
            juce::String getAttribute (const juce::String& name) const
            {
                auto it = _attributes.find (name);
                return it != _attributes.end() ? it->second : juce::String();
            }

            /** Returns where a click on the named button leads in this state: the gotoState of
                the last Button instruction of that name that has one, or the empty text when
                a click does nothing here. Any thread, as getAttribute().
            */
            juce::String getButtonTarget (const juce::String& buttonName) const
            {
                juce::String target;

                for (auto& instruction : _instructions)
                    if (auto* button = dynamic_cast<const ButtonInstruction*> (instruction.get()))
                        if (button->_name == buttonName && button->_gotoState.isNotEmpty())
                            target = button->_gotoState;

                return target;
            }

            juce::String _name;
            std::map<juce::String, juce::String> _attributes;
            PollingMode _polling = PollingMode::none;             // the pollingMode attribute, read
            std::vector<std::unique_ptr<Instruction>> _instructions;
            std::map<MIDIPortsSelector::Result, juce::String> _pollingStates;
        };

        virtual ~StatesMachine() = default;

        /** Returns the state of this name (compared with regard to case), or null when the
            machine has none. Any thread: a machine does not change once the constructor
            has returned.
        */
        State* getState (const juce::String& name) const
        {
            auto it = _states.find (name);
            return it != _states.end() ? it->second.get() : nullptr;
        }

        juce::String _initialState;
        std::map<juce::String, std::unique_ptr<State>> _states;
        juce::StringArray _stateOrder;    // the states' names in the document's order
    };

    /** A machine the definitions declare: whose it is and for which front end. */
    struct DefinedMachine
    {
        juce::String deviceName;
        bool consoleMode = false;
    };

    using Instruction = StatesMachine::State::Instruction;
    using InstructionList = std::vector<std::unique_ptr<Instruction>>;
    using FirmwarePackages = FirmwareCollection::Packages;

    /** Whole packages (.mfw bytes) that a caller holds in memory instead of in a file, such
        as the simulated device's demo package. The normal program passes none. */
    using PackagesInMemory = FirmwareCollection::PackagesInMemory;

    //==============================================================================
    /** Reads the definitions and collects the packages: first packagesInMemory (verified
        like any package; no file name, so no short-name test), then the application
        archive, then packageFolders. A package found later replaces one of the same
        version found earlier, so a package on disk takes the place of an in-memory one.
        The engine thread does not run until start() is called.

        @param definitionsFile   the definitions document; a file that is missing, too large
                                 or not text reads as an empty document, which is refused
        @param deviceName        the device whose machine is taken ("Orvane 44 CV"); it also
                                 gives the short name that package files must carry
        @param consoleMode       takes the machine with this consoleMode (the terminal
                                 program's) instead of the window's
        @param collaborators     the clock, the port selector and the callback (may be null:
                                 nothing is reported then) that the updater works with
        @param packageFolders    absolute paths of package files and folders, searched in order;
                                 other entries are passed over
        @param packagesInMemory  whole packages held in memory, such as the simulated device's

        @throws FirmwareUpdaterException when the document cannot be used: the message says
                what is wrong, and no updater exists.

        Message thread: it reads the application file that a test may override there.
    */
    FirmwareUpdater (juce::File definitionsFile, juce::String deviceName, bool consoleMode,
                     Collaborators collaborators, juce::StringArray& packageFolders,
                     PackagesInMemory packagesInMemory = {});

    /** The same, with the document given as text (checked by DefinitionsText::vetted first:
        a text it refuses is treated as an empty document). Message thread.
    */
    FirmwareUpdater (juce::String definitionsText, juce::String deviceName, bool consoleMode,
                     Collaborators collaborators, juce::StringArray& packageFolders,
                     PackagesInMemory packagesInMemory = {});

    /** Stops the engine and waits for it to end (a thread is never killed: past 5000 ms the
        wait is logged and goes on). It also resets _MIDISelector, so that no pinned port or
        device answer carries over to an updater that is given the selector next.

        Message thread: a report that the engine is waiting for is abandoned, not run, so the
        wait cannot deadlock.
    */
    ~FirmwareUpdater() override;

    //==============================================================================
    // Called by the panel and the terminal program.

    /** Starts the engine thread, which enters the machine's initial state and runs it until
        the updater is destroyed. Calling it while the engine runs does nothing.

        Message thread.
    */
    void start();

    /** Handles a click on one of the panel's buttons: when the state the engine is in (or is
        about to enter) has a Button instruction of this name with a gotoState, the engine goes
        there. The engine takes the request between its polls, once the state's instructions
        have run; a firmware send or an erase wait under way ends early on it. A name that no
        such Button has, or a click before the engine has started, is ignored.

        @param buttonName  the name attribute of the Button instruction ("actionButton")

        Any thread (it takes only the updater's lock); the panel calls it on the message thread.
    */
    void buttonClicked (juce::String buttonName);

    /** Switches advanced mode on or off. When that changes it while the engine runs, the engine
        is stopped (waited for without a bound: it is never killed) and started again, so the
        machine starts over at its initial state. Switching to the mode it is in does nothing.

        Message thread: it stops and starts the engine thread.
    */
    void setAdvancedMode (bool on);

    /** Pins the MIDI input (or output) port that the polls and sends use, and restarts the
        machine at its initial state, also when the port was not found.

        @param name  a name of getAvailableMidiInputs() (getAvailableMidiOutputs()), or
                     MIDIPortsSelector::anyPortName ("Auto") for whichever port answers
        @returns     false, keeping the earlier choice, when no current port has the name

        Any thread; the panel calls it on the message thread.
    */
    bool selectMidiInputName (juce::String& name);

    /** The output's counterpart of selectMidiInputName(). */
    bool selectMidiOutputName (juce::String& name);

    /** Returns the names of the process's current MIDI inputs (outputs), listed afresh, in the
        system's order; empty when there are none. Any thread.
    */
    juce::StringArray getAvailableMidiInputs() const;

    /** The outputs' counterpart of getAvailableMidiInputs(). */
    juce::StringArray getAvailableMidiOutputs() const;

    /** Hands every state the engine enters and every firmware send's end to a recorder, which
        keeps the transcript of each update (UpdateRecorder); null for none, the default.

        @param recorder  not owned; it must outlive the updater (or be replaced before it goes)

        Any thread; the engine takes the recorder at each state and send.
    */
    void setRecorder (UpdateRecorder* recorder)          { _recorder = recorder; }

    /** Returns the versions of the packages that were accepted for this device, lowest first,
        as texts ("1.3.2"); empty when none was. Any thread: the packages are collected once,
        by the constructor.
    */
    juce::StringArray getAvailableFirmwares() const;

    /** Returns the highest version of getAvailableFirmwares(), or the empty text when there is
        none. Any thread.
    */
    juce::String getLatestAvailableFirmware() const;

    /** Returns the accepted package of a version, as it was verified: its members' names, sizes
        and bytes, which the firmware sends read (kvu's progress line counts them).

        @param version  one of getAvailableFirmwares()
        @returns        the package, shared; null when no accepted package has that version

        Any thread: the packages are collected once, by the constructor, and never change.
    */
    std::shared_ptr<const VerifiedPackage> getAvailableFirmware (const juce::String& version) const;

    /** Chooses the package that the next firmware send reads; a send under way keeps the one
        it began with.

        @param version  one of getAvailableFirmwares()
        @returns        false, keeping the earlier choice, when no accepted package has it

        Any thread: the choice is handed to the engine under the updater's lock.
    */
    bool selectFirmware (juce::String version);

    //==============================================================================
    // Read-only access for the window and the tests. The definitions' values do not change
    // once the constructor has returned, so these may be called on any thread unless said.

    /** Returns the machine of this updater's device and mode; never null once the
        constructor has returned. Any thread.
    */
    const StatesMachine* getStatesMachine() const;

    /** Returns every machine the definitions declare, in the document's order, this updater's
        among them: what the document holds, without reading it again. Any thread. */
    const std::vector<DefinedMachine>& getDefinedMachines() const noexcept   { return _definedMachines; }

    /** Returns the machine's MIDIDeviceID, the ID the device answers inquiries with. */
    juce::uint16 getMIDIDeviceID() const noexcept        { return _MIDIDeviceID; }

    /** Returns the machine's timeout in seconds: how long a state waits for a sign of life
        of the device before it goes to its time-out state. */
    int getTimeout() const noexcept                      { return _timeout; }

    /** Returns the machine's timeoutState, where a state without one of its own goes on a time-out. */
    juce::String getTimeoutState() const                 { return _timeoutState; }

    /** Returns the device name that the constructor was given. */
    juce::String getDeviceName() const                   { return _deviceName; }

    /** Returns whether advanced mode is on. Message thread, where setAdvancedMode() changes it. */
    bool getAdvancedMode() const noexcept                { return _advancedMode; }

    /** Returns how many bytes at the end of each firmware member are left unsent, as the
        device model requires. */
    int getOmittedTailBytes() const noexcept             { return _omittedTailBytes; }

    /** Returns the version chosen with selectFirmware(), or the empty text before any was
        chosen. Any thread (read under the updater's lock).
    */
    juce::String getSelectedFirmwareVersion() const;

    /** Returns how long a Wait instruction of this many seconds sleeps: the product truncated,
        0 for a time of 0 or less, and the largest int for one beyond it. Any thread.
    */
    static int getWaitMilliseconds (float seconds) noexcept;

    //==============================================================================
    // What both front ends (the window and kvu) take from the engine instead of knowing it
    // themselves (FirmwareUpdaterFrontEnds.cpp).

    /** Makes the updater as the programs do: from the definitions file beside the program
        (ProgramFolders::getDefinitionsFile()) when it exists, otherwise from the built-in
        document; the log says which.

        @param deviceName        the device whose machine is taken (DeviceModels::product's)
        @param collaborators     as the constructor's
        @param packageFolders    as the constructor's
        @param packagesInMemory  as the constructor's

        @throws FirmwareUpdaterException as the constructor does.

        Message thread.
    */
    static std::unique_ptr<FirmwareUpdater> createForProgram (const juce::String& deviceName,
                                                              Collaborators collaborators,
                                                              juce::StringArray packageFolders,
                                                              PackagesInMemory packagesInMemory = {});

    /** Returns true when the version the device last reported is the version chosen with
        selectFirmware(): what a Check instruction named "versionNumber" tests, and whether
        an update that has come to its end succeeded. Any thread.
    */
    bool deviceReportsSelectedFirmware() const;

    /** The whole percent that both front ends show for a send's progress (0.0 to 1.0, as
        reported), rounded to the nearest as the window has always shown it. Any thread. */
    static int getProgressPercent (double progress) noexcept;

    //==============================================================================
    // Firmware package helpers; they use no state of an updater.

    /** Verifies a package file as the updater reads it (FirmwarePackage::verify).

        @returns the package's version number (1.3.2 gives 1030299), or -1 when it is refused

        Any thread.
    */
    static int checkFirmwareFile (juce::File const& file);

    /** Verifies a package read from a stream, which is not taken over; returns its version
        number or -1, like the file's overload. Any thread that owns the stream.
    */
    static int checkFirmwareFile (juce::InputStream& stream);

    /** The updater's MIDI port selector, given by its owner: every poll and send of the engine
        goes through it. The terminal program and the tests use it directly to choose ports. */
    MIDIPortsSelector& _MIDISelector;

    /** Where this updater reports; null when nowhere. Given by its owner. */
    FirmwareUpdaterCallback* const _callback;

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
    // Firmware packages: found and verified by FirmwareCollection, for this device and its machine.
    void collectAvailableFirmwares (juce::StringArray& paths);
    void findFirmwareStreams (PackagesInMemory& packages, FirmwarePackages& packagesFound);
    void findFirmwareStreams (juce::ZipFile& archive, FirmwarePackages& packagesFound);
    void findFirmwareStreams (juce::StringArray& paths, FirmwarePackages& packagesFound);

    /** What a package must be for this device: its short name, and the members that the
        machine's firmware sends read. */
    FirmwareCollection::Needs getPackageNeeds() const;

    /** True for a SendSysEx that sends a package member; the others send a command (the
        erase, the panel update state). */
    static bool sendsFirmwareMember (const StatesMachine::State::SendSysExInstruction& send);

    //==============================================================================
    // The engine.
    void runClocked() override;
    void processInstructions (const InstructionList& instructions);
    void evaluatePollResult (MIDIPortsSelector::Result result,
                             const std::map<MIDIPortsSelector::Result, juce::String>& table);

    /** Runs one firmware send of a SendSysEx instruction, from the package member to the end polling. */
    class FirmwareSend;

    /** The shortest time between two polls. A port check, or an inquiry while no MIDI input
        exists, answers at once; such polls are paced by a wait that a click, a restart or a
        stop ends at once, so the engine never spins. */
    static constexpr int minimumPollIntervalMs = 50;

    /** The longest wait for a port change before a poll that only repeats its result is made
        again all the same. */
    static constexpr int portChangeWaitMs = 1000;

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

    /** Waits for a change of the port lists, a click, a restart or a stop, at most
        portChangeWaitMs and never past the state's time-out. The engine's thread. */
    void waitForPortChange();

    /** Makes the named state the next one; a name the machine does not hold is refused, and so is
        any request that arrives after a restart and before the engine has entered the initial state. */
    bool requestState (const juce::String& name);
    juce::String takePendingState();
    bool hasPendingState() const;

    /** Sleeps until the time is up or a stop is requested; true when the time was up. */
    bool sleepUnlessStopped (int milliseconds);
    /** Sends a command to the pinned output once the device is known to be behind it
        (deviceStillBehindPinnedOutput); false when nothing was sent. */
    bool sendCommand (const juce::MidiMessage& command);

    /** Whether the device that answered on the pinned pair is still behind the pinned output:
        at once while the port lists are unchanged since its answer, else after asking it again
        (MIDIPortsSelector::confirmPinnedDevice). Logs why not, naming what would have gone out.
        The engine's thread. */
    bool deviceStillBehindPinnedOutput (const juce::String& what);
    void endPolling (const StatesMachine::State::SendSysExInstruction& instruction);

    /** Runs a trampoline on the message thread and waits for it; skipped without a callback. */
    bool report (void (FirmwareUpdater::*trampoline) (void*), void* argument);
    void reportProgress();

    void stateChange (void* stateChangeReport);
    void updateDownloadPrc (void* updater);
    void updateTextField (void* instruction);
    void updateButton (void* instruction);
    void print (void* instruction);
    void instructionsDone (void* state);

    //==============================================================================
    std::atomic<UpdateRecorder*> _recorder { nullptr };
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

    FirmwarePackages _firmwarePackages;
    std::shared_ptr<const VerifiedPackage> _selectedFirmware;   // one of _firmwarePackages, guarded by _lock
    juce::String _selectedFirmwareVersion;                      // guarded by _lock

    std::map<std::pair<juce::String, bool>, std::unique_ptr<StatesMachine>> _statesMachines;
    std::vector<DefinedMachine> _definedMachines;

    // When the state was entered, or last heard of the device: milliseconds of the clock, which
    // is monotonic: a step of the wall clock (NTP, the user setting the time) leaves it alone.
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
