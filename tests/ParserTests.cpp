// Reading the definitions document: the machine it builds, every error message, and
// documents that are not definitions at all.
#include <gtest/gtest.h>
#include "support/IdleCollaborators.h"
#include "engine/FirmwareUpdater.h"
#include "engine/DefinitionsText.h"
#include "support/BrokenDefinitions.h"

#if JUCE_LINUX || JUCE_MAC
 #include <sys/stat.h>
#endif

namespace
{
    using Machine = FirmwareUpdater::StatesMachine;
    using State = Machine::State;
    using MP = MIDIPortsSelector;
    using namespace BrokenDefinitions;

    // Builds an updater from document text and lets a definitions error escape as an exception, so
    // a test that expects a usable machine fails at once. Tests of messages go through errorOf
    // instead. The folder list is empty, which keeps the result down to the document and the
    // device name.
    std::unique_ptr<FirmwareUpdater> parse (const juce::String& text, const juce::String& deviceName = device,
                                            bool consoleMode = false)
    {
        juce::StringArray noFolders;
        return std::make_unique<FirmwareUpdater> (text, deviceName, consoleMode, test_support::idleCollaborators(), noFolders);
    }

    /** The error message of a document, or "accepted". */
    template <typename Source>
    juce::String errorOf (const Source& source, bool consoleMode = false)
    {
        // Construction does the whole reading, so nothing needs to be called on the updater.
        // Source picks the constructor: a juce::String is read as document text, a juce::File as a
        // path to load. Only the updater's own exception becomes a message; one of another type
        // leaves the function and fails the test.
        try
        {
            juce::StringArray noFolders;
            FirmwareUpdater updater (source, device, consoleMode, test_support::idleCollaborators(), noFolders);
            return "accepted";
        }
        catch (const FirmwareUpdater::FirmwareUpdaterException& e)
        {
            // Errors in the definitions carry the code 0. This is an EXPECT, so a wrong code is
            // reported and the message is still returned for the caller to compare.
            EXPECT_EQ (e.code, 0);
            return e.message;
        }
    }

    // Gives nullptr both for an index past the end and for an instruction of another type, so one
    // ASSERT_NE in the caller checks position and type together before the pointer is used. The
    // list keeps ownership: the updater that holds it must outlive the pointer.
    template <typename T>
    const T* instructionAt (const FirmwareUpdater::InstructionList& list, size_t index)
    {
        if (index >= list.size())
            return nullptr;

        return dynamic_cast<const T*> (list[index].get());
    }

    // Looks a state up by name and returns a reference into the updater's machine, valid only
    // while that updater lives. If the machine or the state is absent, the failure is recorded and
    // an empty static State is returned, so the caller's next lines compare against empty members
    // instead of dereferencing null.
    const State& onlyState (const FirmwareUpdater& updater, const juce::String& name = "Idle")
    {
        static const State none;
        const auto* m = updater.getStatesMachine();
        const auto* s = m != nullptr ? m->getState (name) : nullptr;
        EXPECT_NE (s, nullptr) << name;
        return s != nullptr ? *s : none;
    }

    /** A folder of its own inside the tests' temporary home. */
    struct ScratchFolder
    {
        // The name is chosen so that it does not exist yet, with a number added when "definitions"
        // is taken. The destructor deletes the folder with all its contents, so it must never be
        // one that was there before.
        const juce::File folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                      .getNonexistentChildFile ("definitions", "", false);
        ScratchFolder()     { folder.createDirectory(); }
        ~ScratchFolder()    { folder.deleteRecursively(); }
        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    };

    // Writes the block byte for byte, which text writing would not do for a NUL or for broken
    // UTF-8. JUCE deletes the target when there are zero bytes to write, so an empty file has to
    // come from File::create.
    bool writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        return file.replaceWithData (bytes.getData(), bytes.getSize());
    }

    // The byte count leaves out the terminating zero, so no stray NUL reaches a file written from
    // this block.
    juce::MemoryBlock utf8 (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }
}

//==============================================================================
TEST (Parser, BrokenDocumentsAreRejectedWithTheirMessage)
{
    // The trace names the table entry in a failure, since the comparison inside the loop is the
    // same line for each document.
    for (const auto& c : brokenDocuments())
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (errorOf (c.text), c.message);
    }

    // The same states are fine for the other console mode; asking for console mode finds no
    // machine at all. The message quotes the mode that was requested, which is why this case
    // stands apart from the table, whose entries run with consoleMode = false.
    EXPECT_EQ (errorOf (withStates (twoStates), true),
               "No <FirmwareUpdater> element for 'Orvane 44 CV' with consoleMode = true.\n" + quit);
}

TEST (Parser, OnlyTheConfiguredMachineIsChecked)
{
    // Broken machines of another device or of the other console mode are passed over, and
    // so are other elements and text between the machines.
    const auto text = document (
        machine (R"(deviceName="Lumenta")", R"(<State/><Nonsense/>)")
        + "some text<!-- a comment --><Other deviceName=\"\"/>"
        + machine (R"(deviceName="Orvane 44 CV" consoleMode="true")", "")
        + machine (R"(deviceName="Orvane 44 CV" consoleMode="True" communicationMode="MIDI" MIDIDeviceID="0009" )"
                   R"(fileNamePattern="p" initialState="Done" timeout="7" timeoutState="Idle")", twoStates));

    // Read without console mode, the search passes the first machine for its device name and the
    // second for its consoleMode "true". The third is taken although it says "True": only the
    // exact lower-case word means true, so this one counts as false.
    const auto updater = parse (text);
    ASSERT_NE (updater->getStatesMachine(), nullptr);
    EXPECT_EQ (updater->getStatesMachine()->_initialState, "Done");
    EXPECT_EQ (updater->getStatesMachine()->_states.size(), 2u);
    EXPECT_EQ (updater->getMIDIDeviceID(), 9);
    EXPECT_EQ (updater->getTimeout(), 7);
    EXPECT_EQ (updater->getTimeoutState(), "Idle");

    // What the document declares is kept as the front ends read it: every machine in order,
    // and the states of the one read in the document's order, not the map's.
    std::vector<std::pair<juce::String, bool>> declared;

    // The declared machines include those that were passed over as broken, so listing them depends
    // only on the two attributes copied here and not on their states being valid.
    for (const auto& m : updater->getDefinedMachines())
        declared.emplace_back (m.deviceName, m.consoleMode);

    EXPECT_EQ (declared, (std::vector<std::pair<juce::String, bool>> { { "Lumenta", false }, { device, true }, { device, false } }));
    // A map sorted by name would give Done before Idle, so this order can only come from the
    // separate list.
    EXPECT_EQ (updater->getStatesMachine()->_stateOrder, juce::StringArray ({ "Idle", "Done" }));

    // The console-mode machine is the one read for console mode; here it is the broken one.
    EXPECT_EQ (errorOf (text, true),
               allMissing);
}

TEST (Parser, ConstructionFieldsFollowTheDeviceName)
{
    struct Case { juce::String name; int omittedTailBytes; };

    // The comparison with "Tarvex" is exact. That spelling alone gives 0 omitted bytes, while
    // "tarvex" in lower case gets 2 like the other names. The number decides how much of a
    // member's end is left out, so a change in case handling here changes what is sent.
    for (const auto& c : { Case { "Tarvex", 0 }, Case { "tarvex", 2 }, Case { "Lumenta", 2 }, Case { device, 2 } })
    {
        SCOPED_TRACE (c.name);
        // The name is put into the machine's attributes as well as passed to the constructor. With
        // only one of the two changed, no machine would match and construction would throw.
        const auto updater = parse (document (machine (machineAttributes.replace (device, c.name), twoStates)), c.name);
        EXPECT_EQ (updater->getOmittedTailBytes(), c.omittedTailBytes);
        EXPECT_EQ (updater->getDeviceName(), c.name);
        EXPECT_EQ (updater->getThreadName(), "FirmwareUpdater");
        // Constructing an updater only reads the document; its thread stays stopped until it is
        // started separately.
        EXPECT_FALSE (updater->isThreadRunning());
    }

    struct Silent : FirmwareUpdaterCallback
    {
        void stateChanged (juce::String, juce::String) override {}
        void updateTextField (juce::String, juce::String, bool) override {}
        void updateButton (juce::String, juce::String, bool) override {}
        void print (juce::String, bool) override {}
        void downloadingProgress (double) override {}
    } callback;

    juce::StringArray noFolders;
    FirmwareUpdater updater (withStates (twoStates), device, false, test_support::idleCollaborators (&callback), noFolders);
    // The updater keeps the pointer it was handed through the collaborators and not a copy. The
    // callback is declared before the updater, so it is destroyed after it and the pointer stays
    // valid throughout.
    EXPECT_EQ (updater._callback, &callback);
}

TEST (Parser, MachineAttributesAreReadAsNumbers)
{
    struct Case { const char* attribute; const char* value; int deviceID; int timeout; };

    // The device ID is read as hexadecimal: "1234" is 0x1234 = 4660 and "0102" is 1 * 256 + 2 =
    // 258. The timeout is decimal and stops at the first character that is no digit, so "12s"
    // gives 12 and "abc" gives 0. Each row changes one attribute; the other column holds the
    // unchanged value, 12 for the ID or 45 for the timeout.
    const Case cases[] = {
        { "MIDIDeviceID", "0009", 9,     45 },
        { "MIDIDeviceID", "1234", 4660,  45 },
        { "MIDIDeviceID", "0102", 258,   45 },
        { "MIDIDeviceID", "FFFF", 65535, 45 },
        { "timeout",      "abc",  12,    0 },
        { "timeout",      "12s",  12,    12 },
        { "timeout",      "0",    12,    0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.attribute) + " " + c.value);
        const auto updater = parse (withAttribute (c.attribute, juce::String (c.attribute) + "=\"" + c.value + "\""));
        EXPECT_EQ (updater->getMIDIDeviceID(), c.deviceID);
        EXPECT_EQ (updater->getTimeout(), c.timeout);
    }
}

TEST (Parser, StatesKeepTheirAttributesAndForwardTransitions)
{
    // Idle refers twice to Done, which comes later in the document, so the targets can be checked
    // only after all states have been read.
    const auto updater = parse (withStates (
        R"(<State name="Idle" pollingMode="midi device inquiry" timeoutState="Done" colour="blue">)"
        R"(  <PollingState value="Bootloader detected" gotoState="Done"/>)"
        R"(</State>)"
        R"(<State name="Done" pollingMode="none"/>)"));

    const auto& idle = onlyState (*updater);
    EXPECT_EQ (idle._name, "Idle");
    // The name is kept apart and does not appear in the attribute map. An attribute the parser has
    // no use for, such as colour, is kept as written and is no error.
    EXPECT_EQ (idle._attributes, (std::map<juce::String, juce::String> {
                   { "pollingMode", "midi device inquiry" }, { "timeoutState", "Done" }, { "colour", "blue" } }));
    EXPECT_EQ (idle._pollingStates, (std::map<MP::Result, juce::String> { { MP::bootloaderDetected, "Done" } }));
    EXPECT_TRUE (idle._instructions.empty());
}

TEST (Parser, FirstTransitionForAResultWins)
{
    // Unknown text counts as "No device", so "Whatever" claims that result for Idle and the later
    // "No device" and empty values change nothing. Matching ignores case: "PANEL ERASED" takes its
    // result before "panel erased" inside the Check. "Device Detected" inside the Check comes
    // before the state's own entry and wins, because a Check adds to the state's table in document
    // order.
    const auto updater = parse (withStates (twoStates +
        R"(<State name="S" pollingMode="midi ports">)"
        R"(  <PollingState value="Whatever" gotoState="Idle"/>)"
        R"(  <PollingState value="No device" gotoState="Done"/>)"
        R"(  <PollingState value="" gotoState="Done"/>)"
        R"(  <PollingState value="PANEL ERASED" gotoState="Done"/>)"
        R"(  <Check name="versionNumber" value="true">)"
        R"(    <PollingState value="panel erased" gotoState="Idle"/>)"
        R"(    <PollingState value="Device Detected" gotoState="Idle"/>)"
        R"(  </Check>)"
        R"(  <PollingState value="device detected" gotoState="Done"/>)"
        R"(  <SendSysEx messageKind="erase">)"
        R"(    <PollingState value="Panel no update" gotoState="Done"/>)"
        R"(    <PollingState value="panel no update" gotoState="Idle"/>)"
        R"(    <PollingState value="nonsense" gotoState="Idle"/>)"
        R"(    <Wait time="1"/>)"
        R"(  </SendSysEx>)"
        R"(</State>)"));

    const auto& s = onlyState (*updater, "S");
    EXPECT_EQ (s._pollingStates, (std::map<MP::Result, juce::String> {
                   { MP::noDevice, "Idle" }, { MP::panelErased, "Done" }, { MP::deviceDetected, "Idle" } }));

    // Index 1 because the Check is instruction 0; PollingState elements fill a table and take no
    // place in the list.
    const auto* send = instructionAt<State::SendSysExInstruction> (s._instructions, 1);
    ASSERT_NE (send, nullptr);
    // Unlike a Check, a SendSysEx has a table of its own, with the same rules: the first "Panel no
    // update" wins and "nonsense" is entered as noDevice. None of these entries reaches the
    // state's table compared above.
    EXPECT_EQ (send->_pollingStates, (std::map<MP::Result, juce::String> {
                   { MP::panelNoUpdate, "Done" }, { MP::noDevice, "Idle" } }));
}

TEST (Parser, EveryPollingResultTextIsKnown)
{
    const std::pair<const char*, MP::Result> texts[] = {
        { "no device", MP::noDevice },                   { "device detected", MP::deviceDetected },
        { "bootloader detected", MP::bootloaderDetected }, { "panel mode detected", MP::panelModeDetected },
        { "panel no update", MP::panelNoUpdate },         { "panel erased", MP::panelErased },
        { "panel firmware sending", MP::panelFirmwareSending },
        { "panel firmware succeeded", MP::panelFirmwareSucceeded },
        { "Panel Update Failed", MP::panelUpdateFailed },
    };

    // Unrecognised text also yields noDevice, so it is the rows with another result that show
    // their text being recognised. The last row is in mixed case and must still match.
    for (const auto& [text, result] : texts)
    {
        SCOPED_TRACE (text);
        const auto updater = parse (withStates (juce::String (R"(<State name="Idle" pollingMode="none"><PollingState value=")")
                                                + text + R"(" gotoState="Idle"/></State>)"));
        EXPECT_EQ (onlyState (*updater)._pollingStates, (std::map<MP::Result, juce::String> { { result, "Idle" } }));
    }
}

TEST (Parser, InstructionsInDocumentOrderWithUnknownOnesSkipped)
{
    const auto updater = parse (withStates (twoStates +
        R"(<State name="S" pollingMode="none">)"
        R"(  <Print text="true"/>)"
        R"(  <Blink rate="2"/>)"
        R"(  <Button name="actionButton" text="Install" state="Enabled" gotoState="Done"/>)"
        R"(  <Check name="versionNumber" value="true">)"
        R"(    <Print text="hello"/><Unknown/><PollingState value="Panel erased" gotoState="Done"/><GotoState state="Idle"/>)"
        R"(  </Check>)"
        R"(  <Check name="versionNumber" value="True"/>)"
        R"(  <Button name="quitButton" text="Quit" state="disabled" gotoState=""/>)"
        R"(  <print text="lower-case tags are no instructions"/>)"
        R"(  <GotoState state="Done"/>)"
        R"(</State>)"));

    const auto& list = onlyState (*updater, "S")._instructions;
    // Six remain from eight child elements: Blink is unknown, and the lower-case print does not
    // match because tag names are compared exactly. The count is asserted before the list is
    // indexed below.
    ASSERT_EQ (list.size(), 6u);

    const auto* print = instructionAt<State::PrintInstruction> (list, 0);
    ASSERT_NE (print, nullptr);
    EXPECT_EQ (print->_text, "true");
    // The flag is set when the text is exactly "true". The text itself is kept as well, so the
    // instruction carries both; "hello" in the nested Print leaves the flag false.
    EXPECT_TRUE (print->_flag);

    const auto* button = instructionAt<State::ButtonInstruction> (list, 1);
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->_name, "actionButton");
    EXPECT_EQ (button->_text, "Install");
    // The button state keeps its spelling from the document, "Enabled" with a capital, so whoever
    // reads it has to deal with the case.
    EXPECT_EQ (button->_state, "Enabled");
    EXPECT_EQ (button->_gotoState, "Done");

    const auto* check = instructionAt<State::CheckInstruction> (list, 2);
    ASSERT_NE (check, nullptr);
    EXPECT_EQ (check->_name, "versionNumber");
    EXPECT_TRUE (check->_value);
    // Of the four elements inside the Check, Unknown is dropped and PollingState goes to the
    // state, which leaves the Print and the GotoState.
    ASSERT_EQ (check->_instructions.size(), 2u);
    const auto* nestedPrint = instructionAt<State::PrintInstruction> (check->_instructions, 0);
    ASSERT_NE (nestedPrint, nullptr);
    EXPECT_EQ (nestedPrint->_text, "hello");
    EXPECT_FALSE (nestedPrint->_flag);
    const auto* nestedGoto = instructionAt<State::GotoStateInstruction> (check->_instructions, 1);
    ASSERT_NE (nestedGoto, nullptr);
    EXPECT_EQ (nestedGoto->_state, "Idle");

    // The PollingState inside the Check belongs to the state's own table.
    EXPECT_EQ (onlyState (*updater, "S")._pollingStates,
               (std::map<MP::Result, juce::String> { { MP::panelErased, "Done" } }));

    const auto* falseCheck = instructionAt<State::CheckInstruction> (list, 3);
    ASSERT_NE (falseCheck, nullptr);
    // "True" is not the exact word "true" and therefore reads as false, the same rule as for
    // consoleMode. A Check without children is still kept as an instruction.
    EXPECT_FALSE (falseCheck->_value);
    EXPECT_TRUE (falseCheck->_instructions.empty());

    const auto* quitButton = instructionAt<State::ButtonInstruction> (list, 4);
    ASSERT_NE (quitButton, nullptr);
    // An empty target is accepted for a button and kept as an empty string, although no state has
    // that name.
    EXPECT_EQ (quitButton->_gotoState, "");

    const auto* gotoDone = instructionAt<State::GotoStateInstruction> (list, 5);
    ASSERT_NE (gotoDone, nullptr);
    EXPECT_EQ (gotoDone->_state, "Done");
}

TEST (Parser, SendSysExAndWaitValuesAreNormalised)
{
    struct Case { const char* attributes; int packetSize; float waitTime; };

    // A packet size counts only from 32 to 256. Anything else, whether 31, 300, negative or no
    // number, becomes 256 and is not clamped to the nearer limit. A wait time must be a finite
    // number above zero, otherwise it becomes 0.5; "nan" and "inf" need their own rows because a
    // plain comparison with zero does not catch both.
    const Case sends[] = {
        { "",                   256, 0.5f },
        { R"(packetSize="0")",   256, 0.5f },
        { R"(packetSize="31")",  256, 0.5f },
        { R"(packetSize="32")",  32,  0.5f },
        { R"(packetSize="256")", 256, 0.5f },
        { R"(packetSize="300")", 256, 0.5f },
        { R"(packetSize="-40")", 256, 0.5f },
        { R"(packetSize="x")",   256, 0.5f },
        { R"(waitTime="0")",     256, 0.5f },
        { R"(waitTime="-1")",    256, 0.5f },
        { R"(waitTime="abc")",   256, 0.5f },
        { R"(waitTime="nan")",   256, 0.5f },
        { R"(waitTime="inf")",   256, 0.5f },
        { R"(waitTime="5e0000099999999999")", 256, 0.5f },   // an exponent longer than an int
        { R"(waitTime="0.25")",  256, 0.25f },
        { R"(packetSize="64" waitTime="2")", 64, 2.0f },
    };

    for (const auto& c : sends)
    {
        SCOPED_TRACE (c.attributes);
        // The second literal uses the delimiter x because its content holds a closing bracket
        // followed by a quote, which would end an ordinary raw string in the middle of the
        // attribute.
        const auto updater = parse (withStates (juce::String (R"(<State name="Idle" pollingMode="none">)")
                                                + R"x(<SendSysEx messageKind="orvane44-fw2-$(version)" endPollingMode="MIDI ports" )x"
                                                + c.attributes + "/></State>"));
        const auto* send = instructionAt<State::SendSysExInstruction> (onlyState (*updater)._instructions, 0);
        ASSERT_NE (send, nullptr);
        // The placeholder is still unexpanded after parsing. The end polling mode below likewise
        // keeps its capitals.
        EXPECT_EQ (send->_messageKind, "orvane44-fw2-$(version)");
        EXPECT_EQ (send->_endPollingMode, "MIDI ports");
        EXPECT_EQ (send->_packetSize, c.packetSize);
        EXPECT_FLOAT_EQ (send->_waitTimeMs, c.waitTime);
    }

    // Wait falls back to 0 where SendSysEx falls back to 0.5. A row of exponent zeros is harmless,
    // so "3e+00000" is 3. An exponent too large for an int must neither wrap round nor give
    // infinity: the huge positive one falls back to 0 and the huge negative one ends at 0 too.
    const std::pair<const char*, float> waits[] = {
        { "", 0.0f }, { R"(time="-2")", 0.0f }, { R"(time="abc")", 0.0f }, { R"(time="nan")", 0.0f },
        { R"(time="1.5")", 1.5f }, { R"(time="3")", 3.0f }, { R"(time="3e+00000")", 3.0f },
        { R"(time="1e2000000000000")", 0.0f }, { R"(time="1e-2000000000000")", 0.0f },
    };

    for (const auto& [attributes, seconds] : waits)
    {
        SCOPED_TRACE (attributes);
        const auto updater = parse (withStates (juce::String (R"(<State name="Idle" pollingMode="none"><Wait )")
                                                + attributes + "/></State>"));
        const auto* wait = instructionAt<State::WaitInstruction> (onlyState (*updater)._instructions, 0);
        ASSERT_NE (wait, nullptr);
        EXPECT_FLOAT_EQ (wait->_timeSeconds, seconds);
    }
}

TEST (Parser, TextFieldJoinsAttributeAndContent)
{
    // Longer than the 1024 characters taken from an element's content, so the last 76 are cut off.
    // The attribute text is not counted in that limit: the case below expects "A" plus 1024
    // characters, 1025 in all.
    const juce::String longContent = juce::String::repeatedString ("0123456789", 110);   // 1100 characters

    struct Case { juce::String element; juce::String text; bool visible; };

    // The attribute comes first and the content is appended without a separator. Tags inside the
    // content vanish but their text stays, blanks and line breaks are kept, and a CR LF pair
    // becomes one LF. Only the exact word "false" hides the field, so "False" leaves it visible.
    const Case cases[] = {
        { R"x(<TextField name="t" text="Version ?(version)"/>)x", "Version ?(version)", true },
        { R"(<TextField name="t" text="First. " visible="false">Then &amp; more.</TextField>)", "First. Then & more.", false },
        { "<TextField name=\"t\" visible=\"False\">\n  Line one\r\n  <b>bold</b> end\n</TextField>",
          "\n  Line one\n  bold end\n", true },
        { "<TextField name=\"t\" text=\"A\">" + longContent + "</TextField>", "A" + longContent.substring (0, 1024), true },
        { R"(<TextField name="t" text="&#65;&#x42;&lt;&gt;&quot;&apos;"/>)", "AB<>\"'", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.element);
        const auto updater = parse (withStates (R"(<State name="Idle" pollingMode="none">)" + c.element + "</State>"));
        const auto* field = instructionAt<State::TextFieldInstruction> (onlyState (*updater)._instructions, 0);
        ASSERT_NE (field, nullptr);
        EXPECT_EQ (field->_name, "t");
        EXPECT_EQ (field->_text, c.text);
        EXPECT_EQ (field->_visible, c.visible);
    }
}

//==============================================================================
TEST (Parser, TextsThatAreNoUsableDocumentEndInTheRootMessage)
{
    // An accepted document, so that cases built on it can fail only through what is added around
    // it.
    const auto valid = withStates (twoStates);
    const auto nested = [] (int depth)
    {
        // The tags are balanced, so depth is the only thing wrong with the result. At 100000
        // levels a reader that recursed without a limit could exhaust the stack, where a message
        // is expected.
        return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth);
    };

    struct Case { const char* what; juce::String text; };

    // All of these must give one and the same message, however far the reader got. The numeric
    // references cover zero, a surrogate and the first value above the Unicode maximum 0x10FFFF.
    // The entity expansion is small, 64 characters for each use of b, and is refused all the same.
    // The last case adds only a DOCTYPE to an accepted document, so the declaration alone is
    // enough for refusal.
    const Case cases[] = {
        { "binary", juce::String (juce::CharPointer_UTF8 ("\x01\x02\xc3\xbf\x7f<\x05>\xef\xbf\xbd")) },
        { "a lone bracket", "<" },
        { "unclosed root", "<FirmwareUpdaters>" },
        { "unclosed element", "<FirmwareUpdaters><FirmwareUpdater>" },
        { "unterminated comment", "<FirmwareUpdaters><!-- </FirmwareUpdaters>" },
        { "unterminated CDATA", "<FirmwareUpdaters><![CDATA[ </FirmwareUpdaters>" },
        { "unmatched quote", "<FirmwareUpdaters a=\"x></FirmwareUpdaters>" },
        { "unquoted attribute", "<FirmwareUpdaters a=x></FirmwareUpdaters>" },
        { "close tag without end", "<FirmwareUpdaters></FirmwareUpdaters" },
        { "tag name no XML name", "<FirmwareUpdaters><1State/></FirmwareUpdaters>" },
        { "attribute name no XML name", "<FirmwareUpdaters -a=\"x\"></FirmwareUpdaters>" },
        { "deeply nested", document (nested (100000)) },
        { "nested just too deep", document (nested (DefinitionsText::maxDepth)) },
        { "processing instruction before text", "<FirmwareUpdaters><?pi?>text</FirmwareUpdaters>" },
        { "processing instruction behind blanks", "<FirmwareUpdaters> <?pi?>text</FirmwareUpdaters>" },
        { "unknown entity", "<FirmwareUpdaters>&unknown;</FirmwareUpdaters>" },
        { "unknown entity in an attribute", "<FirmwareUpdaters a=\"&unknown;\"></FirmwareUpdaters>" },
        { "character reference to nothing", "<FirmwareUpdaters>&#0;</FirmwareUpdaters>" },
        { "character reference too large", "<FirmwareUpdaters>&#x110000;</FirmwareUpdaters>" },
        { "character reference to a surrogate", "<FirmwareUpdaters>&#xD800;</FirmwareUpdaters>" },
        { "character reference without digits", "<FirmwareUpdaters>&#;</FirmwareUpdaters>" },
        { "entity without end", "<FirmwareUpdaters>&amp</FirmwareUpdaters>" },
        { "internal entity",
          "<!DOCTYPE FirmwareUpdaters [<!ENTITY e \"<FirmwareUpdater/>\">]><FirmwareUpdaters>&e;</FirmwareUpdaters>" },
        { "self-referencing entity",
          "<!DOCTYPE FirmwareUpdaters [<!ENTITY a \"&xa;\">]><FirmwareUpdaters>&a;</FirmwareUpdaters>" },
        { "entity expansion",
          "<!DOCTYPE FirmwareUpdaters [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
          "<FirmwareUpdaters>&b;&b;&b;&b;&b;&b;&b;&b;&b;</FirmwareUpdaters>" },
        { "DOCTYPE around a valid document", "<!DOCTYPE FirmwareUpdaters>" + valid },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (errorOf (c.text), rootMessage);
    }

    // Nesting up to the limit, comments, CDATA, processing instructions and what follows
    // the root element do not stand in the way.
    const auto within = withStates (R"(<State name="Idle" pollingMode="none"><TextField name="t">)"
                                    + nested (DefinitionsText::maxDepth - 4)
                                    + "<![CDATA[<&>]]></TextField></State>" + twoStates.fromFirstOccurrenceOf ("/>", false, false));
    // Four elements enclose the nested ones: the root, the machine, the State and the TextField.
    // With maxDepth - 4 inside them the deepest lies exactly at the limit. The custom Idle stands
    // in for the first state of twoStates, whose text is used only from behind its first "/>".
    EXPECT_EQ (errorOf (within), "accepted");
    // The unknown entity and the open bracket would be errors within the root element. Reading
    // stops at its closing tag, so they are never looked at.
    EXPECT_EQ (errorOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- head -->" + valid + "<!-- tail --> &trailing; <"),
               "accepted");
}

TEST (Parser, FilesThatCannotBeReadEndInTheRootMessage)
{
    // Declared first and so destroyed last, when the streams opened below are closed and the
    // folder can be removed.
    ScratchFolder scratch;
    const auto valid = withStates (twoStates);

    const auto good = scratch.file ("StateMachines.xml");
    ASSERT_TRUE (good.replaceWithText (valid));
    // The control case: the same text from an ordinary file is accepted, so the refusals below
    // come from what was done to each file.
    EXPECT_EQ (errorOf (good), "accepted");

    const auto empty = scratch.file ("empty.xml");
    ASSERT_TRUE (empty.create());

    const auto folder = scratch.file ("folder.xml");
    ASSERT_TRUE (folder.createDirectory());

    // A NUL byte inside a comment, and a byte that is no UTF-8 inside a state name.
    const auto withNul = scratch.file ("with-nul-byte.xml");
    auto nulBytes = utf8 ("<!-- x -->" + valid);
    // Byte 6 is the blank behind the x, still within the comment, so the document around it
    // remains well formed. The NUL alone must cause the refusal, even where its content would be
    // ignored.
    static_cast<char*> (nulBytes.getData())[6] = 0;
    ASSERT_TRUE (writeBytes (withNul, nulBytes));

    const auto notUtf8 = scratch.file ("latin1.xml");
    auto latin1Bytes = utf8 (valid);
    // Replaces the second letter of the first "Idle" with 0xff, a byte that never occurs in UTF-8.
    // The position is counted in characters, so it fits the bytes only while the text before it is
    // plain ASCII.
    static_cast<char*> (latin1Bytes.getData())[latin1Bytes.toString().indexOf ("Idle") + 1] = (char) 0xff;
    ASSERT_TRUE (writeBytes (notUtf8, latin1Bytes));

    // A valid document padded past the size limit: too large to be read at all.
    const auto huge = scratch.file ("huge.xml");
    {
        // The block closes the stream and so flushes the file before it is read in the loop below.
        juce::FileOutputStream out (huge);
        out << valid;
        const juce::String pad (juce::String::repeatedString (" ", 65536));
        // Blanks behind the root are allowed, so the padding leaves only the size to object to.
        // The loop runs until the position is beyond the limit, because a file of exactly
        // maxFileSize is still accepted.
        while (out.getPosition() <= DefinitionsText::maxFileSize)
            out << pad;
    }

    // A pipe that nobody writes to would block whoever opens it.
    const auto pipe = scratch.file ("pipe.xml");
   #if JUCE_LINUX || JUCE_MAC
    // On other platforms no pipe is made and the name stays unused, so that entry merely repeats
    // the missing file. Where it exists, the reader has to reject it before opening it, or the
    // test hangs instead of failing.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
   #endif

    const juce::File cases[] = { scratch.file ("missing.xml"), empty, folder, withNul, notUtf8, huge, pipe };

    for (const auto& file : cases)
    {
        SCOPED_TRACE (file.getFileName());
        EXPECT_EQ (errorOf (file), rootMessage);
    }
}

TEST (Parser, FileEncodingsAreRead)
{
    ScratchFolder scratch;
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows; unsplit, "\x9fe" would be read as one value too large for a byte.
    const juce::String greeting (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f" "e"));
    const auto valid = withStates (R"(<State name="Idle" pollingMode="none"><TextField name="t" text=")" + greeting
                                   + R"("/></State>)" + twoStates.fromFirstOccurrenceOf ("/>", false, false));

    const auto utf8Bom = scratch.file ("bom.xml");
    // The length is given, so just the three bytes of the UTF-8 byte order mark are stored,
    // without the literal's terminating zero.
    juce::MemoryBlock bomBytes ("\xef\xbb\xbf", 3);
    bomBytes.append (valid.toRawUTF8(), valid.getNumBytesAsUTF8());
    ASSERT_TRUE (writeBytes (utf8Bom, bomBytes));

    const auto utf16 = scratch.file ("utf16.xml");
    // The two flags ask for UTF-16 and for a byte order mark, by which the reader can tell the
    // encoding.
    ASSERT_TRUE (utf16.replaceWithText (valid, true, true));

    const auto atLimit = scratch.file ("limit.xml");
    {
        juce::FileOutputStream out (atLimit);
        out << valid;
        // The padding is worked out from the stream's position in bytes, not from the string's
        // length, since the greeting's non-ASCII letters take two bytes each. The file must end
        // exactly at the limit.
        out << juce::String::repeatedString (" ", (int) (DefinitionsText::maxFileSize - out.getPosition()));
    }
    // The limit is inclusive. This confirms that the file really sits on the boundary before its
    // acceptance is taken as proof.
    ASSERT_EQ (atLimit.getSize(), DefinitionsText::maxFileSize);

    for (const auto& file : { utf8Bom, utf16, atLimit })
    {
        SCOPED_TRACE (file.getFileName());
        juce::StringArray noFolders;
        FirmwareUpdater updater (file, device, false, test_support::idleCollaborators(), noFolders);
        const auto* field = instructionAt<State::TextFieldInstruction> (onlyState (updater)._instructions, 0);
        ASSERT_NE (field, nullptr);
        // Acceptance alone would not show that the encoding was understood. Comparing the
        // non-ASCII greeting does, and it also shows that the byte order mark did not disturb the
        // text.
        EXPECT_EQ (field->_text, greeting);
    }
}

TEST (Parser, NoFileNamedByTheDocumentIsRead)
{
    // An external DTD and an external entity that would each supply a valid machine.
    ScratchFolder scratch;
    // Holds a machine without a root element, just what would have to appear in place of the
    // entity m. If any route below were followed, the document would become valid and errorOf
    // would return "accepted".
    const auto machineFile = scratch.file ("machine.xml");
    ASSERT_TRUE (machineFile.replaceWithText (machine (machineAttributes, twoStates)));
    const auto dtd = scratch.file ("defs.dtd");
    ASSERT_TRUE (dtd.replaceWithText ("<!ENTITY m SYSTEM \"" + machineFile.getFullPathName() + "\">"));

    // Three routes to that machine: an external DTD that declares m, a parameter entity that pulls
    // the same DTD into the internal subset, and m declared directly with a relative file name.
    const juce::String texts[] = {
        "<!DOCTYPE FirmwareUpdaters SYSTEM \"" + dtd.getFullPathName() + "\"><FirmwareUpdaters>&m;</FirmwareUpdaters>",
        "<!DOCTYPE FirmwareUpdaters [<!ENTITY % p SYSTEM \"" + dtd.getFullPathName() + "\"> %p;]><FirmwareUpdaters>&m;</FirmwareUpdaters>",
        "<!DOCTYPE FirmwareUpdaters [<!ENTITY m SYSTEM \"machine.xml\">]><FirmwareUpdaters>&m;</FirmwareUpdaters>",
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        // Written beside machine.xml, so the relative name in the third text would resolve if it
        // were followed. Each text is then tried both as a file, which has a folder to resolve
        // against, and as a plain string, which has none.
        const auto file = scratch.file ("StateMachines.xml");
        ASSERT_TRUE (file.replaceWithText (text));
        EXPECT_EQ (errorOf (file), rootMessage);
        EXPECT_EQ (errorOf (text), rootMessage);
    }
}
