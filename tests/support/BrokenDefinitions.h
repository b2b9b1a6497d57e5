/*
 * Builds small XML documents as strings and pairs them with the alert text that the program must
 * show for them. The builders nest: machine puts attributes and states into one element, and
 * document puts any number of those under the root. withStates and withAttribute start from the
 * same configured machine and vary one part of it, so that the expected message can be traced to
 * that part. brokenDocuments gathers the results into a list that a test can loop over, and does
 * no parsing itself.
 */
#pragma once

// Definitions documents that the program refuses, each with the exact message of its
// "Bad XML Document" alert: shared by the parser's tests and the terminal program's.
#include <juce_core/juce_core.h>
#include <gtest/gtest.h>
#include <vector>

namespace BrokenDefinitions
{
    // The attributes and messages below spell this name out instead of using the constant, so a
    // change here has to be repeated there.
    inline const juce::String device = "Orvane 44 CV";
    // Starts with a line break of its own. As the problem lines also end in one, a blank line
    // separates them from this sentence. It must stay above rootMessage and allMissing, which are
    // built from it during static initialisation.
    inline const juce::String quit = "\nThe app will quit.";

    // The two literals join into one text, and the space at the end of the first keeps two
    // attributes apart. withAttribute relies on the exact form name="value", with no spaces around
    // the equals sign.
    inline const juce::String machineAttributes =
        R"(deviceName="Orvane 44 CV" communicationMode="MIDI" MIDIDeviceID="000C" )"
        R"(fileNamePattern="orvane44-*.mfw" initialState="Idle" timeout="45" timeoutState="Idle")";

    // Idle has to be here because machineAttributes names it as both initialState and
    // timeoutState. The duplicated state case also counts on it, adding a second Idle behind this
    // one.
    inline const juce::String twoStates =
        R"(<State name="Idle" pollingMode="midi device inquiry"/><State name="Done" pollingMode="none"/>)";

    // The body goes in as it is, without escaping. It may hold no machine, one or several; an
    // empty body leaves just the root element, which the last case uses.
    inline juce::String document (const juce::String& body)
    {
        return "<FirmwareUpdaters>" + body + "</FirmwareUpdaters>";
    }

    inline juce::String machine (const juce::String& attributes, const juce::String& states)
    {
        return "<FirmwareUpdater " + attributes + ">" + states + "</FirmwareUpdater>";
    }

    /** The configured machine with the given states. */
    inline juce::String withStates (const juce::String& states)
    {
        // The states should include an Idle unless its absence is what the case is about: with the
        // lower case state tag, the expected message is that initialState 'Idle' does not exist.
        return document (machine (machineAttributes, states));
    }

    /** The configured machine with one attribute replaced (or removed, given an empty text). */
    inline juce::String withAttribute (const juce::String& name, const juce::String& replacement)
    {
        auto attributes = machineAttributes;
        // The equals sign and quote belong to the search text so that timeout does not match
        // timeoutState.
        const auto start = attributes.indexOf (name + "=\"");
        // An EXPECT and not an ASSERT, since gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns a string. The code therefore runs on after a
        // failure.
        EXPECT_GE (start, 0) << "no attribute " << name;
        // The search for the closing quote begins at the first character of the value. For
        // MIDIDeviceID="000C" the value begins 14 after start, the quote is found at 18, and end
        // is 19, just past it.
        const auto end = attributes.indexOf (start + name.length() + 2, "\"") + 1;
        // The replacement stands for the whole attribute, name and quotes included, not just its
        // value. An empty one leaves two spaces in a row or one at the end, which XML allows
        // inside a tag.
        attributes = attributes.replaceSection (start, end - start, replacement);
        return document (machine (attributes, twoStates));
    }

    // Shared by text that does not parse, empty text and a wrong root element: in each of them
    // there is no root of the required name. The comparison is case sensitive, as the
    // firmwareUpdaters case shows.
    inline const juce::String rootMessage = "<FirmwareUpdaters> must be the root element.\n" + quit;

    /** A configured machine with nothing but its device name: one line per problem, in order. */
    inline const juce::String allMissing = "communicationMode argument is missing or empty.\n"
                                           "MIDIDeviceID argument is missing or empty.\n"
                                           "fileNamePattern argument is missing or empty.\n"
                                           "initinalState argument is missing or empty.\n"
                                           "MIDIDeviceID must have a size of 4 hexadecimal numbers.\n"
                                           "timeout argument is missing or empty.\n"
                                           "timeoutState argument is missing or empty.\n" + quit;

    // One refused document: what is a short label to tell the cases apart, text is the input, and
    // message is the whole alert text, closing sentence included.
    struct Case
    {
        const char* what;
        juce::String text;
        juce::String message;
    };

    /** Documents the configured device's program ("Orvane 44 CV", consoleMode false) refuses. */
    inline std::vector<Case> brokenDocuments()
    {
        // A message has one line per problem, in reporting order. MIDIDeviceID shows how checks
        // combine: "0000C" fails on length alone, "000b" on its lower case letter alone, and "0x1"
        // on both, having three characters and an x. Some problems hide others: the state without
        // name document also lacks the Idle that initialState asks for, yet only the missing name
        // is expected. A machine for another device counts too, as one without deviceName gets the
        // document refused although the configured machine beside it is complete.
        return {
            { "not XML", "this is not XML", rootMessage },
            { "empty", "", rootMessage },
            { "wrong root", machine (machineAttributes, twoStates), rootMessage },
            { "root tag in other case", "<firmwareUpdaters>" + machine (machineAttributes, twoStates) + "</firmwareUpdaters>", rootMessage },

            { "other machine without deviceName",
              document (machine (machineAttributes, twoStates) + machine ("communicationMode=\"MIDI\"", "")),
              "deviceName argument is missing or empty.\n" + quit },

            { "communicationMode", withAttribute ("communicationMode", ""), "communicationMode argument is missing or empty.\n" + quit },
            { "empty MIDIDeviceID", withAttribute ("MIDIDeviceID", "MIDIDeviceID=\"\""),
              "MIDIDeviceID argument is missing or empty.\nMIDIDeviceID must have a size of 4 hexadecimal numbers.\n" + quit },
            { "MIDIDeviceID lower case", withAttribute ("MIDIDeviceID", "MIDIDeviceID=\"000b\""),
              "MIDIDeviceID must only contain hexadecimal numbers.\n" + quit },
            { "MIDIDeviceID too long", withAttribute ("MIDIDeviceID", "MIDIDeviceID=\"0000C\""),
              "MIDIDeviceID must have a size of 4 hexadecimal numbers.\n" + quit },
            { "MIDIDeviceID short and not hex", withAttribute ("MIDIDeviceID", "MIDIDeviceID=\"0x1\""),
              "MIDIDeviceID must have a size of 4 hexadecimal numbers.\nMIDIDeviceID must only contain hexadecimal numbers.\n" + quit },
            { "fileNamePattern", withAttribute ("fileNamePattern", ""), "fileNamePattern argument is missing or empty.\n" + quit },
            { "initialState", withAttribute ("initialState", "initialState=\"\""), "initinalState argument is missing or empty.\n" + quit },
            { "timeout absent", withAttribute ("timeout", ""), "timeout argument is missing or empty.\n" + quit },
            { "timeout -1", withAttribute ("timeout", "timeout=\"-1\""), "timeout argument is missing or empty.\n" + quit },
            { "timeoutState", withAttribute ("timeoutState", ""), "timeoutState argument is missing or empty.\n" + quit },

            { "several missing, one line each in order",
              document (machine ("deviceName=\"Orvane 44 CV\"", twoStates)),
              allMissing },

            { "two machines for the device",
              document (machine (machineAttributes, twoStates) + machine (machineAttributes, twoStates)),
              "Multiple <FirmwareUpdater> elements for 'Orvane 44 CV' with consoleMode = false.\n" + quit },

            { "state without name", withStates (R"(<State pollingMode="none"/>)"), "Missing or empty State name.\n" + quit },
            { "state with empty name", withStates (R"(<State name="" pollingMode="none"/>)"), "Missing or empty State name.\n" + quit },
            { "state without pollingMode", withStates (R"(<State name="Idle"/>)"),
              "State 'Idle' : pollingMode attribute is missing.\n" + quit },
            { "duplicated state", withStates (twoStates + R"(<State name="Idle" pollingMode="none"/>)"),
              "State 'Idle' is duplicated.\n" + quit },
            { "initialState names nothing", withAttribute ("initialState", "initialState=\"Nowhere\""),
              "initialState 'Nowhere' does not exist.\n" + quit },
            { "State tag in other case is no state", withStates (R"(<state name="Idle" pollingMode="none"/>)"),
              "initialState 'Idle' does not exist.\n" + quit },
            { "timeoutState names nothing", withAttribute ("timeoutState", "timeoutState=\"Nowhere\""),
              "timeoutState 'Nowhere' does not exist.\n" + quit },

            { "PollingState names nothing",
              withStates (R"(<State name="Idle" pollingMode="none"><PollingState value="Device detected" gotoState="Nowhere"/></State>)"),
              "State 'Idle' gotoState 'Nowhere' in PollingState 'Device detected' does not exist.\n" + quit },
            { "PollingState in a Check names nothing",
              withStates (R"(<State name="Idle" pollingMode="none"><Check name="versionNumber" value="true"><PollingState value="x" gotoState="Nowhere"/></Check></State>)"),
              "State 'Idle' gotoState 'Nowhere' in PollingState 'x' does not exist.\n" + quit },
            { "PollingState of a SendSysEx names nothing",
              withStates (R"(<State name="Idle" pollingMode="none"><SendSysEx messageKind="erase"><PollingState value="No device" gotoState="Nowhere"/></SendSysEx></State>)"),
              "State 'Idle' gotoState 'Nowhere' in PollingState 'No device'does not exist.\n" + quit },

            { "GotoState names nothing",
              withStates (twoStates + R"(<State name="Go" pollingMode="none"><GotoState state="Nowhere"/></State>)"),
              "State 'Go' : GotoState 'Nowhere' does not exist.\n" + quit },
            { "GotoState without state",
              withStates (R"(<State name="Idle" pollingMode="none"><Check name="versionNumber"><GotoState/></Check></State>)"),
              "State 'Idle' : GotoState '' does not exist.\n" + quit },
            { "Button gotoState names nothing",
              withStates (R"(<State name="Idle" pollingMode="none"><Button name="actionButton" text="Install" state="enabled" gotoState="Nowhere"/></State>)"),
              "State 'Idle' : Button 'actionButton' gotoState 'Nowhere' does not exist.\n" + quit },
            { "state's own timeoutState names nothing",
              withStates (R"(<State name="Idle" pollingMode="none" timeoutState="Nowhere"/>)"),
              "State 'Idle' : timeoutState 'Nowhere' does not exist.\n" + quit },
            { "state's own timeoutState empty",
              withStates (R"(<State name="Idle" pollingMode="none" timeoutState=""/>)"),
              "State 'Idle' : timeoutState '' does not exist.\n" + quit },

            { "no machine for the device",
              document (machine (machineAttributes.replace ("Orvane 44 CV", "Lumenta"), twoStates)),
              "No <FirmwareUpdater> element for 'Orvane 44 CV' with consoleMode = false.\n" + quit },
            { "no machine at all", document (""),
              "No <FirmwareUpdater> element for 'Orvane 44 CV' with consoleMode = false.\n" + quit },
        };
    }
}
