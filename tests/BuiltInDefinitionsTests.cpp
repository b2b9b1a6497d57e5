// The definitions compiled into the program: the three machines as the engine and the
// panel see them once read, with their exact texts, transitions and firmware sends.
#include <gtest/gtest.h>
#include "support/IdleCollaborators.h"
#include "BinaryData.h"
#include "engine/FirmwareUpdater.h"

#include <functional>
#include <set>

namespace
{
using Machine = FirmwareUpdater::StatesMachine;
using State = Machine::State;
using Result = MIDIPortsSelector::Result;
using Transitions = std::map<Result, juce::String>;

// Passes the resource's byte count along with the pointer, so the text ends where the resource
// ends and does not depend on a terminating zero.
juce::String builtInText()
{
    return juce::String::fromUTF8 (BinaryData::StateMachines_xml, BinaryData::StateMachines_xmlSize);
}

// Each call reads the whole document again and returns an updater of its own, so no test sees
// another's state. When the document has no machine for the device name and console mode, the
// constructor throws and no updater comes back.
std::unique_ptr<FirmwareUpdater> readBuiltIn (const juce::String& deviceName, bool consoleMode = false)
{
    juce::StringArray noPackageFolders;
    return std::make_unique<FirmwareUpdater> (builtInText(), deviceName, consoleMode, test_support::idleCollaborators(), noPackageFolders);
}

// Turns a JUCE string into a std::string, which gtest can print as readable text and compare by
// content with a string literal.
std::string str (const juce::String& s)   { return s.toStdString(); }

// Labels a result by its numeric value, so the order of the names must follow the order of the
// enumerators. A wrong order would mislabel the output but not upset a comparison: both sides pass
// through here, and different values give different labels.
std::string resultName (Result r)
{
    static const char* const names[] = { "noResult", "noDevice", "deviceDetected", "bootloaderDetected",
                                         "panelModeDetected", "panelNoUpdate", "panelErased",
                                         "panelFirmwareSending", "panelFirmwareSucceeded", "panelUpdateFailed" };
    // The range check comes before the array access. A value of 12, for example, is outside 0 to 9
    // and gives "result 12" instead of a read past the end of the table.
    return (int) r >= 0 && (int) r < 10 ? names[(int) r] : "result " + std::to_string ((int) r);
}

/** A transition table as readable lines, so that a mismatch shows the whole table. */
std::vector<std::string> describe (const Transitions& table)
{
    // The map is walked in the order of its result values, so the lines do not depend on the order
    // in which a table was written down. An entry of noDevice and "Waiting for erase" becomes
    // "noDevice -> Waiting for erase"; an empty table gives no lines.
    std::vector<std::string> lines;
    for (auto& [result, state] : table)
        lines.push_back (resultName (result) + " -> " + str (state));
    return lines;
}

/** One instruction as one line; the fields of a SendSysEx are checked on their own. */
std::string describe (const State::Instruction& instruction)
{
    // The list holds pointers to the base type, so the kind is found by trying one cast after
    // another. A visible field has no suffix: an empty visible field reads TextField Installing
    // "", and a hidden one has " hidden" after it.
    if (auto* t = dynamic_cast<const State::TextFieldInstruction*> (&instruction))
        return "TextField " + str (t->_name) + " \"" + str (t->_text) + "\"" + (t->_visible ? "" : " hidden");

    // The arrow and target appear only for a button that leads somewhere. A disabled Cancel button
    // without a target ends at "disabled"; an enabled one reads Button InstallCancel "Cancel"
    // enabled -> Update cancelled.
    if (auto* b = dynamic_cast<const State::ButtonInstruction*> (&instruction))
        return "Button " + str (b->_name) + " \"" + str (b->_text) + "\" " + str (b->_state)
                 + (b->_gotoState.isEmpty() ? "" : " -> " + str (b->_gotoState));

    if (auto* s = dynamic_cast<const State::SendSysExInstruction*> (&instruction))
        return "SendSysEx " + str (s->_messageKind);

    // One decimal is kept, so a wait of 3 seconds reads "Wait 3.0". Differences smaller than that
    // are rounded away: 3.04 would read the same.
    if (auto* w = dynamic_cast<const State::WaitInstruction*> (&instruction))
        return "Wait " + str (juce::String (w->_timeSeconds, 1));

    if (auto* g = dynamic_cast<const State::GotoStateInstruction*> (&instruction))
        return "GotoState " + str (g->_state);

    if (auto* p = dynamic_cast<const State::PrintInstruction*> (&instruction))
        return "Print " + str (p->_text);

    // The nested instructions are folded into the line of their Check by calling this function
    // again, so a Check counts as one instruction however much it holds.
    if (auto* c = dynamic_cast<const State::CheckInstruction*> (&instruction))
    {
        // Each inner instruction adds a space, its own line and a semicolon. A Check for false
        // with one jump becomes "Check versionNumber false { GotoState Error, device detected; }",
        // and an empty one would end in "{ }".
        std::string line = "Check " + str (c->_name) + (c->_value ? " true {" : " false {");
        for (auto& inner : c->_instructions)
            line += " " + describe (*inner) + ";";
        return line + " }";
    }

    // A new kind of instruction needs a branch above. Until it has one it gives this text, which
    // equals none of the expected lines, so a listed state that uses it fails its comparison.
    return "unknown instruction";
}

// Gives one line for each top-level instruction, in list order. The expected lists below are
// therefore as long as the state's own list, with the content of a Check inside its single line.
std::vector<std::string> describe (const FirmwareUpdater::InstructionList& instructions)
{
    std::vector<std::string> lines;
    for (auto& i : instructions)
        lines.push_back (describe (*i));
    return lines;
}

/** Every instruction of a list, those nested in a Check included. */
void forEachInstruction (const FirmwareUpdater::InstructionList& instructions,
                         const std::function<void (const State::Instruction&)>& visit)
{
    // The walk is depth first: an instruction is visited before those nested in it, and the
    // recursion follows Checks inside Checks to any depth.
    for (auto& i : instructions)
    {
        visit (*i);
        if (auto* c = dynamic_cast<const State::CheckInstruction*> (i.get()))
            forEachInstruction (c->_instructions, visit);
    }
}

/** The state of this name in the updater's machine, or null when there is no such machine or state. */
const State* findState (const FirmwareUpdater& updater, const char* name)
{
    // The caller gets a plain pointer that it does not own, so the tests keep the updater in a
    // local variable for as long as they use the state.
    const auto* machine = updater.getStatesMachine();
    return machine != nullptr ? machine->getState (name) : nullptr;
}

// Returns null when the state sends nothing. The walk does not stop at a match, so with several
// sends in one state the last one visited would be returned; a state is expected to have one at
// most.
const State::SendSysExInstruction* findSendSysEx (const State& state)
{
    const State::SendSysExInstruction* found = nullptr;
    forEachInstruction (state._instructions, [&] (const State::Instruction& i)
    {
        if (auto* s = dynamic_cast<const State::SendSysExInstruction*> (&i))
            found = s;
    });
    return found;
}

// Must stay above the texts that append it. Namespace-scope objects of one file are initialised in
// the order of their definitions, so a text defined earlier would be built from a string that does
// not exist yet.
const juce::String twelveBlanks ("            ");

// The adjacent literals are joined into one before the plus is applied, so the blanks follow the
// last line feed and form a final line of their own, with no line feed after it.
const juce::String orvaneConnectText =
    "\nTo update a Orvane 44 CV, connect it to this computer using the USB port.\n"
    "\n"
    "Connect USB directly from the Orvane 44 CV to your computer; do not use a USB hub for firmware updates.\n"
    "\n"
    "NOTE: Only run this updater on your computer's native operating system.\n"
    "\n"
    "Use on virtual machines is not supported, and may result in a failed update.\n" + twelveBlanks;

// Shared by the first-attempt and retry texts, so a change to the steps changes what is expected
// in both states. The closing line of blanks reaches those two texts from here and must not be
// added again.
const juce::String orvaneBootloaderSteps =
    "1. Turn the Filter Cutoff knob to minimum, and the Fine Tune knob to minimum.\n"
    "\n"
    "2. Move the Pitch Wheel all the way up, and while holding it, turn the power off, then on.\n"
    "\n"
    "You can release the Pitch Wheel after the Orvane 44 CV power comes on.\n" + twelveBlanks;

// The lead-in ends in two line feeds, which leave one empty line before step 1.
const juce::String orvaneBeginText =
    "\nTo begin installing firmware on the Orvane 44 CV, follow these steps:\n\n" + orvaneBootloaderSteps;

const juce::String orvaneRetryText =
    "\nThe installation failed.  Try the installation again by following these steps:\n\n" + orvaneBootloaderSteps;

// Where a literal stops without a line feed, the sentence runs on in the next one: the source is
// wrapped there, but the expected text is not.
const juce::String orvanePreparingText =
    "\nPreparing to install ...\n"
    "\n"
    "If the Orvane 44 CV is not powered on, turn Filter Cutoff and Fine Tune to minimum, then power on while "
    "holding Pitch Wheel fully up. You can release the Pitch Wheel after the Orvane 44 CV power comes on.\n"
    "\n"
    "(This message will disappear once the Orvane 44 CV is ready for firmware installation, which can take "
    "twenty seconds or more.)\n" + twelveBlanks;

// The pieces make three lines separated by CR LF: the connection advice, a line of twelve blanks,
// and the note. Unlike the Orvane texts, this one neither starts with an empty line nor ends with
// a line of blanks.
const juce::String tarvexConnectText =
    "To update the Tarvex's firmware, connect it directly to your computer's USB port and power it on. "
    "Do not use any USB hub.\r\n" + twelveBlanks + "\r\n"
    "NOTE: Only run this updater on your computer's native operating system. "
    "Use on virtual machines is not supported and may not work.";

// The line of twelve blanks stands between the lead-in and step 1, and there is no line break
// after step 4.
const juce::String tarvexStepsText =
    "To start the update, please:\r\n" + twelveBlanks + "\r\n"
    "1. Disconnect the power cable from your Tarvex\r\n"
    "2. Press and hold OSC 1 and 2 Wave buttons, then reconnect the power cable\r\n"
    "3. While keeping the two buttons pushed, also push Release\r\n"
    "4. Release all buttons in order for the update to begin";
} // namespace

//==============================================================================
TEST (BuiltInDefinitions, ResourceIsAsciiWithCrLfLineEnds)
{
    // Plain char may be signed, and a byte of 0x80 or more would then be negative and pass the
    // "less than 0x80" test below. Reading the bytes as unsigned keeps the comparison meaningful.
    const auto* bytes = reinterpret_cast<const unsigned char*> (BinaryData::StateMachines_xml);
    const int size = BinaryData::StateMachines_xmlSize;
    // An empty resource ends the test here, since the loop would have nothing to check.
    ASSERT_GT (size, 0);

    int lineEnds = 0;
    for (int i = 0; i < size; ++i)
    {
        // The assertion ends the test at the first bad byte, so the offset in the message is that
        // of the first one.
        ASSERT_LT (bytes[i], 0x80) << "non-ASCII byte at offset " << i;
        if (bytes[i] == '\n')
        {
            // The two tests work as a pair: a line feed looks back for its carriage return, and a
            // carriage return looks ahead for its line feed. Testing i > 0 first keeps a line feed
            // at offset 0 from reading the byte before the array.
            ASSERT_TRUE (i > 0 && bytes[i - 1] == '\r') << "bare line feed at offset " << i;
            ++lineEnds;
        }
        if (bytes[i] == '\r')
        {
            // The bound is tested before the next byte is read, so a carriage return as the very
            // last byte is reported and nothing past the end is touched.
            ASSERT_TRUE (i + 1 < size && bytes[i + 1] == '\n') << "bare carriage return at offset " << i;
        }
    }
    // A document without any line ends would pass every check in the loop. The lower limit makes
    // sure that real line ends were seen.
    EXPECT_GT (lineEnds, 100);
}

TEST (BuiltInDefinitions, HoldsTheThreeMachinesInOrder)
{
    // The parser returns null for text that is not well formed, so the pointer is asserted before
    // the root element is used.
    auto root = juce::parseXML (builtInText());
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (str (root->getTagName()), "FirmwareUpdaters");

    // Tag and device name are collected from every child of the root and compared as one list. An
    // extra machine, a missing one, a changed order or an element of another kind all fail the
    // same comparison.
    std::vector<std::string> machines;
    for (auto* element : root->getChildIterator())
        machines.push_back (str (element->getTagName() + " " + element->getStringAttribute ("deviceName")));

    EXPECT_EQ (machines, (std::vector<std::string> { "FirmwareUpdater Lumenta",
                                                      "FirmwareUpdater Orvane 44 CV",
                                                      "FirmwareUpdater Tarvex" }));
}

//==============================================================================
struct MachineCase
{
    const char* deviceName;
    // Exact number of states, not a minimum: adding a state to a machine means raising this number
    // and extending that machine's transition table.
    size_t states;
    int deviceID;
    int omittedTailBytes;
};

// gtest finds this overload by the type of the argument and uses it to print the parameter.
// Without it, a failing case would be shown as the raw bytes of the struct.
static void PrintTo (const MachineCase& c, std::ostream* os)   { *os << c.deviceName; }

// Empty, as it only ties the test bodies to their parameter type. Each body written for it runs
// once per MachineCase, so two bodies and three machines give six tests.
class BuiltInMachine : public ::testing::TestWithParam<MachineCase> {};

TEST_P (BuiltInMachine, IsReadWithItsConstants)
{
    const auto& c = GetParam();
    auto updater = readBuiltIn (c.deviceName);

    const auto* machine = updater->getStatesMachine();
    // Must be an assertion that ends the test, because the next lines dereference the pointer.
    ASSERT_NE (machine, nullptr);
    EXPECT_EQ (machine->_states.size(), c.states);
    // The initial state, the time-out and its state are written here as literals and not in
    // MachineCase because they are the same for all three machines.
    EXPECT_EQ (str (machine->_initialState), "Idle, no device");
    EXPECT_EQ ((int) updater->getMIDIDeviceID(), c.deviceID);
    EXPECT_EQ (updater->getTimeout(), 45);
    EXPECT_EQ (str (updater->getTimeoutState()), "Idle, no device");
    EXPECT_EQ (updater->getOmittedTailBytes(), c.omittedTailBytes);
    EXPECT_EQ (str (updater->getDeviceName()), c.deviceName);
}

// Every name the engine may be asked to enter must be a state of the machine.
TEST_P (BuiltInMachine, EveryReferencedStateExists)
{
    auto updater = readBuiltIn (GetParam().deviceName);
    const auto* machine = updater->getStatesMachine();
    ASSERT_NE (machine, nullptr);

    // Missing names are gathered and compared once at the end, so a single run lists all of them
    // with the place that refers to them. The same name missing twice in the same place is kept
    // once.
    std::set<std::string> missing;
    // Counts the names that were looked up. It guards against a pass in which the tables were read
    // as empty and nothing was checked.
    int references = 0;
    const auto expectState = [&] (const juce::String& name, const juce::String& where)
    {
        ++references;
        if (machine->getState (name) == nullptr)
            missing.insert (str (where + ": '" + name + "'"));
    };

    expectState (machine->_initialState, "initialState");
    expectState (updater->getTimeoutState(), "timeoutState");

    for (auto& entry : machine->_states)
    {
        // Not a structured binding: the lambda below captures the name (clang 14 refuses that).
        const auto& name = entry.first;
        const auto& state = entry.second;
        // The map key and the name stored in the state must agree, since states are looked up by
        // the key while the state carries its own copy.
        EXPECT_EQ (str (name), str (state->_name));

        // A state's own time-out state is optional. An empty attribute means that it has none, and
        // looking up the empty name would report a false miss.
        if (state->getAttribute ("timeoutState").isNotEmpty())
            expectState (state->getAttribute ("timeoutState"), name + " timeoutState");

        for (auto& [result, target] : state->_pollingStates)
            expectState (target, name + " PollingState");

        // The walk has to enter Checks: in "Waiting for reattach, DSP check" the only jumps are
        // inside two of them, and a plain loop over the list would skip both targets.
        forEachInstruction (state->_instructions, [&] (const State::Instruction& i)
        {
            // Buttons without a target, such as the disabled Cancel, refer to no state and are
            // passed over.
            if (auto* b = dynamic_cast<const State::ButtonInstruction*> (&i); b != nullptr && b->_gotoState.isNotEmpty())
                expectState (b->_gotoState, name + " Button");
            if (auto* g = dynamic_cast<const State::GotoStateInstruction*> (&i))
                expectState (g->_state, name + " GotoState");
            // A send carries a transition table of its own, apart from that of its state, so its
            // targets are checked here as well.
            if (auto* s = dynamic_cast<const State::SendSysExInstruction*> (&i))
                for (auto& [result, target] : s->_pollingStates)
                    expectState (target, name + " SendSysEx PollingState");
        });
    }

    EXPECT_EQ (missing, std::set<std::string>());
    EXPECT_GT (references, 30);
}

// The columns are device name, number of states, MIDI device ID and omitted tail bytes. The last
// argument names the tests: gtest does not accept spaces in a name, so "Orvane 44 CV" becomes
// "Orvane44CV".
INSTANTIATE_TEST_SUITE_P (AllModels, BuiltInMachine, ::testing::Values (
    MachineCase { "Orvane 44 CV", 16, 12, 2 },
    MachineCase { "Lumenta",      13, 11, 2 },
    MachineCase { "Tarvex",       13,  8, 0 }),
    [] (const auto& param) { return juce::String (param.param.deviceName).removeCharacters (" ").toStdString(); });

TEST (BuiltInDefinitions, HasNoConsoleModeMachine)
{
    try
    {
        // The constructor is expected to throw, so the next line is reached only if a machine was
        // found after all. An exception of another type is not caught below and fails the test
        // too.
        readBuiltIn ("Orvane 44 CV", true);
        FAIL() << "the document has no machine for console mode";
    }
    catch (const FirmwareUpdater::FirmwareUpdaterException& e)
    {
        EXPECT_EQ (e.code, 0);
        // The whole message is compared, including the device name, the requested mode and the
        // closing sentence after the empty line.
        EXPECT_EQ (str (e.message), "No <FirmwareUpdater> element for 'Orvane 44 CV' with consoleMode = true.\n\nThe app will quit.");
    }
}

//==============================================================================
// Polling mode, own time-out state and transitions of every state.
struct StateTable
{
    const char* name;
    const char* pollingMode;
    // An empty string means that the state has no time-out state of its own. It is never null,
    // because its first character is read to work out the expected number of attributes.
    const char* timeoutState;
    Transitions transitions;
};

// Compares a whole machine with a table. A fatal assertion leaves only this function, not the test
// that called it, so a caller that checks two machines still reaches the second.
static void expectStates (const char* deviceName, const std::vector<StateTable>& expected)
{
    auto updater = readBuiltIn (deviceName);
    const auto* machine = updater->getStatesMachine();
    ASSERT_NE (machine, nullptr);
    // Equal sizes together with finding every expected name below mean that the machine has no
    // state beyond the table, provided that the table names each state once.
    ASSERT_EQ (machine->_states.size(), expected.size());

    for (auto& e : expected)
    {
        // Adds the device and state to the failures reported in this pass of the loop, which
        // otherwise would not say which row was wrong.
        SCOPED_TRACE (std::string (deviceName) + " / " + e.name);
        const auto* state = machine->getState (e.name);
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (str (state->getAttribute ("pollingMode")), e.pollingMode);
        EXPECT_EQ (str (state->getAttribute ("timeoutState")), e.timeoutState);
        // Catches attributes that the table does not know. "Idle, no device" has pollingMode alone
        // and must hold 1; "Waiting for erase" also has a time-out state and must hold 2. The
        // state's name is not among those counted.
        EXPECT_EQ (state->_attributes.size(), *e.timeoutState != 0 ? 2u : 1u);
        EXPECT_EQ (describe (state->_pollingStates), describe (e.transitions));
    }
}

TEST (BuiltInDefinitions, OrvaneStatesAndTransitions)
{
    using R = MIDIPortsSelector;
    // The successful path runs from "Idle, device detected" through "Waiting for erase", "DSP
    // download" and both "Waiting for reattach, DSP" states to "Panel erase", "Panel download" and
    // "Download complete". The steps from the DSP check to "Panel erase" and from "Panel download"
    // to the end are not in this table: the first is a GotoState in a Check, the second comes from
    // the send's own transitions. States with an empty list are left by such instructions too.
    expectStates ("Orvane 44 CV", {
        { "Idle, no device", "MIDI Device inquiry 2", "",
          { { R::deviceDetected, "Idle, device detected" }, { R::bootloaderDetected, "Idle, bootloader detected" },
            { R::panelModeDetected, "Idle, panel update mode" } } },
        { "Idle, device detected", "MIDI Device inquiry", "", { { R::noDevice, "Waiting for erase" } } },
        { "Idle, bootloader detected", "MIDI Device inquiry", "",
          { { R::noDevice, "Waiting for erase" }, { R::deviceDetected, "Idle, device detected" } } },
        { "Idle, panel update mode", "MIDI Device inquiry 2", "", { { R::deviceDetected, "Idle, device detected" } } },
        { "Waiting for erase", "Scan all ports", "Idle, no device",
          { { R::deviceDetected, "Idle, device detected" }, { R::bootloaderDetected, "DSP download" } } },
        { "DSP download", "MIDI ports", "", { { R::noDevice, "Waiting for reattach, DSP" } } },
        { "Waiting for reattach, DSP", "Scan all ports", "Error, no device",
          { { R::deviceDetected, "Waiting for reattach, DSP check" }, { R::bootloaderDetected, "Error, bootloader detected" } } },
        { "Waiting for reattach, DSP check", "MIDI Device inquiry", "", {} },
        { "Panel erase", "Panel state", "", { { R::panelErased, "Panel download" } } },
        { "Panel download", "MIDI Device inquiry", "", { { R::noDevice, "Error, no device" } } },
        { "Waiting for reattach, panel", "MIDI Device inquiry", "Error, no device",
          { { R::deviceDetected, "Download complete" }, { R::bootloaderDetected, "Error, bootloader detected" } } },
        { "Update cancelled", "MIDI Device inquiry", "", {} },
        { "Download complete", "MIDI Device inquiry", "", { { R::noDevice, "Idle, no device" } } },
        { "Error, no device", "MIDI Device inquiry", "",
          { { R::deviceDetected, "Idle, device detected" }, { R::bootloaderDetected, "Idle, bootloader detected" } } },
        { "Error, device detected", "MIDI Device inquiry", "", { { R::bootloaderDetected, "DSP download" } } },
        { "Error, bootloader detected", "MIDI Device inquiry", "",
          { { R::noDevice, "Idle, no device" }, { R::deviceDetected, "Idle, no device" } } },
    });
}

// The two shorter machines have the same states and transitions.
TEST (BuiltInDefinitions, LumentaAndTarvexStatesAndTransitions)
{
    using R = MIDIPortsSelector;
    // One table serves both machines, so a transition changed in only one of them fails for that
    // one. "Firmware erase" moves on to "Erase, waiting for reattach" for each of its three
    // results, and it is there that a bootloader leads to the download and a normal device to an
    // error. "Update cancelled" polls with "none" and has no transitions; its Wait and GotoState
    // take it back to idle.
    const std::vector<StateTable> table {
        { "Idle, no device", "MIDI Device inquiry", "",
          { { R::deviceDetected, "Idle, device detected" }, { R::bootloaderDetected, "Idle, bootloader detected" } } },
        { "Idle, device detected", "MIDI Device inquiry", "",
          { { R::noDevice, "Waiting" }, { R::bootloaderDetected, "Firmware erase" } } },
        { "Waiting", "MIDI Device inquiry", "",
          { { R::deviceDetected, "Idle, device detected" }, { R::bootloaderDetected, "Firmware erase" } } },
        { "Idle, bootloader detected", "MIDI Device inquiry", "",
          { { R::noDevice, "Idle, no device" }, { R::deviceDetected, "Idle, no device" } } },
        { "Firmware erase", "MIDI Device inquiry", "",
          { { R::noDevice, "Erase, waiting for reattach" }, { R::deviceDetected, "Erase, waiting for reattach" },
            { R::bootloaderDetected, "Erase, waiting for reattach" } } },
        { "Erase, waiting for reattach", "MIDI Device inquiry", "",
          { { R::deviceDetected, "Error, device detected" }, { R::bootloaderDetected, "Firmware download" } } },
        { "Firmware download", "MIDI ports", "", { { R::noDevice, "Waiting for new firmware" } } },
        { "Waiting for new firmware", "MIDI Device inquiry", "",
          { { R::deviceDetected, "Download complete" }, { R::bootloaderDetected, "Error, bootloader detected" } } },
        { "Update cancelled", "none", "", {} },
        { "Download complete", "MIDI Device inquiry", "", { { R::bootloaderDetected, "Firmware erase" } } },
        { "Error, no device", "MIDI Device inquiry", "",
          { { R::deviceDetected, "Idle, device detected" }, { R::bootloaderDetected, "Idle, bootloader detected" } } },
        { "Error, device detected", "MIDI Device inquiry", "",
          { { R::noDevice, "Idle, no device" }, { R::bootloaderDetected, "Idle, bootloader detected" } } },
        { "Error, bootloader detected", "MIDI Device inquiry", "",
          { { R::noDevice, "Idle, no device" }, { R::deviceDetected, "Idle, device detected" } } },
    };

    expectStates ("Lumenta", table);
    expectStates ("Tarvex", table);
}

//==============================================================================
// Firmware and command sends, with the normalised packet size and pause.
struct SendCase
{
    const char* deviceName;
    const char* state;
    // The $(version) placeholder is expected as it stands, which shows that reading the document
    // leaves it unexpanded in the instruction.
    const char* messageKind;
    // Empty when the send names no polling mode for its end, as for the three erase sends, which
    // have no transitions of their own either.
    const char* endPollingMode;
    int packetSize;
    // Expected value after reading, which can differ from the attribute in the document: "0" there
    // is expected as 0.5 here.
    float waitTime;
    Transitions transitions;
};

TEST (BuiltInDefinitions, SendSysExInstructions)
{
    using R = MIDIPortsSelector;
    const SendCase cases[] = {
        { "Orvane 44 CV", "DSP download", "orvane44-fw2-$(version)", "MIDI Device inquiry", 256, 0.02f,
          { { R::noDevice, "Waiting for reattach, DSP" }, { R::deviceDetected, "Waiting for reattach, DSP" },
            { R::bootloaderDetected, "Error, bootloader detected" } } },
        { "Orvane 44 CV", "Panel erase", "orvane44-fw3-$(version)", "", 256, 0.082f, {} },
        // waitTime "0" is read as the default pause
        { "Orvane 44 CV", "Panel download", "orvane44-fw4-$(version)", "MIDI Device inquiry", 256, 0.5f,
          { { R::deviceDetected, "Download complete" }, { R::bootloaderDetected, "Error, bootloader detected" } } },
        { "Lumenta", "Firmware erase", "erase", "", 256, 0.5f, {} },
        { "Lumenta", "Firmware download", "lumta-fw-$(version)", "MIDI Device inquiry", 256, 0.082f,
          { { R::noDevice, "Waiting for new firmware" }, { R::deviceDetected, "Download complete" },
            { R::bootloaderDetected, "Error, bootloader detected" } } },
        { "Tarvex", "Firmware erase", "erase", "", 256, 0.5f, {} },
        { "Tarvex", "Firmware download", "tarvex-fw-$(version)", "MIDI Device inquiry", 256, 0.082f,
          { { R::noDevice, "Waiting for new firmware" }, { R::deviceDetected, "Download complete" },
            { R::bootloaderDetected, "Error, bootloader detected" } } },
    };

    // Keeps one updater per device for the length of the test, so the seven cases read the
    // document three times and not seven.
    std::map<std::string, std::unique_ptr<FirmwareUpdater>> updaters;
    for (auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.deviceName) + " / " + c.state);
        // Looking up a new name inserts a null pointer. The reference is to that slot in the map,
        // so the assignment below fills the map itself and later cases for the device find the
        // updater there.
        auto& updater = updaters[c.deviceName];
        if (updater == nullptr)
            updater = readBuiltIn (c.deviceName);

        const auto* state = findState (*updater, c.state);
        ASSERT_NE (state, nullptr);
        const auto* send = findSendSysEx (*state);
        ASSERT_NE (send, nullptr);

        EXPECT_EQ (str (send->_messageKind), c.messageKind);
        EXPECT_EQ (str (send->_endPollingMode), c.endPollingMode);
        EXPECT_EQ (send->_packetSize, c.packetSize);
        // Values such as 0.082 have no exact binary form, so the comparison allows the few units
        // of rounding that reading a decimal text may leave.
        EXPECT_FLOAT_EQ (send->_waitTimeMs, c.waitTime);
        EXPECT_EQ (describe (send->_pollingStates), describe (c.transitions));
    }
}

// The send's own table is not the state's: "DSP download" has both, each with its own entries.
TEST (BuiltInDefinitions, DspDownloadKeepsSendTransitionsApart)
{
    auto updater = readBuiltIn ("Orvane 44 CV");
    const auto* state = findState (*updater, "DSP download");
    ASSERT_NE (state, nullptr);
    const auto* send = findSendSysEx (*state);
    ASSERT_NE (send, nullptr);

    // Both tables send noDevice to the same state, so that entry cannot tell them apart. The sizes
    // do: merged tables would have the same three results on both sides instead of one and three.
    EXPECT_EQ (state->_pollingStates.size(), 1u);
    EXPECT_EQ (send->_pollingStates.size(), 3u);
    EXPECT_EQ (str (state->_pollingStates.at (MIDIPortsSelector::noDevice)), "Waiting for reattach, DSP");
    EXPECT_EQ (str (send->_pollingStates.at (MIDIPortsSelector::noDevice)), "Waiting for reattach, DSP");
}

//==============================================================================
// Instructions in document order, texts exactly as the panel shows them.
struct InstructionsCase
{
    const char* deviceName;
    const char* state;
    // One line per top-level instruction, written exactly as describe() prints it, with quotes,
    // suffixes and arrows included.
    std::vector<std::string> instructions;
};

// These lines recur in many states. They are expected output of describe(), so a change to its
// format has to be made here too.
const std::string hiddenInstalling = "TextField Installing \"\" hidden";
const std::string cancelDisabled = "Button InstallCancel \"Cancel\" disabled";
const std::string cancelToCancelled = "Button InstallCancel \"Cancel\" enabled -> Update cancelled";

// Builds the line for a visible field: the text goes in unescaped between the quotes, line breaks
// included, and no " hidden" follows.
static std::string instructionsField (const juce::String& text)   { return "TextField InstructionsField \"" + str (text) + "\""; }
// The "?(version)" passed in by several cases is the text as read, before any version is filled
// in.
static std::string installedVersion (const char* text)     { return std::string ("TextField InstalledVersion \"") + text + "\""; }

static void PrintTo (const InstructionsCase& c, std::ostream* os)   { *os << c.deviceName << " / " << c.state; }

class BuiltInInstructions : public ::testing::TestWithParam<InstructionsCase> {};

// Joins device and state and drops whatever gtest does not accept in a test name. "Orvane 44 CV"
// with "Idle, no device" becomes "Orvane44CV_Idlenodevice". Two cases in one instantiation must
// not shrink to the same name, because gtest requires names to be unique.
static std::string caseName (const ::testing::TestParamInfo<InstructionsCase>& info)
{
    auto name = juce::String (info.param.deviceName) + "_" + info.param.state;
    return name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_").toStdString();
}

TEST_P (BuiltInInstructions, AreReadInOrder)
{
    const auto& c = GetParam();
    auto updater = readBuiltIn (c.deviceName);
    const auto* state = findState (*updater, c.state);
    ASSERT_NE (state, nullptr);

    const auto actual = describe (state->_instructions);
    // The loop below indexes both lists with one counter, so a difference in length has to end the
    // test first.
    ASSERT_EQ (actual.size(), c.instructions.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_EQ (actual[i], c.instructions[i]) << "instruction " << i + 1;
}

// The cases also fix the order of the instructions. In "DSP download" the text and the Cancel
// button come before the send, and the wait and the jump after it. "Waiting for reattach, DSP
// check" consists of two Checks on versionNumber: false leads to the error state, true to "Panel
// erase".
INSTANTIATE_TEST_SUITE_P (Orvane, BuiltInInstructions, ::testing::Values (
    InstructionsCase { "Orvane 44 CV", "Idle, no device",
        { installedVersion ("No device"), instructionsField (orvaneConnectText), hiddenInstalling, cancelDisabled } },
    InstructionsCase { "Orvane 44 CV", "Idle, device detected",
        { installedVersion ("?(version)"), instructionsField (orvaneBeginText), hiddenInstalling, cancelDisabled } },
    InstructionsCase { "Orvane 44 CV", "Idle, panel update mode",
        { installedVersion ("Unknown"),
          instructionsField ("The Orvane 44 CV is partially updated.  To complete the installation, click the Install button."),
          hiddenInstalling, "Button InstallCancel \"Install\" enabled -> Panel erase" } },
    InstructionsCase { "Orvane 44 CV", "Waiting for erase", { instructionsField (orvanePreparingText) } },
    InstructionsCase { "Orvane 44 CV", "DSP download",
        { instructionsField ("Installing firmware..."), "TextField Installing \"\"", cancelToCancelled,
          "SendSysEx orvane44-fw2-$(version)", "Wait 3.0", "GotoState Waiting for reattach, DSP" } },
    InstructionsCase { "Orvane 44 CV", "Waiting for reattach, DSP check",
        { "Check versionNumber false { GotoState Error, device detected; }",
          "Check versionNumber true { GotoState Panel erase; }" } },
    InstructionsCase { "Orvane 44 CV", "Panel erase",
        { instructionsField ("Beginning second installation phase ..."), cancelToCancelled,
          "SendSysEx orvane44-fw3-$(version)", "Wait 8.0" } },
    InstructionsCase { "Orvane 44 CV", "Panel download",
        { instructionsField ("Installing second phase firmware ..."), cancelToCancelled,
          "SendSysEx orvane44-fw4-$(version)", "Wait 3.0", "GotoState Waiting for reattach, panel" } },
    InstructionsCase { "Orvane 44 CV", "Update cancelled",
        { instructionsField ("Update cancelled."), hiddenInstalling, cancelDisabled, "Wait 5.0", "GotoState Idle, no device" } },
    InstructionsCase { "Orvane 44 CV", "Download complete",
        { installedVersion ("?(version)"), hiddenInstalling, cancelDisabled,
          "Check versionNumber false { " + instructionsField ("Installation failed.  Please try again.") + "; }",
          "Check versionNumber true { " + instructionsField ("Installation successful.") + "; }" } },
    InstructionsCase { "Orvane 44 CV", "Error, no device",
        { installedVersion ("No device"),
          instructionsField ("The installation failed.  The Orvane 44 CV cannot be detected.  Reconnect it to try again."),
          hiddenInstalling, cancelDisabled } },
    InstructionsCase { "Orvane 44 CV", "Error, device detected",
        { installedVersion ("?(version)"), instructionsField (orvaneRetryText), hiddenInstalling, cancelDisabled } },
    InstructionsCase { "Orvane 44 CV", "Error, bootloader detected",
        { installedVersion ("Unknown"),
          instructionsField ("The installation failed.  To try the installation again, click the Install button."),
          "Button InstallCancel \"Install\" enabled -> DSP download" } }), caseName);

// Lumenta and Tarvex share their states and transitions but not their wording: a cancelled update
// reads "Update cancelled" on one and "Update has been cancelled." on the other. Each text
// therefore needs a case for its own device.
INSTANTIATE_TEST_SUITE_P (LumentaAndTarvex, BuiltInInstructions, ::testing::Values (
    InstructionsCase { "Lumenta", "Idle, bootloader detected",
        { installedVersion ("Unknown"),
          instructionsField ("You can power off the Lumenta then, press and hold ROOT, SCALE and SETUP buttons an power "
                             "the Lumenta on, or simply press 'Install' button"),
          hiddenInstalling, "Button InstallCancel \"Install\" enabled -> Firmware erase" } },
    InstructionsCase { "Lumenta", "Firmware erase",
        { instructionsField ("Erasing..."), hiddenInstalling,
          "Button InstallCancel \"Cancel\" enabled -> Idle, no device", "SendSysEx erase" } },
    InstructionsCase { "Lumenta", "Waiting for new firmware", { "TextField Installing \"\"", cancelToCancelled } },
    InstructionsCase { "Lumenta", "Update cancelled",
        { instructionsField ("Update cancelled"), hiddenInstalling, cancelDisabled, "Wait 5.0", "GotoState Idle, no device" } },
    InstructionsCase { "Lumenta", "Download complete",
        { installedVersion ("?(version)"), hiddenInstalling, cancelDisabled,
          "Check versionNumber false { " + instructionsField ("Update was not successful. Please try again.") + "; }",
          "Check versionNumber true { " + instructionsField ("Update successful.") + "; }" } },
    InstructionsCase { "Tarvex", "Idle, no device",
        { installedVersion ("No device"), instructionsField (tarvexConnectText), hiddenInstalling, cancelDisabled } },
    InstructionsCase { "Tarvex", "Idle, device detected",
        { installedVersion ("?(version)"), instructionsField (tarvexStepsText), hiddenInstalling, cancelDisabled } },
    InstructionsCase { "Tarvex", "Update cancelled",
        { instructionsField ("Update has been cancelled."), hiddenInstalling, cancelDisabled, "Wait 5.0",
          "GotoState Idle, no device" } },
    InstructionsCase { "Tarvex", "Download complete",
        { installedVersion ("?(version)"), hiddenInstalling, cancelDisabled,
          "Check versionNumber false { " + instructionsField ("Update has failed. Please try again.") + "; }",
          "Check versionNumber true { " + instructionsField ("Update completed successfully.") + "; }" } },
    InstructionsCase { "Tarvex", "Error, bootloader detected",
        { installedVersion ("Unknown"),
          instructionsField ("Something went wrong while performing the update. Please try again."),
          hiddenInstalling, "Button InstallCancel \"Install\" enabled -> Firmware erase" } }), caseName);

// The shapes the panel relies on: a leading empty line, a last line of twelve blanks, CR LF in the Tarvex texts.
TEST (BuiltInDefinitions, MultiLineTextsKeepTheirLineBreaksAndBlanks)
{
    auto orvane = readBuiltIn ("Orvane 44 CV");
    auto tarvex = readBuiltIn ("Tarvex");

    // Returns a copy of the first InstructionsField text at the top level of the state; fields
    // inside a Check are not searched.
    const auto instructionsText = [] (const FirmwareUpdater& updater, const char* stateName)
    {
        if (const auto* state = findState (updater, stateName))
            for (auto& i : state->_instructions)
                if (auto* t = dynamic_cast<const State::TextFieldInstruction*> (i.get()); t != nullptr && t->_name == "InstructionsField")
                    return t->_text;
        // Reached when the state or the field is missing. The empty string then fails the checks
        // for a leading line feed and for the number of lines, so the absence does not go
        // unnoticed.
        return juce::String();
    };

    const auto idle = instructionsText (*orvane, "Idle, no device");
    EXPECT_TRUE (idle.startsWith ("\n"));
    // Requiring the line feed as well as the blanks shows that the blanks are a line of their own
    // and not trailing space after the last sentence.
    EXPECT_TRUE (idle.endsWith ("\n" + twelveBlanks));
    EXPECT_FALSE (idle.containsChar ('\r'));

    const auto tarvexIdle = instructionsText (*tarvex, "Idle, no device");
    // The first CR LF must be the very one that starts the line of blanks. If the blanks were
    // lost, the left search would give -1 while the right one still found the first line end.
    EXPECT_EQ (tarvexIdle.indexOf ("\r\n" + twelveBlanks + "\r\n"), tarvexIdle.indexOf ("\r\n"));
    // The empty third argument means that no character counts as a quote, so the text is split at
    // line feeds alone. The three parts are the advice, the blanks and the note; the first two
    // keep their carriage return.
    EXPECT_EQ (juce::StringArray::fromTokens (tarvexIdle, "\n", {}).size(), 3);
}
