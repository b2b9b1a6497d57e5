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
        const char* sequencer = nullptr; // the device every MIDI port goes through, where there is one
    };

    // Linux reaches every port through its sequencer, which says why it is out of reach;
    // macOS shares ports between programs.
    inline constexpr Rules windowsRules { "Windows", true, true };
    inline constexpr Rules linuxRules   { "Linux", false, false, "/dev/snd/seq" };
    inline constexpr Rules macRules     { "macOS", false, false };

    /** This build's rules. Any thread. */
    constexpr const Rules& platformRules()   { return thisPlatformsTable (windowsRules, macRules, linuxRules); }

    /** What the system offers: how many ports it lists, and those of them that would not open. */
    struct Survey
    {
        int inputs = 0, outputs = 0;
        juce::StringArray unopened;   // held elsewhere (or refused for a reason not told), by name, each once, inputs first
        juce::StringArray vanished;   // left the lists (their devices gone) as the survey opened them, by name
        int inputsVanished = 0;       // of the inputs listed
    };

    /** Lists the ports and, where the rules make ports exclusive, opens and closes each one
        to find those that another program holds. A port that will not open because its device
        has gone (it left the lists, or the system says so) is no port in use: it counts as
        vanished.

        @param ports  the ports to survey (MidiPorts::getCurrent() in the program)
        @param rules  the platform's rules (platformRules() in the program)
        @returns the counts and the ports that would not open.

        Message thread (ports open there).
    */
    Survey survey (MidiPorts& ports, const Rules& rules);

    enum class Problem { none, noInputs, portsInUse };

    /** The problem a survey shows under these rules: portsInUse where ports are exclusive and
        some would not open; else noInputs where the rules report missing inputs and none is
        listed but vanished ones; else none. Any thread. */
    Problem diagnose (const Survey& survey, const Rules& rules);

    struct Notice
    {
        juce::String title, message;   // both empty for no problem
    };

    /** Why this user cannot open the system's MIDI sequencer, and what to do about it.

        @param sequencer  the sequencer's device (Rules::sequencer)
        @returns          the paragraphs of the reason, or the empty text when it opens; always
                          empty on a system without such a device (native/MidiAccess_<platform>.cpp)

        Any thread.
    */
    juce::String describeSequencerProblem (const juce::File& sequencer);

    /** Hands the MIDI system's own diagnostics to kvu_log instead of the process's stderr:
        alsa-lib writes a line there for every failed open of a missing sequencer, which a
        program looks for again and again while it waits, and the user hears of a missing
        sequencer through the "No MIDI Access" notice. Nothing to do on other systems.

        Both programs call it once, at their start, before the first MIDI call: kvu's stderr
        carries only its own messages (allToLog); the window, started from a terminal, shows
        the system's first message there too (firstOnStderrToo), and the rest go to the log.
        Any thread.
    */
    enum class SystemMessages { allToLog, firstOnStderrToo };
    void routeSystemMessagesToLog (SystemMessages first = SystemMessages::allToLog);

    /** The notice for the system's MIDI as this process meets it now, the same for the window
        and kvu: where the rules name a sequencer, "No MIDI Access" with its problem; otherwise
        the problem a survey of the current ports shows (survey(), diagnose(), describe()).

        @param rules  the platform's rules (platformRules() in the programs)
        @returns      the notice, both texts empty when nothing stands between the updater and
                      the ports

        Message thread (ports open there).
    */
    Notice check (const Rules& rules);

    /** The notice that tells the user of this problem, naming the ports of the survey that
        would not open and the system by its rules; both texts empty for Problem::none. Any thread. */
    Notice describe (Problem problem, const Survey& survey, const Rules& rules);
}
