// The constructors and the reader of the definitions document.
#include "FirmwareUpdater.h"
#include "DefinitionsText.h"
#include "midi/DeviceModels.h"
#include "log/Logging.h"
#include "log/TranslatableText.h"

#include <cmath>
#include <functional>

namespace
{
    using Result = MIDIPortsSelector::Result;
    using Transitions = std::map<Result, juce::String>;

    /** Every definition error ends the program; its message says so on a line of its own,
        after a blank one. */
    [[noreturn]] void fail (TranslatableText lines)
    {
        lines.addBlankLine() += TranslatableText (NEEDS_TRANS ("The app will quit."));
        throw FirmwareUpdater::FirmwareUpdaterException { 0, lines.toEnglish(), lines };
    }

    juce::String booleanText (bool value)
    {
        return value ? "true" : "false";
    }

    /** The result that a PollingState's value names, compared without regard to case;
        anything unknown, the empty text included, means no device. */
    Result resultFromText (const juce::String& text)
    {
        const auto result = PollResult::resultFromString (text);
        return result != PollResult::noResult ? result : PollResult::noDevice;
    }

    /** The text with an exponent of more than four digits (leading zeros aside) cut to 9999:
        such a number is beyond every float either way, and juce's number reader adds the
        exponent's digits up in an int, which overflows on a long run of them. Only digits
        after the first 'e' change, which the reader takes for nothing but an exponent. */
    juce::String withBoundedExponent (const juce::String& text)
    {
        auto start = text.indexOfAnyOf ("eE");

        if (start < 0)
            return text;

        ++start;

        if (text[start] == '+' || text[start] == '-')
            ++start;

        auto end = start;

        while (juce::CharacterFunctions::isDigit (text[end]))
            ++end;

        auto significant = start;

        while (significant < end && text[significant] == '0')
            ++significant;

        return end - significant > 4 ? text.replaceSection (start, end - start, "9999") : text;
    }

    /** Reads a decimal attribute; "nan" and "inf" count as no number, as they would
        otherwise reach the waits unchecked, and so does a number beyond a float. */
    bool readDecimal (const juce::XmlElement& element, const juce::String& name, float& value)
    {
        value = withBoundedExponent (element.getStringAttribute (name)).getFloatValue();
        return std::isfinite (value);
    }

    /** The children of an element with exactly this tag, in document order (the tag is
        compared with regard to case, unlike juce::XmlElement::getChildByName). */
    std::vector<juce::XmlElement*> childrenTagged (const juce::XmlElement& parent, const juce::String& tag)
    {
        std::vector<juce::XmlElement*> children;

        for (auto* child : parent.getChildIterator())
            if (child->getTagName() == tag)
                children.push_back (child);

        return children;
    }

    /** Enters a PollingState into a transition table; the first entry for a result stays.
        missingStateTemplate says that the state it leads to does not exist, with the state's
        name, the target and the PollingState's value for %1, %2 and %3. */
    void addTransition (Transitions& table, const juce::XmlElement& element,
                        const FirmwareUpdater::StatesMachine& machine, const juce::String& stateName,
                        const char* missingStateTemplate)
    {
        const auto value = element.getStringAttribute ("value");
        const auto target = element.getStringAttribute ("gotoState");

        if (machine.getState (target) == nullptr)
            fail ({ missingStateTemplate, { stateName, target, value } });

        table.emplace (resultFromText (value), target);
    }

    /** A name that a transition or a button may lead to; the engine can only enter states that exist. */
    void requireState (const FirmwareUpdater::StatesMachine& machine, const juce::String& target,
                       const TranslatableText& missing)
    {
        if (machine.getState (target) == nullptr)
            fail (missing);
    }

    //==============================================================================
    // One reader for each instruction's tag.
    using State = FirmwareUpdater::StatesMachine::State;
    using InstructionPtr = std::unique_ptr<State::Instruction>;

    /** What a reader needs besides its element: the machine for the states it names, the
        state it belongs to, and the reader of a Check's own instructions. */
    struct InstructionContext
    {
        const FirmwareUpdater::StatesMachine& machine;
        State& state;
        std::function<FirmwareUpdater::InstructionList (juce::XmlElement&)> readChildren;
    };

    InstructionPtr readTextField (juce::XmlElement& element, const InstructionContext&)
    {
        auto instruction = std::make_unique<State::TextFieldInstruction>();
        instruction->_name = element.getStringAttribute ("name");
        instruction->_text = element.getStringAttribute ("text") + element.getAllSubText().substring (0, 1024);
        instruction->_visible = element.getStringAttribute ("visible") != "false";
        return instruction;
    }

    InstructionPtr readButton (juce::XmlElement& element, const InstructionContext& context)
    {
        auto instruction = std::make_unique<State::ButtonInstruction>();
        instruction->_name = element.getStringAttribute ("name");
        instruction->_text = element.getStringAttribute ("text");
        instruction->_state = element.getStringAttribute ("state");
        instruction->_gotoState = element.getStringAttribute ("gotoState");

        if (instruction->_gotoState.isNotEmpty())
            requireState (context.machine, instruction->_gotoState,
                          { NEEDS_TRANS ("State '%1' : Button '%2' gotoState '%3' does not exist."),
                            { context.state._name, instruction->_name, instruction->_gotoState } });

        return instruction;
    }

    InstructionPtr readPrint (juce::XmlElement& element, const InstructionContext&)
    {
        auto instruction = std::make_unique<State::PrintInstruction>();
        instruction->_text = element.getStringAttribute ("text");
        instruction->_flag = instruction->_text == "true";   // read by no front end; see its declaration
        return instruction;
    }

    InstructionPtr readSendSysEx (juce::XmlElement& element, const InstructionContext& context)
    {
        auto instruction = std::make_unique<State::SendSysExInstruction>();
        instruction->_messageKind = element.getStringAttribute ("messageKind");
        instruction->_endPollingMode = element.getStringAttribute ("endPollingMode");
        instruction->_endPolling = FirmwareUpdater::toPollingMode (instruction->_endPollingMode);

        const auto packetSize = element.getStringAttribute ("packetSize").getIntValue();
        instruction->_packetSize = (packetSize < 32 || packetSize > 256) ? 256 : packetSize;

        float waitTimeMs = 0.0f;
        instruction->_waitTimeMs = (readDecimal (element, "waitTime", waitTimeMs) && waitTimeMs > 0.0f) ? waitTimeMs : 0.5f;

        // No space before "does not exist" here, unlike a state's own PollingState: the message
        // as definitions authors have always read it; kept.
        for (auto* pollingState : childrenTagged (element, "PollingState"))
            addTransition (instruction->_pollingStates, *pollingState, context.machine, context.state._name,
                           NEEDS_TRANS ("State '%1' gotoState '%2' in PollingState '%3'does not exist."));

        return instruction;
    }

    InstructionPtr readWait (juce::XmlElement& element, const InstructionContext&)
    {
        auto instruction = std::make_unique<State::WaitInstruction>();
        float timeSeconds = 0.0f;
        instruction->_timeSeconds = (readDecimal (element, "time", timeSeconds) && timeSeconds > 0.0f) ? timeSeconds : 0.0f;
        return instruction;
    }

    InstructionPtr readGotoState (juce::XmlElement& element, const InstructionContext& context)
    {
        auto instruction = std::make_unique<State::GotoStateInstruction>();
        instruction->_state = element.getStringAttribute ("state");
        requireState (context.machine, instruction->_state,
                      { NEEDS_TRANS ("State '%1' : GotoState '%2' does not exist."), { context.state._name, instruction->_state } });
        return instruction;
    }

    InstructionPtr readCheck (juce::XmlElement& element, const InstructionContext& context)
    {
        auto instruction = std::make_unique<State::CheckInstruction>();
        instruction->_name = element.getStringAttribute ("name");
        instruction->_value = element.getStringAttribute ("value") == "true";
        instruction->_instructions = context.readChildren (element);
        return instruction;
    }

    using InstructionReader = InstructionPtr (*) (juce::XmlElement&, const InstructionContext&);

    /** The instructions by their tags, compared with regard to case. */
    const std::map<juce::String, InstructionReader>& instructionReaders()
    {
        static const std::map<juce::String, InstructionReader> readers {
            { "TextField", readTextField },
            { "Button",    readButton },
            { "Print",     readPrint },
            { "SendSysEx", readSendSysEx },
            { "Wait",      readWait },
            { "GotoState", readGotoState },
            { "Check",     readCheck }
        };

        return readers;
    }
}

//==============================================================================
FirmwareUpdater::FirmwareUpdater (juce::File definitionsFile, juce::String deviceName, bool consoleMode,
                                  Collaborators collaborators, juce::StringArray& packageFolders,
                                  PackagesInMemory packagesInMemory)
    : FirmwareUpdater (DefinitionsText::fromFile (definitionsFile), deviceName, consoleMode,
                       collaborators, packageFolders, std::move (packagesInMemory))
{
}

FirmwareUpdater::FirmwareUpdater (juce::String definitionsText, juce::String deviceName, bool consoleMode,
                                  Collaborators collaborators, juce::StringArray& packageFolders,
                                  PackagesInMemory packagesInMemory)
    : ClockedThread ("FirmwareUpdater", collaborators.clock),
      _MIDISelector (collaborators.selector),
      _callback (collaborators.callback),
      _omittedTailBytes (DeviceModels::omittedTailBytesFor (deviceName)),
      _deviceName (deviceName),
      _consoleMode (consoleMode)
{
    // The document is parsed from text only: with no input source, juce::XmlDocument
    // can never open a file that the document names.
    juce::XmlDocument document (DefinitionsText::vetted (definitionsText));
    parseXml (document);

    findFirmwareStreams (packagesInMemory, _firmwarePackages);
    collectAvailableFirmwares (packageFolders);
}

const FirmwareUpdater::StatesMachine* FirmwareUpdater::getStatesMachine() const
{
    const auto it = _statesMachines.find ({ _deviceName, _consoleMode });
    return it != _statesMachines.end() ? it->second.get() : nullptr;
}

//==============================================================================
void FirmwareUpdater::parseXml (juce::XmlDocument& document)
{
    const auto root = document.getDocumentElement();

    if (root == nullptr || root->getTagName() != "FirmwareUpdaters")
        fail (NEEDS_TRANS ("<FirmwareUpdaters> must be the root element."));

    for (auto* element : childrenTagged (*root, "FirmwareUpdater"))
    {
        const auto deviceName = element->getStringAttribute ("deviceName");
        const bool consoleMode = element->getStringAttribute ("consoleMode") == "true";

        if (deviceName.isEmpty())
            fail (NEEDS_TRANS ("deviceName argument is missing or empty."));

        _definedMachines.push_back ({ deviceName, consoleMode });

        if (deviceName != _deviceName || consoleMode != _consoleMode)
            continue;

        const auto initialState = readMachineAttributes (*element);

        if (_statesMachines.count ({ _deviceName, _consoleMode }) != 0)
            fail ({ NEEDS_TRANS ("Multiple <FirmwareUpdater> elements for '%1' with consoleMode = %2."),
                    { _deviceName, booleanText (_consoleMode) } });

        auto machine = std::make_unique<StatesMachine>();
        machine->_initialState = initialState;

        const auto stateElements = childrenTagged (*element, "State");
        readStates (stateElements, *machine);

        if (machine->getState (initialState) == nullptr)
            fail ({ NEEDS_TRANS ("initialState '%1' does not exist."), { initialState } });

        if (machine->getState (_timeoutState) == nullptr)
            fail ({ NEEDS_TRANS ("timeoutState '%1' does not exist."), { _timeoutState } });

        linkStates (stateElements, *machine);
        _statesMachines.emplace (std::make_pair (_deviceName, _consoleMode), std::move (machine));
    }

    if (getStatesMachine() == nullptr)
        fail ({ NEEDS_TRANS ("No <FirmwareUpdater> element for '%1' with consoleMode = %2."),
                { _deviceName, booleanText (_consoleMode) } });
}

juce::String FirmwareUpdater::readMachineAttributes (const juce::XmlElement& element)
{
    const auto communicationMode = element.getStringAttribute ("communicationMode");
    const auto deviceID = element.getStringAttribute ("MIDIDeviceID");
    const auto initialState = element.getStringAttribute ("initialState");
    const auto timeout = element.getStringAttribute ("timeout");
    _fileNamePattern = element.getStringAttribute ("fileNamePattern");   // see its declaration
    // SHA256Check is not read: every package is verified against its manifest, whatever it says.
    _timeout = timeout.isEmpty() ? -1 : timeout.getIntValue();
    _timeoutState = element.getStringAttribute ("timeoutState");

    TranslatableText lines;

    if (communicationMode.isEmpty())   lines += NEEDS_TRANS ("communicationMode argument is missing or empty.");
    if (deviceID.isEmpty())            lines += NEEDS_TRANS ("MIDIDeviceID argument is missing or empty.");
    if (_fileNamePattern.isEmpty())    lines += NEEDS_TRANS ("fileNamePattern argument is missing or empty.");
    // "initinalState": the message as definitions authors have always read it, misspelt; kept.
    if (initialState.isEmpty())        lines += NEEDS_TRANS ("initinalState argument is missing or empty.");
    if (deviceID.length() != 4)        lines += NEEDS_TRANS ("MIDIDeviceID must have a size of 4 hexadecimal numbers.");
    if (! deviceID.containsOnly ("0123456789ABCDEF"))
                                       lines += NEEDS_TRANS ("MIDIDeviceID must only contain hexadecimal numbers.");
    if (_timeout == -1)                lines += NEEDS_TRANS ("timeout argument is missing or empty.");
    if (_timeoutState.isEmpty())       lines += NEEDS_TRANS ("timeoutState argument is missing or empty.");

    if (! lines.isEmpty())
        fail (lines);

    _MIDIDeviceID = (juce::uint16) deviceID.getHexValue32();
    return initialState;
}

void FirmwareUpdater::readStates (const std::vector<juce::XmlElement*>& stateElements, StatesMachine& machine)
{
    for (auto* stateElement : stateElements)
    {
        auto state = std::make_unique<StatesMachine::State>();
        bool named = false;

        for (int i = 0; i < stateElement->getNumAttributes(); ++i)
        {
            const auto name = stateElement->getAttributeName (i);
            const auto value = stateElement->getAttributeValue (i);

            if (name == "name" && ! named)
            {
                state->_name = value;
                named = true;
            }
            else
            {
                state->_attributes.emplace (name, value);
            }
        }

        if (state->_name.isEmpty())
            fail (NEEDS_TRANS ("Missing or empty State name."));

        if (state->getAttribute ("pollingMode").isEmpty())
            fail ({ NEEDS_TRANS ("State '%1' : pollingMode attribute is missing."), { state->_name } });

        if (machine.getState (state->_name) != nullptr)
            fail ({ NEEDS_TRANS ("State '%1' is duplicated."), { state->_name } });

        state->_polling = toPollingMode (state->getAttribute ("pollingMode"));

        const auto name = state->_name;
        machine._stateOrder.add (name);
        machine._states.emplace (name, std::move (state));
    }
}

void FirmwareUpdater::linkStates (const std::vector<juce::XmlElement*>& stateElements, StatesMachine& machine)
{
    // Every state is known now, so instructions may name states further down.
    for (auto* stateElement : stateElements)
    {
        auto* state = machine.getState (stateElement->getStringAttribute ("name"));
        jassert (state != nullptr);

        const auto ownTimeoutState = state->_attributes.find ("timeoutState");

        if (ownTimeoutState != state->_attributes.end())
            requireState (machine, ownTimeoutState->second,
                          { NEEDS_TRANS ("State '%1' : timeoutState '%2' does not exist."), { state->_name, ownTimeoutState->second } });

        state->_instructions = parseXmlInstruction (stateElement, &machine, state);
    }
}

//==============================================================================
FirmwareUpdater::InstructionList FirmwareUpdater::parseXmlInstruction (juce::XmlElement* parent,
                                                                       StatesMachine* machine,
                                                                       StatesMachine::State* state)
{
    const InstructionContext context { *machine, *state, [this, machine, state] (juce::XmlElement& element)
                                       {
                                           return parseXmlInstruction (&element, machine, state);
                                       } };
    const auto& readers = instructionReaders();
    InstructionList instructions;

    for (auto* element : parent->getChildIterator())
    {
        const auto tag = element->getTagName();
        const auto reader = readers.find (tag);

        if (reader != readers.end())
            instructions.push_back (reader->second (*element, context));
        else if (tag == "PollingState")
            addTransition (state->_pollingStates, *element, *machine, state->_name,
                           NEEDS_TRANS ("State '%1' gotoState '%2' in PollingState '%3' does not exist."));
        else if (! element->isTextElement())   // text between instructions is no instruction
            kvu_log ("Unknown instruction : " + tag);
    }

    return instructions;
}

FirmwareUpdater::PollingMode FirmwareUpdater::toPollingMode (const juce::String& text)
{
    static const std::map<juce::String, PollingMode> modes {
        { "scan all ports",        PollingMode::scanAllPorts },
        { "midi device inquiry",   PollingMode::deviceInquiry },
        { "midi device inquiry 2", PollingMode::deviceInquiry2 },
        { "midi ports",            PollingMode::midiPorts },
        { "panel state",           PollingMode::panelState }
    };

    const auto it = modes.find (text.toLowerCase());
    return it != modes.end() ? it->second : PollingMode::none;
}
