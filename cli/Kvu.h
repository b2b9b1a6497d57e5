#pragma once

#include "Arguments.h"
#include "engine/FirmwareUpdater.h"
#include "midi/MidiAccess.h"

/** What the commands of kvu share. */
namespace Kvu
{
    /** The device this build updates, as the window's build configures it. */
    extern const juce::String deviceName;

    juce::String versionText();

    /** "kvu: message" on stderr; returns status. */
    int fail (const juce::String& message, int status);

    /** One JSON document on stdout. */
    void printJson (const juce::var& document);

    /** A port given as its name or as its number in the list (from 1, as the selector
        numbers them); "Auto" stays. Empty when there is no such port. */
    juce::String portName (const juce::String& nameOrNumber, const juce::StringArray& names);

    /** Pins the ports that --input and --output name, through the updater as the window's
        selectors do; false (with the message printed) when one of them does not exist. */
    bool choosePorts (const Arguments& args, FirmwareUpdater& updater);

    /** The window's notice when the system's MIDI is out of reach (MidiAccess::check), or
        both texts empty; nothing is looked at with --simulate, whose ports are the program's own. */
    MidiAccess::Notice checkMidiAccess (const Arguments& args);

    /** Prints a notice of checkMidiAccess() on stderr, "kvu: " and its title before its
        paragraphs; nothing for an empty one. */
    void printNotice (const MidiAccess::Notice& notice);

    /** A notice as a JSON object of its title and message, for --json; void when it is empty. */
    juce::var noticeJson (const MidiAccess::Notice& notice);

    /** Captions (translated ones, "Device:") each padded with blanks to one column past the
        widest, so that the values printed after them line up on a terminal, where a Chinese,
        Japanese or Korean character takes two columns. */
    juce::StringArray lineUp (const juce::StringArray& captions);

    //==============================================================================
    // The commands; each returns an exit status.
    int ports (const Arguments&);
    int identify (const Arguments&);
    int checkPackage (const Arguments&);
    int checkDefinitions (const Arguments&);
    int update (const Arguments&);
    int report (const Arguments&);
}
