// The engine thread: enters the states of the machine, polls the device and moves on by
// poll results, time-outs and clicks; and the operations the panel calls while it runs.
#include "FirmwareUpdater.h"
#include "UpdateTranscript.h"
#include "log/Logging.h"
#include "midi/ThreadStop.h"
#include "midi/MessageThreadCall.h"
#include <cmath>

//==============================================================================
FirmwareUpdater::~FirmwareUpdater()
{
    stopEngine (5000);

    // The selector may serve an updater made next: none of this one's pinned ports or device
    // answers may carry over to it.
    _MIDISelector.reset();
}

void FirmwareUpdater::start()
{
    startThread();
}

void FirmwareUpdater::stopEngine (int graceMilliseconds)
{
    if (! isThreadRunning())
        return;

    // Every wait of the engine ends on this request, so the grace period is only a bound.
    stopThreadWithoutForce (*this, graceMilliseconds);
}

FirmwareUpdater::StatesMachine* FirmwareUpdater::findStatesMachine() const
{
    auto it = _statesMachines.find ({ _deviceName, _consoleMode });
    return it != _statesMachines.end() ? it->second.get() : nullptr;
}

//==============================================================================
void FirmwareUpdater::buttonClicked (juce::String buttonName)
{
    auto* state = _nextState.load();

    if (state == nullptr)
        return;

    const auto target = state->getButtonTarget (buttonName);

    if (target.isEmpty())
        return;

    {
        const juce::ScopedLock sl (_lock);
        _pendingState = target;
    }

    notify();
}

void FirmwareUpdater::setAdvancedMode (bool on)
{
    if (on == _advancedMode)
        return;

    if (isThreadRunning())
    {
        stopEngine (1500);
        _advancedMode = on;
        startThread();
    }
    else
    {
        _advancedMode = on;
    }
}

bool FirmwareUpdater::selectMidiInputName (juce::String& name)
{
    const bool selected = _MIDISelector.selectMidiInputByName (name);
    restartMachine();
    return selected;
}

bool FirmwareUpdater::selectMidiOutputName (juce::String& name)
{
    const bool selected = _MIDISelector.selectMidiOutputByName (name);
    restartMachine();
    return selected;
}

void FirmwareUpdater::restartMachine()
{
    auto* machine = findStatesMachine();

    if (machine == nullptr)
        return;

    {
        const juce::ScopedLock sl (_lock);
        _currentState = nullptr;
        _nextState = machine->getState (machine->_initialState);
    }

    notify();
}

juce::StringArray FirmwareUpdater::getAvailableMidiInputs() const
{
    if (auto ports = MidiPorts::getCurrent())
        return ports->getInputNames();

    return {};
}

juce::StringArray FirmwareUpdater::getAvailableMidiOutputs() const
{
    if (auto ports = MidiPorts::getCurrent())
        return ports->getOutputNames();

    return {};
}

int FirmwareUpdater::getWaitMilliseconds (float seconds) noexcept
{
    // The definitions may ask for any finite time: a longer wait than an int holds is the longest one.
    const float milliseconds = seconds * 1000.0f;
    return milliseconds > 0.0f ? (int) juce::jmin ((double) milliseconds, (double) std::numeric_limits<int>::max()) : 0;
}

//==============================================================================
void FirmwareUpdater::runClocked()
{
    if (! prepareInitialState())
        return;

    while (! threadShouldExit() && ! MessageThreadCall::isQuitting())
    {
        StateChangeReport change;
        auto* entering = takeStateToEnter (change);

        if (entering == nullptr)
        {
            wait (-1);   // nothing due: a restart, a click or a stop wakes us
            continue;
        }

        enterState (*entering, change);

        if (auto* designated = _nextState.load())
            pollFor (designated->_polling);
    }
}

bool FirmwareUpdater::prepareInitialState()
{
    _statesMachine = findStatesMachine();

    if (_statesMachine == nullptr)
    {
        kvu_log ("No state machine for '" + _deviceName + "': the engine has nothing to run");
        return false;
    }

    auto* initialState = _statesMachine->getState (_statesMachine->_initialState);

    if (initialState == nullptr)
    {
        kvu_log ("Initial state '" + _statesMachine->_initialState + "' does not exist");
        return false;
    }

    const juce::ScopedLock sl (_lock);
    _currentState = nullptr;
    _nextState = initialState;
    return true;
}

FirmwareUpdater::StatesMachine::State* FirmwareUpdater::takeStateToEnter (StateChangeReport& change)
{
    // Taken together, so that a restart from the message thread is either seen
    // whole or comes after the state has been entered.
    const juce::ScopedLock sl (_lock);
    auto* previous = _currentState.load();
    auto* entering = _nextState.load();

    if (entering == nullptr || entering == previous)
        return nullptr;

    _currentState = entering;
    change = { previous != nullptr ? previous->_name : juce::String ("none"), entering->_name };
    return entering;
}

void FirmwareUpdater::enterState (StatesMachine::State& state, StateChangeReport& change)
{
    if (auto* recorder = _recorder.load())
        recorder->stateEntered (*this, change.newState);

    report (&FirmwareUpdater::stateChange, &change);

    _stateEntryTime = getClock().nowMs();
    _progress = 0.0;
    reportProgress();

    processInstructions (state._instructions);

    if (! threadShouldExit())
        report (&FirmwareUpdater::instructionsDone, &state);
}

void FirmwareUpdater::pollFor (PollingMode mode)
{
    if (mode == PollingMode::scanAllPorts)
    {
        _MIDISelector.selectMidiInputByIndex (-1);
        _MIDISelector.selectMidiOutputByIndex (-1);
        kvu_log ("Scan all ports");
        mode = PollingMode::deviceInquiry;
    }

    pollingLoop (mode);
}

void FirmwareUpdater::pollingLoop (PollingMode mode)
{
    // Where the ports announce their changes, a poll whose result can change only with the
    // lists (a look at the ports; an inquiry with no output to ask) waits for a change
    // instead of being made again every 50 ms, and a reattach is polled the moment it is told.
    MidiPorts::ChangeWatch portChanges ([this] { notify(); });
    const bool inquires = mode == PollingMode::deviceInquiry || mode == PollingMode::deviceInquiry2
                           || mode == PollingMode::panelState;

    while (_nextState.load() == _currentState.load() && ! threadShouldExit())
    {
        const auto pending = takePendingState();

        if (pending.isNotEmpty())
        {
            requestState (pending);
            continue;
        }

        // A request waits for its port's turn here, where a click or a restart ends the wait;
        // pinned ports that leave meanwhile are polled at once (the poll asks nothing then):
        // told of where the ports announce it, looked for every 50 ms elsewhere.
        if (inquires)
        {
            const auto turnMs = _MIDISelector.getMillisecondsUntilTurn();

            if (turnMs > 0 && _MIDISelector.checkMIDIPorts() == MIDIPortsSelector::deviceDetected)
            {
                wait (portChanges.isAnnounced() ? turnMs : juce::jmin (turnMs, minimumPollIntervalMs));
                continue;
            }
        }

        portChanges.takeChange();   // this poll sees the lists as they are from here

        bool polled = false;
        const auto pollStart = getClock().nowMs();
        const auto result = poll (mode, polled);

        if (! polled)
        {
            wait (-1);   // a mode that polls nothing: only a click, a restart or a stop leaves it
            continue;
        }

        if (threadShouldExit())
            break;

        if (auto* state = _currentState.load())
            evaluatePollResult (result, state->_pollingStates);

        if (_nextState.load() == _currentState.load())
        {
            waitForRestOfPollInterval (pollStart);

            if (portChanges.isAnnounced() && ! portChanges.takeChange()
                 && (mode == PollingMode::midiPorts || (inquires && _MIDISelector.hasNoOutputToAsk())))
                waitForPortChange();
        }
    }
}

void FirmwareUpdater::waitForRestOfPollInterval (double pollStartMs)
{
    const auto left = pollStartMs + minimumPollIntervalMs - getClock().nowMs();

    if (left >= 1.0 && ! threadShouldExit())
        wait ((int) left);
}

void FirmwareUpdater::waitForPortChange()
{
    // A port change, a click, a restart or a stop ends it; it never outlasts the state's
    // time-out, which the next poll's evaluation takes.
    const auto untilTimeout = _stateEntryTime + _timeout * 1000.0 - getClock().nowMs();
    const auto ms = (int) juce::jlimit (0.0, (double) portChangeWaitMs, std::ceil (untilTimeout));

    if (ms > 0 && ! threadShouldExit())
        wait (ms);
}

MIDIPortsSelector::Result FirmwareUpdater::poll (PollingMode mode, bool& polled)
{
    polled = true;

    if (threadShouldExit())
        return MIDIPortsSelector::noResult;

    switch (mode)
    {
        case PollingMode::deviceInquiry:  return _MIDISelector.processMIDIDeviceInquiry (_MIDIDeviceID, false, 1000);
        case PollingMode::deviceInquiry2: return _MIDISelector.processMIDIDeviceInquiry (_MIDIDeviceID, true, 1000);
        case PollingMode::midiPorts:      return _MIDISelector.checkMIDIPorts();
        case PollingMode::panelState:     return _MIDISelector.getPanelState();
        case PollingMode::scanAllPorts:   // resolved on entering the state
        case PollingMode::none:           break;
    }

    polled = false;
    return MIDIPortsSelector::noResult;
}

void FirmwareUpdater::evaluatePollResult (MIDIPortsSelector::Result result,
                                          const std::map<MIDIPortsSelector::Result, juce::String>& table)
{
    auto* state = _currentState.load();

    if (state == nullptr)
        return;

    const auto now = getClock().nowMs();

    // Any answer of the device counts as a sign of life: the time-out runs from the last one.
    if (result != MIDIPortsSelector::noResult && result != MIDIPortsSelector::noDevice)
        _stateEntryTime = now;

    if (now < _stateEntryTime + _timeout * 1000.0)
    {
        auto it = table.find (result);

        if (it != table.end())
            requestState (it->second);
    }
    else
    {
        const auto own = state->getAttribute ("timeoutState");
        requestState (own.isNotEmpty() ? own : _timeoutState);
    }
}

bool FirmwareUpdater::requestState (const juce::String& name)
{
    auto* target = _statesMachine != nullptr ? _statesMachine->getState (name) : nullptr;

    if (target == nullptr)
    {
        kvu_log ("State '" + name + "' does not exist: request ignored");
        return false;
    }

    const juce::ScopedLock sl (_lock);

    // After a restart the initial state is due; nothing of the abandoned state may override it.
    if (_currentState.load() == nullptr)
        return false;

    _nextState = target;
    return true;
}

juce::String FirmwareUpdater::takePendingState()
{
    const juce::ScopedLock sl (_lock);
    auto pending = _pendingState;
    _pendingState.clear();
    return pending;
}

bool FirmwareUpdater::hasPendingState() const
{
    const juce::ScopedLock sl (_lock);
    return _pendingState.isNotEmpty();
}

//==============================================================================
bool FirmwareUpdater::report (void (FirmwareUpdater::*trampoline) (void*), void* argument)
{
    if (_callback == nullptr)
        return false;

    return MessageThreadCall::runSync ([this, trampoline, argument] { (this->*trampoline) (argument); });
}

void FirmwareUpdater::reportProgress()
{
    report (&FirmwareUpdater::updateDownloadPrc, this);
}

void FirmwareUpdater::stateChange (void* stateChangeReport)
{
    auto* change = static_cast<StateChangeReport*> (stateChangeReport);

    if (_callback != nullptr)
        _callback->stateChanged (change->previousState, change->newState);
}

void FirmwareUpdater::instructionsDone (void* state)
{
    if (_callback != nullptr)
        _callback->instructionsDone (static_cast<StatesMachine::State*> (state)->_name);
}

void FirmwareUpdater::updateDownloadPrc (void* updater)
{
    if (_callback != nullptr)
        _callback->downloadingProgress (static_cast<FirmwareUpdater*> (updater)->_progress);
}
