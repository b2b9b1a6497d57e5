#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

class FirmwareUpdater;

/**
    What one update did, for a support report made later (in another process, after a
    restart): the states it went through with their times, and the bytes of each firmware
    member that went out. A few kilobytes: the lists are bounded (maxStates, maxSends).

    A value: any thread that owns it.
*/
struct UpdateTranscript
{
    struct StateEntry
    {
        juce::String name;
        juce::Time time;
    };

    struct Send
    {
        juce::String member;        // the package member's name
        juce::int64 bytesSent = 0;  // what the output took of it
        juce::int64 size = 0;       // the member's size (its last bytes the device model leaves unsent)
        juce::String output;        // the output port it went to
        juce::String note;          // why it stopped short, or nothing for a send that went through
    };

    enum class Outcome { underWay, succeeded, failed, cancelled, abandoned };

    juce::String device, version;   // the device and the version that was to be installed
    juce::String logFile;           // the log file in use during the update, or empty
    std::vector<StateEntry> states;
    std::vector<Send> sends;
    Outcome outcome = Outcome::underWay;

    static constexpr size_t maxStates = 200, maxSends = 32;

    /** The first state's time, or a default Time when there is none. */
    juce::Time getStartTime() const    { return states.empty() ? juce::Time() : states.front().time; }

    /** The outcome in words ("failed", "under way or interrupted", ...). */
    static juce::String describe (Outcome outcome);

    /** As an XML element, and back; fromXml gives nothing for an element of another kind or
        one without a state (every transcript written begins with one). */
    std::unique_ptr<juce::XmlElement> toXml() const;
    static std::optional<UpdateTranscript> fromXml (const juce::XmlElement& element);
};

//==============================================================================
/**
    Keeps the last few transcripts in a folder of the user's data folder, one file each, every
    write atomic (a temporary file renamed over the old one), so that a reader never meets half
    a transcript. The window and kvu keep theirs in the same folder.

    Any thread: each call works on the files alone. Two processes that write at once each
    replace whole files.
*/
class TranscriptStore
{
public:
    /** @param folder   where the transcripts go (created when the first is saved)
        @param maxKept  how many of the newest are kept; older ones are deleted on save */
    explicit TranscriptStore (juce::File folder, int maxKept = defaultKept);

    /** The program's folder for them: "transcripts" in its folder under the user's data folder. */
    static juce::File getDefaultFolder();

    static constexpr int defaultKept = 5;

    /** Writes the transcript in place of an earlier version of it (the file is named by its
        start time), then deletes the oldest beyond maxKept. False when it could not be written. */
    bool save (const UpdateTranscript& transcript) const;

    /** The newest transcript that can be read, or nothing. */
    std::optional<UpdateTranscript> loadLatest() const;

    /** Every transcript kept that can be read, oldest first. */
    std::vector<UpdateTranscript> loadAll() const;

    /** The transcript files, oldest first. */
    juce::Array<juce::File> getFiles() const;

    juce::File getFolder() const    { return folder; }

private:
    juce::File fileFor (const UpdateTranscript& transcript) const;

    juce::File folder;
    int maxKept;
};

//==============================================================================
/**
    Writes the transcript of each update the engine runs, as it goes: the engine hands it every
    state it enters and every member it sends (FirmwareUpdater::setRecorder), and it saves the
    transcript to its store after each, so that one cut short by a crash is kept as far as it went.

    An update begins where the engine leaves a state in which the user may choose (the idle and
    error states, StateRoles::choosesPorts) for one in which they may not, and takes the state it
    came from as its first; it ends in a state that ends an update (StateRoles::endsUpdate), or
    where the engine comes back to choosing without one (abandoned: the device did not come back).

    stateEntered and memberSent are called on the engine thread; getLast on any thread.
*/
class UpdateRecorder
{
public:
    /** @param store  where each transcript is kept; must outlive the recorder */
    explicit UpdateRecorder (const TranscriptStore& store);

    /** The engine has entered a state of the updater's machine. Engine thread. */
    void stateEntered (const FirmwareUpdater& updater, const juce::String& stateName);

    /** A firmware send of the update under way has ended (see UpdateTranscript::Send). Engine thread. */
    void memberSent (UpdateTranscript::Send send);

    /** The update under way, or the last one this recorder saw; nothing before the first. Any thread. */
    std::optional<UpdateTranscript> getLast() const;

private:
    void save();

    const TranscriptStore& store;
    juce::CriticalSection lock;   // guards the members below
    std::optional<UpdateTranscript> transcript;
    bool open = false;               // an update is under way
    UpdateTranscript::StateEntry lastState;   // the state entered last, in or out of an update

    JUCE_DECLARE_NON_COPYABLE (UpdateRecorder)
};
