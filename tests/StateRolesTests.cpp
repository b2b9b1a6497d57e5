// The roles of the states that the window and kvu both go by (StateRoles): read from the
// definitions where they say them, so that renamed states keep them, and named by the one
// table where they cannot; and the built-in machines keep the roles the front ends had.
#include <gtest/gtest.h>
#include "support/IdleCollaborators.h"
#include "engine/StateRoles.h"
#include "BinaryData.h"
#include "support/BrokenDefinitions.h"
#include "support/TestPackages.h"
#include "midi/FirmwareVersion.h"

#include <juce_cryptography/juce_cryptography.h>

namespace state_roles_tests
{
    using Ending = StateRoles::Ending;

    // One row of an expected-roles table: a state's name and the roles that StateRoles::of must
    // give it. writesDevice has no column here, since the last test of the file checks it over
    // whole machines.
    struct RoleCase
    {
        // Looked up exactly as written, so letter case and a trailing space count. It may also
        // name no state of the machine.
        const char* state;
        bool choosesPorts;
        // endsUpdate() needs no column of its own, because expectRoles derives its expected value
        // from this one.
        Ending ending;
        bool asksForBootloader;
    };

    // Builds an updater from definitions given as text; the device name picks the machine in them.
    // The callers reach the machine through the updater, so they keep the updater alive for as
    // long as they use it.
    static std::unique_ptr<FirmwareUpdater> parseMachine (const juce::String& text, const juce::String& deviceName)
    {
        juce::StringArray noFolders;
        return std::make_unique<FirmwareUpdater> (text, deviceName, false, test_support::idleCollaborators(), noFolders);
    }

    // Asks for the roles anew for each row, by name alone. The checks are EXPECTs, so one wrong
    // row doesn't hide the rows after it. A name the machine lacks gives false, none, false as
    // well, so take care with the spelling in rows that expect just that.
    static void expectRoles (const FirmwareUpdater& updater, const std::vector<RoleCase>& cases)
    {
        for (const auto& c : cases)
        {
            // The checks below print only values such as true and false; the trace adds which
            // state they were about.
            SCOPED_TRACE (c.state);
            const auto roles = StateRoles::of (*updater.getStatesMachine(), c.state);
            EXPECT_EQ (roles.choosesPorts, c.choosesPorts);
            EXPECT_EQ (roles.ending, c.ending);
            // The flag must agree with the ending: true for verdict, cancelled and failed, false
            // for none.
            EXPECT_EQ (roles.endsUpdate(), c.ending != Ending::none);
            EXPECT_EQ (roles.asksForBootloader, c.asksForBootloader);
        }
    }

    // The definitions built into the program, decoded as UTF-8 over the resource's stated byte
    // count.
    static juce::String builtInDefinitions()
    {
        return juce::String::fromUTF8 (BinaryData::StateMachines_xml, BinaryData::StateMachines_xmlSize);
    }
}

using namespace state_roles_tests;

TEST (EngineStateRoles, TheBuiltInMachinesKeepTheRolesTheFrontEndsGaveTheirStates)
{
    // The window's selectors in the idle, verdict and error states; kvu's end in the verdict,
    // the cancelled send and the errors; its simulated hands where the gesture is asked for.
    const auto orvane = parseMachine (builtInDefinitions(), "Orvane 44 CV");
    // The roles are independent of each other: "Download complete" both chooses ports and ends the
    // update. A name's beginning isn't enough for the ports, as "Idle, panel update mode" shows.
    // The row with a trailing space separates the two rules: "Error, no device " still begins like
    // an error and so counts as failed, but it isn't the full name that chooses ports.
    expectRoles (*orvane, {
        { "Idle, no device",                  true,  Ending::none,      false },
        { "Idle, device detected",            true,  Ending::none,      true  },
        { "Idle, bootloader detected",        true,  Ending::none,      false },
        { "Idle, panel update mode",          false, Ending::none,      false },
        { "Waiting for erase",                false, Ending::none,      false },
        { "DSP download",                     false, Ending::none,      false },
        { "Waiting for reattach, DSP",        false, Ending::none,      false },
        { "Waiting for reattach, DSP check",  false, Ending::none,      false },   // its Checks go on
        { "Panel erase",                      false, Ending::none,      false },
        { "Panel download",                   false, Ending::none,      false },
        { "Waiting for reattach, panel",      false, Ending::none,      false },
        { "Update cancelled",                 false, Ending::cancelled, false },
        { "Download complete",                true,  Ending::verdict,   false },
        { "Error, no device",                 true,  Ending::failed,    false },
        { "Error, device detected",           true,  Ending::failed,    false },
        { "Error, bootloader detected",       true,  Ending::failed,    false },
        { "idle, no device",                  false, Ending::none,      false },   // names are exact
        { "Error, no device ",                false, Ending::failed,    false },
    });

    // The erase's Cancel goes back to the start: only a firmware send's button ends a cancel.
    const auto lumenta = parseMachine (builtInDefinitions(), "Lumenta");
    expectRoles (*lumenta, {
        { "Idle, no device",                  true,  Ending::none,      false },
        { "Firmware erase",                   false, Ending::none,      false },
        { "Waiting for new firmware",         false, Ending::none,      false },
        { "Update cancelled",                 false, Ending::cancelled, false },
        { "Download complete",                true,  Ending::verdict,   false },
    });
}

// "Stopped by the user" is a cancelled ending because the button of "Sending", which sends
// firmware, leads there. "Idle" isn't one, though the Cancel of "Erasing" leads to it, since that
// state sends an erase. "Checking" leaves by GotoState for either value of its check, so it is no
// verdict; the check in "All done" only shows a text and stays, so it is.
TEST (EngineStateRoles, RenamedStatesKeepTheRolesTheirDefinitionsSay)
{
    // The update's states under other names: the verdict, the cancelled send and a check that
    // goes on are told by their instructions, not by their names.
    const auto updater = parseMachine (BrokenDefinitions::withStates (R"xml(
        <State name="Idle" pollingMode="MIDI Device inquiry">
            <Button name="InstallCancel" text="Install" state="enabled" gotoState="Erasing"/>
        </State>
        <State name="Erasing" pollingMode="MIDI Device inquiry">
            <Button name="InstallCancel" text="Cancel" state="enabled" gotoState="Idle"/>
            <SendSysEx messageKind="erase"/>
        </State>
        <State name="Sending" pollingMode="MIDI ports">
            <Button name="InstallCancel" text="Cancel" state="enabled" gotoState="Stopped by the user"/>
            <SendSysEx messageKind="orvane44-fw2-$(version)" endPollingMode="MIDI Device inquiry" packetSize="256" waitTime="0">
                <PollingState value="Device detected" gotoState="Checking"/>
            </SendSysEx>
        </State>
        <State name="Stopped by the user" pollingMode="none">
            <Wait time="5.0"/>
            <GotoState state="Idle"/>
        </State>
        <State name="Checking" pollingMode="MIDI Device inquiry">
            <Check name="versionNumber" value="true"><GotoState state="All done"/></Check>
            <Check name="versionNumber" value="false"><GotoState state="Error, the version differs"/></Check>
        </State>
        <State name="All done" pollingMode="MIDI Device inquiry">
            <Check name="versionNumber" value="true"><TextField name="InstructionsField" text="Done."/></Check>
        </State>
        <State name="Error, the version differs" pollingMode="MIDI Device inquiry"/>
        <State name="Idle, no device" pollingMode="MIDI Device inquiry"/>
    )xml"), "Orvane 44 CV");

    // Plain "Idle" chooses no ports: its instructions don't say so and the table doesn't list that
    // name, while "Idle, no device" is listed. The last row shows that an unknown state gives
    // empty roles instead of failing.
    expectRoles (*updater, {
        { "Idle",                         false, Ending::none,      false },
        { "Erasing",                      false, Ending::none,      false },
        { "Sending",                      false, Ending::none,      false },
        { "Stopped by the user",          false, Ending::cancelled, false },
        { "Checking",                     false, Ending::none,      false },
        { "All done",                     true,  Ending::verdict,   false },
        { "Error, the version differs",   false, Ending::failed,    false },   // the table's prefix
        { "Idle, no device",              true,  Ending::none,      false },   // the table's name
        { "Not a state",                  false, Ending::none,      false },
    });
}

// The buttons of "Idle" are taken in order: "InstallCancel" leads first to "First", then to
// "Second", and the disabled one without a gotoState changes nothing, so "Second" stands. "Other"
// between them keeps its own target. A missing button and one without a target both give an empty
// string.
TEST (EngineStateRoles, AClickLeadsWhereTheLastButtonOfThatNameSays)
{
    const auto updater = parseMachine (BrokenDefinitions::withStates (R"xml(
        <State name="Idle" pollingMode="none">
            <Button name="InstallCancel" text="Install" state="enabled" gotoState="First"/>
            <Button name="Other" text="Other" state="enabled" gotoState="Elsewhere"/>
            <Button name="InstallCancel" text="Install" state="enabled" gotoState="Second"/>
            <Button name="InstallCancel" text="Install" state="disabled"/>
        </State>
        <State name="Done" pollingMode="none">
            <Button name="InstallCancel" text="Cancel" state="disabled"/>
        </State>
        <State name="First" pollingMode="none"/><State name="Second" pollingMode="none"/>
        <State name="Elsewhere" pollingMode="none"/>
    )xml"), "Orvane 44 CV");

    // A reference into what the updater holds, so the updater stays in a local until the loop is
    // done.
    const auto& machine = *updater->getStatesMachine();
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "Idle", "InstallCancel", "Second" },   // a button without a target leaves the last target
        { "Idle", "Other",         "Elsewhere" },
        { "Idle", "Missing",       "" },
        { "Done", "InstallCancel", "" },
    };

    // The state is dereferenced without a check, so each state named in the cases must be defined
    // in the text above.
    for (auto [state, button, target] : cases)
        EXPECT_EQ (machine.getState (state)->getButtonTarget (button), juce::String (target)) << state << " " << button;
}

TEST (EngineOfferedPackages, TheMembersOfAPackageOnOfferAreThoseTheUpdaterSends)
{
    // kvu's progress line counts the bytes of the members the engine reads: the same package,
    // whichever of those on offer is chosen.
    juce::StringArray noFolders;
    // Two packages are on offer, so the lookup has to go by version and can't pass by returning
    // the only one there is.
    FirmwareUpdater updater (builtInDefinitions(), "Orvane 44 CV", false, test_support::idleCollaborators(), noFolders,
                             { TestPackages::orvanePackage ("1.3.2"), TestPackages::orvanePackage ("1.4.0") });

    for (const auto* version : { "1.3.2", "1.4.0" })
    {
        SCOPED_TRACE (version);
        const auto expected = TestPackages::orvaneMembers (version);
        const auto package = updater.getAvailableFirmware (version);
        // An ASSERT, because the lines below dereference the package. It leaves the whole test, so
        // a missing 1.3.2 means 1.4.0 isn't tried.
        ASSERT_NE (package, nullptr);
        EXPECT_EQ (FirmwareVersion::toText (package->getVersion()), version);
        // Compares the pointers: asking again must give the same object, not an equal copy.
        EXPECT_EQ (package, updater.getAvailableFirmware (version)) << "one package, shared";
        // The sizes must match before the loop, which indexes the package's members by the
        // expected count. Members are compared by position, so their order matters too.
        ASSERT_EQ (package->getMembers().size(), expected.size());

        for (size_t i = 0; i < expected.size(); ++i)
        {
            const auto& member = package->getMembers()[i];
            EXPECT_EQ (member.name, expected[i].name);
            EXPECT_EQ (member.getSize(), (juce::int64) expected[i].data.getSize());
            EXPECT_TRUE (member.bytes == expected[i].data) << member.name;
            // The hash is worked out here from the expected bytes and compared as text, so the
            // member must hold it in the form toHexString gives, letter case included.
            EXPECT_EQ (member.sha256, juce::SHA256 (expected[i].data).toHexString()) << member.name;
        }
    }

    // 1.3.9 lies between the two versions on offer: the lookup gives null, not the nearest one.
    EXPECT_EQ (updater.getAvailableFirmware ("1.3.9"), nullptr);
}

// Each machine's states are all visited, so a state that wrongly counts as writing fails the test
// just as a missing one does.
TEST (EngineStateRoles, TheDeviceIsWrittenExactlyInTheStatesThatSendToIt)
{
    // Where the window asks before quitting: the firmware sends and the erases, built in or renamed.
    const auto writingStates = [] (const FirmwareUpdater& updater)
    {
        juce::StringArray names;

        for (const auto& [name, state] : updater.getStatesMachine()->_states)
            if (StateRoles::of (*updater.getStatesMachine(), name).writesDevice)
                names.add (name);

        // Sorted so that the expected text doesn't depend on the order in which the machine holds
        // its states.
        names.sort (false);
        return names.joinIntoString (" | ");
    };

    EXPECT_EQ (writingStates (*parseMachine (builtInDefinitions(), "Orvane 44 CV")), "DSP download | Panel download | Panel erase");
    EXPECT_EQ (writingStates (*parseMachine (builtInDefinitions(), "Lumenta")), "Firmware download | Firmware erase");

    // Either kind of SendSysEx, erase or firmware, makes a state a writing one. "Idle" only has a
    // button that leads to the erase, so it isn't one. No button or GotoState here leads to
    // "Sending", and it still counts: the role comes from the state's own instructions.
    const auto renamed = parseMachine (BrokenDefinitions::withStates (R"xml(
        <State name="Idle" pollingMode="MIDI Device inquiry">
            <Button name="InstallCancel" text="Install" state="enabled" gotoState="Erasing"/>
        </State>
        <State name="Erasing" pollingMode="MIDI Device inquiry"><SendSysEx messageKind="erase"/></State>
        <State name="Sending" pollingMode="MIDI ports"><SendSysEx messageKind="orvane44-fw2-$(version)"/></State>
        <State name="Idle, no device" pollingMode="MIDI Device inquiry"/>
    )xml"), "Orvane 44 CV");
    EXPECT_EQ (writingStates (*renamed), "Erasing | Sending");
    // Checked apart, because the loop in writingStates meets only names the machine has.
    EXPECT_FALSE (StateRoles::of (*renamed->getStatesMachine(), "Not a state").writesDevice);
}
