#pragma once

#include "MidiPorts.h"
#include "log/PlatformTable.h"

/**
    Why the system's MIDI leaves the updater without a way to its device, in words the user
    can act on: where the system lists no MIDI input, no device can answer; where the system
    opens ports for one program at a time (Windows), a port that another program holds
    (a music program, say) cannot be reached, and the window would only say "No device".

    Each platform's rules are data, compiled on every platform; the build picks its own.
*/
namespace MidiAccess
{
    struct Rules
    {
        const char* systemName;          // as the user knows the system, in the notices
        bool portsAreExclusive;          // a port that another program has open will not open
        bool reportsMissingInputs;       // an empty input list is worth a notice of its own
    };

    // Linux explains its sequencer by itself (AppPlatform); macOS shares ports between programs.
    inline constexpr Rules windowsRules { "Windows", true, true };
    inline constexpr Rules linuxRules   { "Linux", false, false };
    inline constexpr Rules macRules     { "macOS", false, false };

    /** This build's rules. */
    constexpr const Rules& platformRules()   { return thisPlatformsTable (windowsRules, macRules, linuxRules); }

    /** What the system offers: how many ports it lists, and those of them that would not open. */
    struct Survey
    {
        int inputs = 0, outputs = 0;
        juce::StringArray unopened;   // by name, each once, inputs first
    };

    /** Lists the ports and, where the rules make ports exclusive, opens and closes each one
        to find those that another program holds. Message thread (ports open there). */
    Survey survey (MidiPorts& ports, const Rules& rules);

    enum class Problem { none, noInputs, portsInUse };

    Problem diagnose (const Survey& survey, const Rules& rules);

    struct Notice
    {
        juce::String title, message;   // both empty for no problem
    };

    Notice describe (Problem problem, const Survey& survey, const Rules& rules);
}
