// What the instructions of a state do when the engine enters it; runs on the engine thread.
#include "FirmwareUpdater.h"
#include "UpdateTranscript.h"
#include "firmware/FirmwareFileNames.h"
#include "log/Logging.h"
#include "midi/SysexMessages.h"
#include "midi/SysexSender.h"

namespace
{
    using State = FirmwareUpdater::StatesMachine::State;

    // After an erase command the device needs time to restart: the engine waits up to this
    // many steps of this length, and a click ends the wait at the end of its step.
    constexpr int eraseWaitSteps = 100;
    constexpr int eraseWaitStepMs = 100;

    // The watch of a firmware send wakes on the sender's progress, a click and a stop. Where
    // the ports announce their changes it wakes on those too and looks at the ports then, and
    // once in this long besides; elsewhere it looks at them at least this often, so that a
    // pulled cable is noticed well within 50 ms there too.
    constexpr int announcedPortsLookMs = 1000;
    constexpr int watchIntervalMs = 30;

    // How long the device has to answer when the ports have changed before a send: the
    // selector's wait for an Identity Reply in every poll.
    constexpr int confirmReplyWaitMs = 1000;

    const char* describe (MidiPorts::OpenFailure failure)
    {
        switch (failure)
        {
            case MidiPorts::OpenFailure::inUse:   return "in use by another program";
            case MidiPorts::OpenFailure::gone:    return "gone";
            case MidiPorts::OpenFailure::other:   return "refused by the system";
            case MidiPorts::OpenFailure::none:    break;
        }

        return "not opened";
    }

    // The message kinds that processInstructions sends as commands, not as a package's member.
    constexpr const char* eraseKind = "erase";
    constexpr const char* panelStateKind = "panel update state";

    const juce::MemoryBlock& noBytes()
    {
        static const juce::MemoryBlock none;
        return none;
    }
}

//==============================================================================
bool FirmwareUpdater::sendsFirmwareMember (const State::SendSysExInstruction& send)
{
    return send._messageKind != eraseKind && send._messageKind != panelStateKind;
}

class FirmwareUpdater::FirmwareSend
{
public:
    FirmwareSend (FirmwareUpdater& u, const State::SendSysExInstruction& i)
        : updater (u), instruction (i),
          selection (selectionOf (u)),
          memberName (getFirmwareMemberName (i._messageKind, selection.version)),
          member (selection.package != nullptr ? selection.package->findMember (memberName) : nullptr),
          block (member != nullptr ? member->bytes : noBytes())
    {
    }

    void run()
    {
        if (selection.package == nullptr)
            return;

        // The collection refused every package that lacks a member the machine sends: only a
        // version selected in other words than the package's own (selectFirmware keeps the
        // text) names a member that is not there.
        if (member == nullptr)
        {
            kvu_log ("Firmware member '" + memberName + "' not found");
            record ("not found in the package");
            return;
        }

        if (block.getSize() > 0 && ! updater.deviceStillBehindPinnedOutput ("'" + memberName + "'"))
        {
            if (updater.threadShouldExit())
                return;

            breakBeforeStart ("the device did not answer on its ports since they changed");
            record ("not sent: " + notSentReason);
            finish();
            return;
        }

        auto failure = MidiPorts::OpenFailure::none;
        auto output = updater._MIDISelector.getSelectedMidiOutput (&failure);

        if (output != nullptr)
            send (*output);
        else if (! updater.threadShouldExit())
            breakBeforeStart (juce::String ("the output did not open: ") + describe (failure));

        output.reset();
        record (sent ? stopReason() : "not sent: " + notSentReason);
        finish();
    }

private:
    /** The package and version chosen when the send begins, taken together. */
    struct Selection
    {
        std::shared_ptr<const VerifiedPackage> package;
        juce::String version;
    };

    static Selection selectionOf (FirmwareUpdater& u)
    {
        const juce::ScopedLock sl (u._lock);
        return { u._selectedFirmware, u._selectedFirmwareVersion };
    }

    /** No byte went out: the device is out of reach, as when it vanishes during a send. */
    void breakBeforeStart (const juce::String& why)
    {
        lastCheck = MIDIPortsSelector::noDevice;
        connectionBroken = true;
        brokenBeforeStart = true;
        notSentReason = why;
        kvu_log ("Connection break before '" + memberName + "' (" + why + ") !!!");
    }

    void send (MidiPorts::Output& output)
    {
        outputName = output.getName();

        if (block.getSize() == 0)
        {
            // Nothing to send is a complete send.
            sent = true;
            updater._progress = 1.0;
            updater.reportProgress();
            return;
        }

        MidiPorts::ChangeWatch portChanges ([this] { updater.notify(); });
        auto sender = std::make_unique<SysexSender> (updater.getClock(), output, block, instruction._waitTimeMs,
                                                     (unsigned int) instruction._packetSize,
                                                     updater._omittedTailBytes,
                                                     [this] { updater.notify(); });
        watch (*sender, portChanges);

        sender->signalThreadShouldExit();
        sender->notify();

        if (! sender->waitForThreadToExit (4000))
            kvu_log ("Sender thread timed out waiting for exit!");

        bytesTaken = sender->getBytesSent();
        sent = true;
        sender.reset();   // before the output it writes to
    }

    /** Why the send stopped short, in a word for the transcript; nothing when it went through. */
    juce::String stopReason() const
    {
        if (bytesTaken + updater._omittedTailBytes >= (juce::int64) block.getSize())
            return {};

        if (connectionBroken)
            return "connection broken";

        if (updater.hasPendingState())
            return "left for state '" + pendingStateName() + "'";

        if (updater.threadShouldExit())
            return "the engine stopped";

        return "stopped";
    }

    /** Hands the send's end to the updater's recorder, if it has one. */
    void record (const juce::String& note)
    {
        if (auto* recorder = updater._recorder.load())
            recorder->memberSent ({ memberName, bytesTaken, (juce::int64) block.getSize(),
                                    outputName.isNotEmpty() ? outputName : updater._MIDISelector.getSelectedOutputName(), note });
    }

    void watch (SysexSender& sender, MidiPorts::ChangeWatch& portChanges)
    {
        const auto size = (double) block.getSize();
        int lastPercentage = -1;
        double nextLook = 0;

        for (;;)
        {
            if (updater.threadShouldExit())
                return;

            // Read before the count: a finished sender's count is its last, and its progress is
            // reported before the watch ends. A short send that finished between two looks
            // ended its state without a report above 0.
            const bool finished = sender.isFinished();

            if (! finished && updater.hasPendingState())
            {
                kvu_log ("Exit to _pendingState = '" + pendingStateName() + "' !!!");
                return;
            }

            const auto bytesSent = sender.getBytesSent();
            updater._progress = (double) bytesSent / size;
            const auto percentage = (int) (updater._progress * 100.0);

            if (percentage != lastPercentage)
            {
                kvu_log ("Send '" + memberName + "' : " + juce::String (percentage) + " %%");
                updater.reportProgress();
                lastPercentage = percentage;
            }

            if (finished)
            {
                // The system could not deliver a packet: the device is out of reach through
                // this output, whatever the port list still shows.
                if (sender.hasOutputBroken())
                {
                    lastCheck = MIDIPortsSelector::noDevice;
                    connectionBroken = true;
                    kvu_log ("Connection break (the output failed) !!!");
                }

                return;
            }

            auto now = updater.getClock().nowMs();

            if (portChanges.takeChange() || now >= nextLook)
            {
                lastCheck = updater._MIDISelector.checkMIDIPorts();
                nextLook = now + (portChanges.isAnnounced() ? announcedPortsLookMs : watchIntervalMs);

                if (lastCheck != MIDIPortsSelector::deviceDetected)
                {
                    connectionBroken = true;

                    if (bytesSent > 0)
                        kvu_log ("Connection break !!!");

                    return;
                }
            }

            if (updater._progress >= 1.0)
                return;

            // The sender's progress, a port change, a click or a stop ends it early.
            now = updater.getClock().nowMs();
            updater.wait (juce::jlimit (1, announcedPortsLookMs, (int) std::ceil (nextLook - now)));
        }
    }

    juce::String pendingStateName() const
    {
        const juce::ScopedLock sl (updater._lock);
        return updater._pendingState;
    }

    void finish()
    {
        if (connectionBroken && (updater._progress > 0.0 || brokenBeforeStart))
        {
            auto it = instruction._pollingStates.find (lastCheck);

            if (it != instruction._pollingStates.end())
                updater.requestState (it->second);
        }
        else
        {
            updater._stateEntryTime = updater.getClock().nowMs();

            if (! connectionBroken
                && ! updater.hasPendingState()
                && instruction._endPollingMode.isNotEmpty()
                && updater._nextState.load() == updater._currentState.load())
                updater.endPolling (instruction);
        }

        // The state's time-out counts from the end of the send.
        updater._stateEntryTime = updater.getClock().nowMs();
    }

    FirmwareUpdater& updater;
    const State::SendSysExInstruction& instruction;
    const Selection selection;                          // holds the package, and so the bytes sent, to the end
    const juce::String memberName;
    const VerifiedPackage::Member* const member;        // null when the package has no member of that name
    const juce::MemoryBlock& block;                     // the member's bytes as they were verified, or none
    MIDIPortsSelector::Result lastCheck = MIDIPortsSelector::noResult;
    bool connectionBroken = false;
    bool brokenBeforeStart = false;
    juce::String notSentReason = "no output port to send to";
    bool sent = false;                 // a sender ran (or there was nothing to send)
    juce::int64 bytesTaken = 0;        // what the sender's output took
    juce::String outputName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirmwareSend)
};

//==============================================================================
void FirmwareUpdater::processInstructions (const InstructionList& instructions)
{
    for (auto& entry : instructions)
    {
        // A stopping engine has nothing more to show or send.
        if (threadShouldExit())
            return;

        auto* instruction = entry.get();

        if (auto* textField = dynamic_cast<State::TextFieldInstruction*> (instruction))
        {
            report (&FirmwareUpdater::updateTextField, textField);
        }
        else if (auto* button = dynamic_cast<State::ButtonInstruction*> (instruction))
        {
            report (&FirmwareUpdater::updateButton, button);
        }
        else if (auto* printInstruction = dynamic_cast<State::PrintInstruction*> (instruction))
        {
            report (&FirmwareUpdater::print, printInstruction);
        }
        else if (auto* send = dynamic_cast<State::SendSysExInstruction*> (instruction))
        {
            if (send->_messageKind == eraseKind)
            {
                // Without the command the device does not restart: nothing to wait for.
                if (sendCommand (SysexMessages::eraseCommand (_MIDIDeviceID)))
                {
                    // A click made before the command still leaves the device its first step.
                    for (int step = 0; step < eraseWaitSteps; ++step)
                        if (! sleepUnlessStopped (eraseWaitStepMs) || hasPendingState())
                            break;
                }
            }
            else if (send->_messageKind == panelStateKind)
            {
                sendCommand (SysexMessages::panelUpdateStateCommand (_MIDIDeviceID));
            }
            else
            {
                FirmwareSend (*this, *send).run();
            }
        }
        else if (auto* waitInstruction = dynamic_cast<State::WaitInstruction*> (instruction))
        {
            sleepUnlessStopped (getWaitMilliseconds (waitInstruction->_timeSeconds));
        }
        else if (auto* gotoState = dynamic_cast<State::GotoStateInstruction*> (instruction))
        {
            requestState (gotoState->_state);
        }
        else if (auto* check = dynamic_cast<State::CheckInstruction*> (instruction))
        {
            if (check->_name == "versionNumber")
            {
                if (deviceReportsSelectedFirmware() == check->_value)
                    processInstructions (check->_instructions);
            }
        }
    }
}

bool FirmwareUpdater::sleepUnlessStopped (int milliseconds)
{
    const auto end = getClock().nowMs() + milliseconds;

    while (! threadShouldExit())
    {
        const auto left = end - getClock().nowMs();

        if (left <= 0.0)
            return true;

        // A click or a restart wakes this early; the wait goes on all the same.
        wait (juce::jmax (1, (int) std::ceil (left)));
    }

    return false;
}

bool FirmwareUpdater::deviceStillBehindPinnedOutput (const juce::String& what)
{
    const auto confirmed = _MIDISelector.confirmPinnedDevice (confirmReplyWaitMs);

    if (confirmed == MIDIPortsSelector::deviceDetected || confirmed == MIDIPortsSelector::bootloaderDetected)
        return true;

    if (confirmed != MIDIPortsSelector::noResult)
        kvu_log ("Not sending " + what + ": the device has not answered on [" + _MIDISelector.getSelectedOutputName()
                   + "] since the MIDI ports changed");

    return false;
}

bool FirmwareUpdater::sendCommand (const juce::MidiMessage& command)
{
    if (! deviceStillBehindPinnedOutput ("the command"))
        return false;

    auto failure = MidiPorts::OpenFailure::none;

    if (auto output = _MIDISelector.getSelectedMidiOutput (&failure))
    {
        output->sendMessageNow (command);
        return true;
    }

    if (! threadShouldExit())
        kvu_log (juce::String ("Command not sent: the output is ") + describe (failure));

    return false;
}

void FirmwareUpdater::endPolling (const State::SendSysExInstruction& instruction)
{
    const auto mode = instruction._endPolling;

    if (mode != PollingMode::deviceInquiry && mode != PollingMode::deviceInquiry2 && mode != PollingMode::midiPorts)
    {
        // Such a mode would wait for nothing but a stop; the state's own polling follows instead.
        kvu_log ("End polling mode '" + instruction._endPollingMode + "' polls nothing: skipped");
        return;
    }

    while (! threadShouldExit())
    {
        bool polled = false;
        const auto pollStart = getClock().nowMs();
        const auto result = poll (mode, polled);

        if (threadShouldExit())
            return;

        evaluatePollResult (result, instruction._pollingStates);

        if (_nextState.load() != _currentState.load())
            return;

        waitForRestOfPollInterval (pollStart);
    }
}

//==============================================================================
void FirmwareUpdater::updateTextField (void* instruction)
{
    auto* textField = static_cast<State::TextFieldInstruction*> (instruction);

    if (_callback != nullptr)
        _callback->updateTextField (textField->_name,
                                    textField->_text.replace ("?(version)", _MIDISelector.getFirmwareVersion()),
                                    textField->_visible);
}

void FirmwareUpdater::updateButton (void* instruction)
{
    auto* button = static_cast<State::ButtonInstruction*> (instruction);

    if (_callback != nullptr)
        _callback->updateButton (button->_name, button->_text, button->_state == "enabled");
}

void FirmwareUpdater::print (void* instruction)
{
    auto* printInstruction = static_cast<State::PrintInstruction*> (instruction);

    if (_callback != nullptr)
        _callback->print (printInstruction->_text, printInstruction->_flag);
}
