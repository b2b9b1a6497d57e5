#include "MIDIPortsSelector.h"
#include "MessageThreadCall.h"
#include "SelectorPlatform.h"
#include "FirmwareVersion.h"
#include "SysexMessages.h"
#include "ThreadExitWaker.h"
#include "log/Logging.h"
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace
{
    const juce::String autoName (MIDIPortsSelector::anyPortName);

    constexpr int alternativeAttempts = 5;
    constexpr int alternativeWaitMs = 500;
    constexpr int panelStateWaitMs = 1000;

    // A device is asked no more often than the reply waits once paced the requests: an
    // Identity Request or panel-state request a second to a port, and any request at least
    // an alternative attempt's wait after the one before. An answer that comes early ends a
    // wait for the engine's decision; it never brings the next request forward.
    constexpr double inquirySpacingMs = 1000.0;
    constexpr double requestSpacingMs = alternativeWaitMs;

    // How often a wait looks whether the port it waits on is still listed: a device that is
    // unplugged or restarts can answer nothing more, and is reported gone this soon.
    constexpr int portLookMs = 50;

    bool stopRequested()
    {
        auto* thread = juce::Thread::getCurrentThread();
        return thread != nullptr && thread->threadShouldExit();
    }

    // Where a pinned input is now (see SelectorPlatform); -1 for Auto or a port that is gone.
    // Followed by name, every step of an inquiry listens where the device answered.
    int pinnedInputPosition (const juce::String& selectedName, int selectedIndex)
    {
        if constexpr (SelectorPlatform::followsPinnedInputByPosition)
            return selectedIndex;
        else
            return selectedName == autoName ? -1 : MidiPorts::getCurrentInputNames().indexOf (selectedName);
    }

    // The output of this identifier in the list, or -1.
    int positionOf (const juce::Array<juce::MidiDeviceInfo>& outputs, const juce::String& identifier)
    {
        for (int i = 0; i < outputs.size(); ++i)
            if (outputs.getReference (i).identifier == identifier)
                return i;

        return -1;
    }

    bool isOutputListed (const juce::String& identifier)
    {
        return positionOf (MidiPorts::getCurrentOutputDevices(), identifier) >= 0;
    }

    // Both lists as they are now, in one text: any port added, removed, renamed or moved
    // changes it.
    juce::String currentListing()
    {
        juce::StringArray lines (MidiPorts::getCurrentInputNames());
        lines.add ("--");

        for (auto& d : MidiPorts::getCurrentOutputDevices())
            lines.add (d.name + "\t" + d.identifier);

        return lines.joinIntoString ("\n");
    }

    juce::String hexID (unsigned short id)
    {
        return juce::String::formatted ("%04X", (unsigned int) id);
    }

    const char* trueOrFalse (bool b)   { return b ? "true" : "false"; }

    bool isDetection (MIDIPortsSelector::Result r)
    {
        return r == MIDIPortsSelector::deviceDetected || r == MIDIPortsSelector::bootloaderDetected;
    }

    void logAll (const juce::StringArray& lines)
    {
        for (auto& line : lines)
            kvu_log (line);
    }
}

//==============================================================================
MIDIPortsSelector::MIDIPortsSelector (Clock& c) : clock (c), answerArrived (c) {}
MIDIPortsSelector::~MIDIPortsSelector() = default;

void MIDIPortsSelector::reset()
{
    const juce::ScopedLock sl (lock);
    selectedInputIndex = selectedOutputIndex = -1;
    selectedInputName = selectedOutputName = autoName;
    selectedOutputIdentifier = {};
    answeredListing = {};
    answeredOnPins = false;
    deviceID = 0xFFFF;
    firmwareVersion = unknownVersion;
    bootloader = inquiryAnswered = alternativeAnswered = panelStateAnswered = false;
    panelState = noResult;
    lastAnsweredOutput = {};
    lastDetection = {};
    // lastRequests stays: the pace is owed to the devices, whoever asks them next.
}

//==============================================================================
std::unique_ptr<MidiPorts::Input> MIDIPortsSelector::openInputOnMessageThread (int index)
{
    auto ports = MidiPorts::getCurrent();

    if (ports == nullptr || index < 0)
        return {};

    std::unique_ptr<MidiPorts::Input> input;
    MessageThreadCall::runSync ([&] { input = ports->openInput (index, *this); });

    if (input != nullptr)
        input->start();

    return input;
}

std::unique_ptr<MidiPorts::Output> MIDIPortsSelector::openOutputOnMessageThread (int index, MidiPorts::OpenFailure* failure) const
{
    auto ports = MidiPorts::getCurrent();

    if (failure != nullptr)
        *failure = MidiPorts::OpenFailure::gone;

    if (ports == nullptr || index < 0)
        return {};

    std::unique_ptr<MidiPorts::Output> output;

    if (! MessageThreadCall::runSync ([&] { output = ports->openOutput (index, failure); }) && failure != nullptr)
        *failure = MidiPorts::OpenFailure::other;

    return output;
}

//==============================================================================
bool MIDIPortsSelector::pin (Selection selection, int index, const juce::Array<juce::MidiDeviceInfo>& ports)
{
    jassert (juce::isPositiveAndBelow (index, ports.size()));

    const juce::ScopedLock sl (lock);
    selection.index = index;
    selection.name = ports.getReference (index).name;

    if (selection.identifier != nullptr)
        *selection.identifier = ports.getReference (index).identifier;

    // Nothing has answered on the new pair yet.
    answeredListing = {};
    return true;
}

bool MIDIPortsSelector::setAuto (Selection selection)
{
    const juce::ScopedLock sl (lock);
    selection.index = -1;
    selection.name = autoName;

    if (selection.identifier != nullptr)
        *selection.identifier = {};

    answeredListing = {};
    return true;
}

bool MIDIPortsSelector::selectByIndex (Selection selection, int index, const juce::Array<juce::MidiDeviceInfo>& ports)
{
    if (index == -1)
        return setAuto (selection);

    if (index > 0 && ports.size() >= index)
        return pin (selection, index - 1, ports);

    return false;
}

bool MIDIPortsSelector::selectByName (Selection selection, const juce::String& name, const juce::Array<juce::MidiDeviceInfo>& ports)
{
    if (name == autoName)
        return setAuto (selection);

    for (int i = 0; i < ports.size(); ++i)
        if (ports.getReference (i).name == name)
            return pin (selection, i, ports);

    return false;
}

namespace
{
    // Inputs are known by their names (or places) only: each name stands for its identifier.
    juce::Array<juce::MidiDeviceInfo> currentInputs()
    {
        juce::Array<juce::MidiDeviceInfo> inputs;

        for (auto& name : MidiPorts::getCurrentInputNames())
            inputs.add ({ name, name });

        return inputs;
    }
}

bool MIDIPortsSelector::selectMidiInputByIndex (int index)
{
    return selectByIndex ({ selectedInputIndex, selectedInputName, nullptr }, index, currentInputs());
}

bool MIDIPortsSelector::selectMidiOutputByIndex (int index)
{
    return selectByIndex ({ selectedOutputIndex, selectedOutputName, &selectedOutputIdentifier }, index,
                          MidiPorts::getCurrentOutputDevices());
}

bool MIDIPortsSelector::selectMidiInputByName (juce::String& name)
{
    return selectByName ({ selectedInputIndex, selectedInputName, nullptr }, name, currentInputs());
}

bool MIDIPortsSelector::selectMidiOutputByName (juce::String& name)
{
    return selectByName ({ selectedOutputIndex, selectedOutputName, &selectedOutputIdentifier }, name,
                         MidiPorts::getCurrentOutputDevices());
}

//==============================================================================
MIDIPortsSelector::Result MIDIPortsSelector::processMIDIDeviceInquiry (unsigned short newDeviceID,
                                                                        bool checkPanel, int replyWaitMs)
{
    juce::String inputName;

    {
        const juce::ScopedLock sl (lock);
        deviceID = newDeviceID;
        inquiryAnswered = false;
        inputName = selectedInputName;
    }

    auto result = inputName == autoName ? inquireOnAllInputs (replyWaitMs)
                                        : inquireOnPinnedInput (inputName, newDeviceID, replyWaitMs);

    const auto* model = DeviceModels::findByID (newDeviceID);

    if (model != nullptr && model->answersAlternativeInquiry && result == deviceDetected)
        result = alternativeInquiry (*model, checkPanel);

    noteDetection (result);
    noteListingOfAnswer (result == deviceDetected || result == bootloaderDetected || result == panelModeDetected);
    return result;
}

void MIDIPortsSelector::noteListingOfAnswer (bool answered)
{
    // Taken once the poll has closed its ports: where the process's own ports show in the
    // system's lists (ALSA), they are gone from them again, as they are when a send begins.
    const bool onPins = [this] { const juce::ScopedLock sl (lock); return std::exchange (answeredOnPins, false); }();

    if (! (answered && onPins))
        return;

    const auto listing = currentListing();
    const juce::ScopedLock sl (lock);
    answeredListing = listing;
}

MIDIPortsSelector::Result MIDIPortsSelector::confirmPinnedDevice (int replyWaitMs)
{
    juce::String outputKey, outputName, inputName, answered;
    bool wasBootloader;
    unsigned short id;

    {
        const juce::ScopedLock sl (lock);
        outputKey = selectedOutputIdentifier;
        outputName = selectedOutputName;
        inputName = selectedInputName;
        answered = answeredListing;
        wasBootloader = bootloader;
        id = deviceID;
    }

    if (outputKey.isEmpty())
        return noDevice;   // no output pinned: there is nowhere to send

    if (answered.isNotEmpty() && currentListing() == answered)
        return wasBootloader ? bootloaderDetected : deviceDetected;

    kvu_log ("MIDI ports changed since DeviceID " + hexID (id) + " last answered on [" + outputName
               + "]: asking it again before sending");

    {
        const juce::ScopedLock sl (lock);
        inquiryAnswered = false;
    }

    const auto result = inputName == autoName ? inquireOnAllInputs (replyWaitMs)
                                              : inquireOnPinnedInput (inputName, id, replyWaitMs);
    const bool answeredNow = isDetection (result);

    if (answeredNow)
        followPinnedInput();

    noteListingOfAnswer (answeredNow);
    kvu_log ("DeviceID " + hexID (id) + (answeredNow ? " answered on [" : " did not answer on [") + getSelectedOutputName() + "]");

    if (result == noResult)
        return noResult;

    return answeredNow ? result : noDevice;
}

void MIDIPortsSelector::followPinnedInput()
{
    // After a move, the pinned input's place is where its name is now (or, where inputs are
    // followed by place, its name is the one at the place), so that checkMIDIPorts finds both.
    const auto inputs = MidiPorts::getCurrentInputNames();
    const juce::ScopedLock sl (lock);

    if (selectedInputName == autoName)
        return;

    if constexpr (SelectorPlatform::followsPinnedInputByPosition)
        selectedInputName = inputs[selectedInputIndex];
    else
        selectedInputIndex = inputs.indexOf (selectedInputName);
}

MIDIPortsSelector::Result MIDIPortsSelector::noteDetection (Result result)
{
    if (result == deviceDetected || result == bootloaderDetected || result == panelModeDetected)
    {
        const juce::ScopedLock sl (lock);
        lastDetection = { selectedInputName, selectedOutputName, firmwareVersion, result, juce::Time::getCurrentTime() };
    }

    return result;
}

MIDIPortsSelector::Detection MIDIPortsSelector::getLastDetection() const
{
    const juce::ScopedLock sl (lock);
    return lastDetection;
}

MIDIPortsSelector::Result MIDIPortsSelector::inquireOnAllInputs (int replyWaitMs)
{
    // Every input listens, so the reply pins whichever port the device is on.
    const int numInputs = MidiPorts::getCurrentInputNames().size();

    if (numInputs == 0)
        return noDevice;

    std::vector<std::unique_ptr<MidiPorts::Input>> inputs;

    for (int i = 0; i < numInputs; ++i)
    {
        if (stopRequested())
        {
            closeInOrder (inputs);
            return noResult;
        }

        if (auto input = openInputOnMessageThread (i))
            inputs.push_back (std::move (input));
    }

    if (inputs.empty())
        return noDevice;

    const auto result = probeOutputs (replyWaitMs);
    closeInOrder (inputs);
    return result;
}

MIDIPortsSelector::Result MIDIPortsSelector::inquireOnPinnedInput (juce::String inputName, unsigned short newDeviceID,
                                                                    int replyWaitMs)
{
    const int position = pinnedInputPosition (inputName, getSelectedInputIndex());

    if constexpr (SelectorPlatform::followsPinnedInputByPosition)
    {
        // The input at the pinned position, under the name it has there now.
        const auto names = MidiPorts::getCurrentInputNames();
        const juce::ScopedLock sl (lock);
        selectedInputName = juce::isPositiveAndBelow (position, names.size()) ? names[position] : juce::String();
        inputName = selectedInputName;
    }

    if (SelectorPlatform::logsInputScanFor (DeviceModels::findByID (newDeviceID)))
        kvu_log ("Scanning MIDI input [" + inputName + "]");

    if (stopRequested())
        return noResult;

    auto input = openInputOnMessageThread (position);
    const auto result = probeOutputs (replyWaitMs);
    input.reset();
    return result;
}

void MIDIPortsSelector::closeInOrder (std::vector<std::unique_ptr<MidiPorts::Input>>& inputs)
{
    for (auto& input : inputs)
        input.reset();

    inputs.clear();
}

MIDIPortsSelector::Result MIDIPortsSelector::probeOutputs (int replyWaitMs)
{
    juce::MidiDeviceInfo pinned;

    {
        const juce::ScopedLock sl (lock);
        pinned = { selectedOutputName, selectedOutputIdentifier };
    }

    if (pinned.identifier.isNotEmpty())
    {
        const auto r = askOutput (pinned, replyWaitMs);
        return isDetection (r) ? r : noDevice;
    }

    // The output that answered last is asked first: after a restart the device is most likely
    // back there, and every silent output before it costs a whole reply wait.
    auto outputs = MidiPorts::getCurrentOutputDevices();
    const auto lastAnswered = [this] { const juce::ScopedLock sl (lock); return lastAnsweredOutput; }();
    const int last = positionOf (outputs, lastAnswered);

    if (last > 0)
        outputs.move (last, 0);

    for (auto& device : outputs)
    {
        const auto r = askOutput (device, replyWaitMs);

        if (isDetection (r))
            return r;
    }

    return noDevice;
}

MIDIPortsSelector::Result MIDIPortsSelector::sendDeviceInquiryRequest (juce::String outputName, int replyWaitMs)
{
    // The port listed under the name now; the pinned one when it is pinned under the name, so
    // that a name another port has taken over is not asked in its place.
    juce::MidiDeviceInfo device { outputName, {} };

    {
        const juce::ScopedLock sl (lock);

        if (selectedOutputName == outputName)
            device.identifier = selectedOutputIdentifier;
    }

    if (device.identifier.isEmpty())
    {
        for (auto& d : MidiPorts::getCurrentOutputDevices())
        {
            if (d.name == outputName)
            {
                device = d;
                break;
            }
        }
    }

    if (device.identifier.isEmpty())
        device.identifier = outputName;   // not listed: nothing is sent, nothing awaited

    return askOutput (device, replyWaitMs);
}

MIDIPortsSelector::Result MIDIPortsSelector::askOutput (const juce::MidiDeviceInfo& device, int replyWaitMs)
{
    if (stopRequested() || MessageThreadCall::isQuitting())
        return noResult;

    const auto& outputKey = device.identifier;
    const bool listed = waitForTurn (outputKey, RequestKind::inquiry) != Wait::portGone;

    if (stopRequested() || MessageThreadCall::isQuitting())
        return noResult;

    const auto outputs = MidiPorts::getCurrentOutputDevices();
    const int position = listed ? positionOf (outputs, outputKey) : -1;
    const auto outputName = position >= 0 ? outputs.getReference (position).name : device.name;
    auto output = openOutputOnMessageThread (position);

    if (output != nullptr)
    {
        output->sendMessageNow (SysexMessages::identityRequest());
        noteRequest (outputKey, RequestKind::inquiry);
    }

    kvu_log (outputName + " : send Device Inquiry Request...");

    if (position < 0)
    {
        const juce::ScopedLock sl (lock);

        if (SelectorPlatform::searchesAgainForLostOutputOf (DeviceModels::findByID (deviceID)))
        {
            selectedOutputName = autoName;
            selectedOutputIdentifier = {};
        }
    }

    // The output stays open while the device answers. A request that could not be sent
    // has no answer to wait for.
    if (output != nullptr)
        waitForAnswer (inquiryAnswered, outputKey, replyWaitMs);

    Result result = noDevice;

    {
        const juce::ScopedLock sl (lock);

        if (inquiryAnswered && (selectedOutputIdentifier.isEmpty() || selectedOutputIdentifier == outputKey))
        {
            selectedOutputIndex = position;
            selectedOutputName = outputName;
            selectedOutputIdentifier = outputKey;
            lastAnsweredOutput = outputKey;
            answeredOnPins = true;
            result = bootloader ? bootloaderDetected : deviceDetected;
        }
        else
        {
            // No answer, or the answer belongs to an output the user has pinned meanwhile.
            firmwareVersion = unknownVersion;
        }
    }

    output.reset();
    return result;
}

MIDIPortsSelector::Result MIDIPortsSelector::alternativeInquiry (const DeviceModel& model, bool checkPanel)
{
    // The application answers the alternative inquiry; the bootloader stays silent.
    if (stopRequested())
        return noResult;

    auto input = openInputOnMessageThread (pinnedInputPosition (getSelectedInputName(), getSelectedInputIndex()));
    bool answered = false;

    for (int attempt = 0; attempt < alternativeAttempts && ! answered; ++attempt)
    {
        {
            const juce::ScopedLock sl (lock);
            alternativeAnswered = false;
        }

        // The bootloader is told by its silence; a device that left the ports is silent
        // too, and is no bootloader.
        const auto outputName = getSelectedOutputName();
        const auto outputKey = getSelectedOutputIdentifier();
        auto waited = waitForTurn (outputKey, RequestKind::alternative);

        if (waited == Wait::stopped || stopRequested())
            return noResult;

        if (waited != Wait::portGone)
        {
            if (auto output = getSelectedMidiOutput())
            {
                kvu_log (outputName + " : send Alternative Device Inquiry Request...");
                output->sendMessageNow (SysexMessages::alternativeInquiry());
                noteRequest (outputKey, RequestKind::alternative);
                waited = waitForAnswer (alternativeAnswered, outputKey, alternativeWaitMs);
            }
            else
            {
                waited = Wait::portGone;
            }
        }

        if (waited == Wait::stopped || stopRequested())
            return noResult;

        if (waited == Wait::portGone)
        {
            kvu_log (outputName + " : the device left the port during the Alternative Device Inquiry");
            return noDevice;
        }

        const juce::ScopedLock sl (lock);
        answered = alternativeAnswered;
    }

    unsigned short id;

    {
        const juce::ScopedLock sl (lock);
        bootloader = ! answered;
        id = deviceID;
    }

    kvu_log ("DeviceID " + hexID (id) + " detected (bootloader = " + trueOrFalse (! answered) + ")");

    Result result = answered ? deviceDetected : bootloaderDetected;

    if (answered && checkPanel && model.panelStateFromVersion != nullptr
         && FirmwareVersion::toNumber (getFirmwareVersion()) >= FirmwareVersion::toNumber (model.panelStateFromVersion))
    {
        const auto panel = getPanelState();

        if (panel == panelErased || panel == panelFirmwareSending)
        {
            kvu_log ("DeviceID " + hexID (id) + " detected (panel mode detected)");
            result = panelModeDetected;
        }
    }

    input.reset();
    return result;
}

//==============================================================================
std::unique_ptr<MidiPorts::Output> MIDIPortsSelector::getSelectedMidiOutput (MidiPorts::OpenFailure* failure) const
{
    if (failure != nullptr)
        *failure = MidiPorts::OpenFailure::gone;

    // By what the system knows the port by: a port that has taken over its name (a second
    // device of the same name once the first has left) is another device.
    const auto key = getSelectedOutputIdentifier();

    if (key.isEmpty())
        return {};

    const int position = positionOf (MidiPorts::getCurrentOutputDevices(), key);

    if (position < 0 || stopRequested())
        return {};

    return openOutputOnMessageThread (position, failure);
}

MIDIPortsSelector::Result MIDIPortsSelector::getPanelState()
{
    unsigned short id;

    {
        const juce::ScopedLock sl (lock);
        id = deviceID;
    }

    const auto outputKey = getSelectedOutputIdentifier();

    if (waitForTurn (outputKey, RequestKind::inquiry) == Wait::stopped || stopRequested())
        return noResult;

    auto input = openInputOnMessageThread (pinnedInputPosition (getSelectedInputName(), getSelectedInputIndex()));

    {
        const juce::ScopedLock sl (lock);
        panelStateAnswered = false;
    }

    if (auto output = getSelectedMidiOutput())
    {
        output->sendMessageNow (SysexMessages::panelStateInquiry (id));
        noteRequest (outputKey, RequestKind::inquiry);
    }

    if (stopRequested())
        return noResult;

    if (waitForAnswer (panelStateAnswered, outputKey, panelStateWaitMs) == Wait::stopped || stopRequested())
        return noResult;

    input.reset();

    const bool answered = [this]
    {
        const juce::ScopedLock sl (lock);

        if (panelStateAnswered)
            answeredOnPins = true;

        return panelStateAnswered;
    }();

    noteListingOfAnswer (answered);

    // Never cleared: without an answer the last state ever received stands.
    const juce::ScopedLock sl (lock);
    return panelState;
}

MIDIPortsSelector::Result MIDIPortsSelector::checkMIDIPorts()
{
    int inIndex, outIndex;
    juce::String inName, outName, outKey;

    {
        const juce::ScopedLock sl (lock);
        inIndex = selectedInputIndex;
        outIndex = selectedOutputIndex;
        inName = selectedInputName;
        outName = selectedOutputName;
        outKey = selectedOutputIdentifier;
    }

    if (inName == autoName || outName == autoName)
        return noDevice;

    const auto inputs = MidiPorts::getCurrentInputNames();
    const auto outputs = MidiPorts::getCurrentOutputDevices();

    const bool inputPresent = juce::isPositiveAndBelow (inIndex, inputs.size()) && inputs[inIndex] == inName;
    const bool outputPresent = juce::isPositiveAndBelow (outIndex, outputs.size())
                                && outputs.getReference (outIndex).name == outName
                                && outputs.getReference (outIndex).identifier == outKey;

    return inputPresent && outputPresent ? deviceDetected : noDevice;
}

//==============================================================================
void MIDIPortsSelector::handleIncomingMidiMessage (const juce::String& sourceName, const juce::MidiMessage& message)
{
    const SysexMessages::Body body (message);

    if (! body.isSysEx())
        return;

    unsigned short id;

    {
        const juce::ScopedLock sl (lock);
        id = deviceID;
    }

    const auto kind = SysexMessages::classify (body, id);

    if (kind == SysexMessages::Kind::none)
        return;

    // Read before taking the lock: the port layer has locks of its own.
    const bool identifies = kind == SysexMessages::Kind::identityReply
                             || kind == SysexMessages::Kind::bootloaderIdentity;
    const auto inputs = identifies ? MidiPorts::getCurrentInputNames() : juce::StringArray();

    juce::StringArray lines;

    {
        // One holding for all updates, so that a poll sees an answer wholly or not at all.
        const juce::ScopedLock sl (lock);

        switch (kind)
        {
            case SysexMessages::Kind::identityReply:
                recordIdentityReply (body, id, sourceName, inputs, lines);
                break;

            case SysexMessages::Kind::bootloaderIdentity:
                inquiryAnswered = true;
                firmwareVersion = {};
                bootloader = true;
                pinReplyingInput (sourceName, inputs, lines);
                break;

            case SysexMessages::Kind::alternativeReply:
                alternativeAnswered = true;
                break;

            case SysexMessages::Kind::panelStateReply:
                if (auto state = SysexMessages::decodePanelState (body))
                {
                    panelState = *state;
                    panelStateAnswered = true;
                }
                break;

            case SysexMessages::Kind::none:
                break;
        }
    }

    answerArrived.signal();
    logAll (lines);
}

void MIDIPortsSelector::recordIdentityReply (const SysexMessages::Body& body, unsigned short id,
                                             const juce::String& sourceName, const juce::StringArray& inputs,
                                             juce::StringArray& lines)
{
    const juce::ScopedLock sl (lock);

    inquiryAnswered = true;
    pinReplyingInput (sourceName, inputs, lines);

    if (auto identity = SysexMessages::decodeIdentityReply (body, id))
    {
        firmwareVersion = identity->firmwareVersion;
        bootloader = identity->bootloader;
    }

    if (const auto* model = DeviceModels::findByID (id))
    {
        if (model->logsBootloaderOnDetection)
            lines.add ("DeviceID " + hexID (id) + " detected (firmware version : " + firmwareVersion
                         + ", bootloader = " + trueOrFalse (bootloader) + ")");
        else
            lines.add ("DeviceID " + hexID (id) + " detected (firmware version : " + firmwareVersion + ")");
    }
}

void MIDIPortsSelector::pinReplyingInput (const juce::String& sourceName, const juce::StringArray& inputs,
                                          juce::StringArray& lines)
{
    const juce::ScopedLock sl (lock);

    if (selectedInputIndex != -1)
        return;

    const int position = inputs.indexOf (sourceName);

    // A port unplugged while its reply was on the way stays on Auto, so the next scan can still find the device.
    if (position < 0)
    {
        selectedInputName = autoName;
        return;
    }

    selectedInputIndex = position;
    selectedInputName = inputs[position];
    lines.add ("Select MIDI input " + juce::String (position) + " : [" + selectedInputName + "]");
}

//==============================================================================
MIDIPortsSelector::Wait MIDIPortsSelector::waitUntil (double deadlineMs, const juce::String& outputKey,
                                                      const bool* answer)
{
    // The input threads signal answerArrived after each answer, and a stop request signals it
    // through the waker; between the two the wait wakes only to look at the port list.
    const ThreadExitWaker waker (juce::Thread::getCurrentThread(), answerArrived);

    for (;;)
    {
        if (stopRequested())
            return Wait::stopped;

        if (answer != nullptr)
        {
            const juce::ScopedLock sl (lock);

            if (*answer)
                return Wait::answered;
        }

        if (outputKey.isNotEmpty() && ! isOutputListed (outputKey))
            return Wait::portGone;

        const auto left = deadlineMs - clock.nowMs();

        if (left < 1.0)
            return Wait::timedOut;

        answerArrived.wait (juce::jmin (portLookMs, (int) std::ceil (left)));
    }
}

MIDIPortsSelector::Wait MIDIPortsSelector::waitForAnswer (const bool& answer, const juce::String& outputKey,
                                                          int milliseconds)
{
    return waitUntil (clock.nowMs() + milliseconds, outputKey, &answer);
}

double MIDIPortsSelector::getTurnMs (const juce::String& outputKey, RequestKind kind) const
{
    const juce::ScopedLock sl (lock);
    const auto previous = lastRequests.find (outputKey);

    if (previous == lastRequests.end())
        return 0.0;

    const auto turnMs = previous->second.anyMs + requestSpacingMs;
    return kind == RequestKind::inquiry ? juce::jmax (turnMs, previous->second.inquiryMs + inquirySpacingMs) : turnMs;
}

MIDIPortsSelector::Wait MIDIPortsSelector::waitForTurn (const juce::String& outputKey, RequestKind kind)
{
    return waitUntil (getTurnMs (outputKey, kind), outputKey, nullptr);
}

int MIDIPortsSelector::getMillisecondsUntilTurn() const
{
    const auto outputKey = getSelectedOutputIdentifier();

    if (outputKey.isEmpty())
        return 0;

    return juce::jmax (0, (int) std::ceil (getTurnMs (outputKey, RequestKind::inquiry) - clock.nowMs()));
}

bool MIDIPortsSelector::isPinnedOutputGone() const
{
    const auto outputKey = getSelectedOutputIdentifier();
    return outputKey.isNotEmpty() && ! isOutputListed (outputKey);
}

bool MIDIPortsSelector::hasNoOutputToAsk() const
{
    const auto outputKey = getSelectedOutputIdentifier();
    return outputKey.isEmpty() ? MidiPorts::getCurrentOutputNames().isEmpty() : ! isOutputListed (outputKey);
}

void MIDIPortsSelector::noteRequest (const juce::String& outputKey, RequestKind kind)
{
    const auto sentMs = clock.nowMs();
    const juce::ScopedLock sl (lock);
    auto& times = lastRequests[outputKey];
    times.anyMs = sentMs;

    if (kind == RequestKind::inquiry)
        times.inquiryMs = sentMs;
}

//==============================================================================
juce::String MIDIPortsSelector::getFirmwareVersion() const { const juce::ScopedLock sl (lock); return firmwareVersion; }
bool MIDIPortsSelector::isBootloader() const { const juce::ScopedLock sl (lock); return bootloader; }
juce::String MIDIPortsSelector::getSelectedInputName() const { const juce::ScopedLock sl (lock); return selectedInputName; }
juce::String MIDIPortsSelector::getSelectedOutputName() const { const juce::ScopedLock sl (lock); return selectedOutputName; }
juce::String MIDIPortsSelector::getSelectedOutputIdentifier() const { const juce::ScopedLock sl (lock); return selectedOutputIdentifier; }
int MIDIPortsSelector::getSelectedInputIndex() const { const juce::ScopedLock sl (lock); return selectedInputIndex; }
int MIDIPortsSelector::getSelectedOutputIndex() const { const juce::ScopedLock sl (lock); return selectedOutputIndex; }
