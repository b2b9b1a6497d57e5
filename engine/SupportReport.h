#pragma once

#include "UpdateTranscript.h"
#include "firmware/FirmwareCollection.h"
#include "midi/MIDIPortsSelector.h"
#include <optional>

/**
    The support report: one text file a user can send when something failed, the same from the
    window ("Save support report...") and from kvu (kvu report). It holds the program and its
    build, the system and its MIDI stack, the ports listed with the selector's last detection,
    the packages found with their verification, the last update's transcript and the log's tail.

    The report is in English, for whoever reads it at the maker's, and holds no personal data
    beyond what the user reads in it: every path under the home folder is shortened to "~", and
    nothing of the environment is read besides what the program itself uses.
*/
namespace SupportReport
{
    /** What a report is made of, as the program that makes it knows it. */
    struct Sources
    {
        juce::String program;                     // "Orvane 44 CV Firmware Updater", "kvu"
        juce::String deviceName;                  // the device the program updates
        bool simulated = false;                   // the ports lead to the simulated device
        juce::StringArray packageFolders;         // where the program looks for packages, in order
        FirmwareCollection::PackagesInMemory packagesInMemory;   // offered beside them (the demo package)
        juce::String selectedVersion;             // the version the updater has chosen, or empty
        MIDIPortsSelector::Detection lastDetection;   // what last answered the program's selector (none by default)
        std::optional<UpdateTranscript> transcript;   // the last update, or nothing
        std::vector<UpdateTranscript> earlier;        // the updates before it that are kept, oldest first
        juce::File logFile;                       // the log whose tail goes in (the transcript's when it names one)
    };

    /** Fills in the transcripts of a report: as the last update the one this process recorded,
        else the newest the store keeps (from an earlier run or another process); as the earlier
        ones the others the store keeps. Any thread. */
    void addTranscripts (Sources& sources, const UpdateRecorder* recorder, const TranscriptStore& store);

    /** Makes the report's text, home folder shortened.

        Message thread (or the main thread of a program without one): it lists the ports and
        reads the application's appended packages.
    */
    juce::String make (const Sources& sources);

    /** Writes a report into a file, replacing it atomically; false when that failed. Any thread. */
    bool write (const juce::String& report, const juce::File& file);

    /** Every occurrence of the home folder's path that stands for a folder (followed by a
        separator, the end or a character that no path name continues with) replaced by "~".

        @param text  any text
        @param home  the home folder's full path; one of a character or none shortens nothing
        @param ignoreCase  true where file names are compared without case (Windows, macOS)
    */
    juce::String shortenHome (const juce::String& text, const juce::String& home, bool ignoreCase);

    /** The name a saved report is offered under: the program's folder name, "-report-" and the local time. */
    juce::String suggestedFileName();
}
