/*
 * Records firmware updates as lists of states and sends, and keeps them as XML files that a later
 * run can read. UpdateRecorder appends what it is told to one open transcript under its lock and
 * has TranscriptStore write the whole of it again after a change; the store's loaders come back
 * through fromXml. The start time ties the parts together: it names the file, so repeated saves of
 * one update replace each other and sorted names give the order of age.
 */
#include "UpdateTranscript.h"
#include "FirmwareUpdater.h"
#include "StateRoles.h"
#include "firmware/ProgramFolders.h"
#include "log/Logging.h"
#include <utility>

namespace
{
    const juce::Identifier transcriptTag ("UpdateTranscript"), stateTag ("State"), sendTag ("Send");

    // Indexed by Outcome, so the order must match the enum. The words are also what the files
    // hold: after a change to one, older files with the former word would read back as under way.
    const char* const outcomeNames[] = { "under way", "succeeded", "failed", "cancelled", "abandoned" };

    juce::String timeText (juce::Time time)
    {
        // Milliseconds since 1970 do not fit the int that an XML attribute can take, so they are
        // stored as decimal text.
        return juce::String (time.toMilliseconds());
    }

    juce::Time timeFrom (const juce::XmlElement& element)
    {
        // A missing or unreadable time gives 0, the start of 1970, and no error.
        return juce::Time (element.getStringAttribute ("time").getLargeIntValue());
    }
}

//==============================================================================
juce::String UpdateTranscript::describe (Outcome outcome)
{
    switch (outcome)
    {
        // A stored transcript cannot tell the two cases apart: the outcome stays like this until
        // an ending is saved, and a program that stops before then leaves it so.
        case Outcome::underWay:   return "under way, or interrupted (the program ended during it)";
        case Outcome::succeeded:  return "succeeded (the device reports the version sent)";
        case Outcome::failed:     return "failed";
        case Outcome::cancelled:  return "cancelled";
        case Outcome::abandoned:  return "ended without a result (the device did not come back)";
    }

    return {};
}

std::unique_ptr<juce::XmlElement> UpdateTranscript::toXml() const
{
    auto xml = std::make_unique<juce::XmlElement> (transcriptTag);
    xml->setAttribute ("device", device);
    xml->setAttribute ("version", version);
    xml->setAttribute ("logFile", logFile);
    xml->setAttribute ("outcome", outcomeNames[(int) outcome]);

    for (const auto& state : states)
    {
        auto* element = xml->createNewChildElement (stateTag);
        element->setAttribute ("name", state.name);
        element->setAttribute ("time", timeText (state.time));
    }

    for (const auto& send : sends)
    {
        auto* element = xml->createNewChildElement (sendTag);
        element->setAttribute ("member", send.member);
        element->setAttribute ("bytesSent", juce::String (send.bytesSent));
        element->setAttribute ("size", juce::String (send.size));
        element->setAttribute ("output", send.output);
        element->setAttribute ("note", send.note);
    }

    return xml;
}

std::optional<UpdateTranscript> UpdateTranscript::fromXml (const juce::XmlElement& xml)
{
    if (! xml.hasTagName (transcriptTag.toString()))
        return {};

    UpdateTranscript transcript;
    transcript.device = xml.getStringAttribute ("device");
    transcript.version = xml.getStringAttribute ("version");
    transcript.logFile = xml.getStringAttribute ("logFile");

    // The position of the word is the enum value: "failed" is at 2, which is Outcome::failed. An
    // unknown or missing word leaves the default, underWay.
    for (int i = 0; i < juce::numElementsInArray (outcomeNames); ++i)
        if (xml.getStringAttribute ("outcome") == outcomeNames[i])
            transcript.outcome = (Outcome) i;

    // Read back within the same bounds it was written in: the file is the user's to change.
    for (auto* element : xml.getChildWithTagNameIterator (stateTag.toString()))
        if (transcript.states.size() < maxStates)
            transcript.states.push_back ({ element->getStringAttribute ("name"), timeFrom (*element) });

    // The values are matched to Send's fields by position, so a change in the order of the struct
    // must be made here too; the two counts could be swapped without a compiler error.
    for (auto* element : xml.getChildWithTagNameIterator (sendTag.toString()))
        if (transcript.sends.size() < maxSends)
            transcript.sends.push_back ({ element->getStringAttribute ("member"),
                                          element->getStringAttribute ("bytesSent").getLargeIntValue(),
                                          element->getStringAttribute ("size").getLargeIntValue(),
                                          element->getStringAttribute ("output"),
                                          element->getStringAttribute ("note") });

    // Every transcript written begins with a state: anything else is a file cut short or not ours.
    if (transcript.states.empty())
        return {};

    return transcript;
}

//==============================================================================
TranscriptStore::TranscriptStore (juce::File f, int kept)
    : folder (std::move (f)), maxKept (juce::jmax (1, kept))
{
}

juce::File TranscriptStore::getDefaultFolder()
{
    return ProgramFolders::getTranscriptFolder();
}

// The first state stays the same while an update goes on, so its later saves reach the same file.
juce::File TranscriptStore::fileFor (const UpdateTranscript& transcript) const
{
    // Named by the start to the millisecond: the names sort as the updates began.
    const auto start = transcript.getStartTime();
    // Without the padding, 10 ms would sort before 7 ms; "007" and "010" sort correctly.
    return folder.getChildFile ("update-" + start.formatted ("%Y%m%d-%H%M%S-")
                                + juce::String (start.getMilliseconds()).paddedLeft ('0', 3) + ".xml");
}

juce::Array<juce::File> TranscriptStore::getFiles() const
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "update-*.xml");
    // Both the deletion in save and the search for the newest rely on this order, which
    // findChildFiles does not promise.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFileName() < b.getFileName(); });
    return files;
}

bool TranscriptStore::save (const UpdateTranscript& transcript) const
{
    if (! folder.createDirectory().wasOk())
        return false;

    const auto target = fileFor (transcript);

    // Written beside the target and renamed over it: a reader sees the old file or the new one.
    juce::TemporaryFile temporary (target);

    if (! transcript.toXml()->writeTo (temporary.getFile()) || ! temporary.overwriteTargetFileWithTemporary())
        return false;

    // Listed after the write, so the new file counts towards the limit.
    auto files = getFiles();

    // With 7 files and a limit of 5, the indices 0 and 1 go, the two oldest. With fewer files than
    // the limit the bound is negative and nothing is deleted. A deletion that fails does not
    // change the result, since the transcript itself is written.
    for (int i = 0; i < files.size() - maxKept; ++i)
        files.getReference (i).deleteFile();

    return true;
}

namespace
{
    std::optional<UpdateTranscript> load (const juce::File& file)
    {
        // A transcript is a few kilobytes: anything far larger is no transcript of ours.
        if (file.getSize() > 1024 * 1024)
            return {};

        // Null for another root tag, broken XML or a file that another process has deleted since
        // it was listed; the callers pass over such a file.
        if (const auto xml = juce::parseXMLIfTagMatches (file, transcriptTag))
            return UpdateTranscript::fromXml (*xml);

        return {};
    }
}

std::optional<UpdateTranscript> TranscriptStore::loadLatest() const
{
    const auto files = getFiles();

    // Goes from the newest file back, so a damaged one gives way to the one before it.
    for (int i = files.size(); --i >= 0;)
        if (auto transcript = load (files[i]))
            return transcript;

    return {};
}

std::vector<UpdateTranscript> TranscriptStore::loadAll() const
{
    std::vector<UpdateTranscript> transcripts;

    for (const auto& file : getFiles())
        if (auto transcript = load (file))
            transcripts.push_back (std::move (*transcript));

    return transcripts;
}

//==============================================================================
UpdateRecorder::UpdateRecorder (const TranscriptStore& s)
    : store (s)
{
}

void UpdateRecorder::stateEntered (const FirmwareUpdater& updater, const juce::String& stateName)
{
    // Worked out before the lock is taken, as it touches none of the guarded members. The updater
    // must have a states machine by now, since the pointer is dereferenced.
    const auto roles = StateRoles::of (*updater.getStatesMachine(), stateName);
    const UpdateTranscript::StateEntry entered { stateName, juce::Time::getCurrentTime() };

    const juce::ScopedLock sl (lock);
    // Done before the early return below, so that states outside an update are remembered too: the
    // last of them becomes the first entry of the next transcript.
    const auto previous = std::exchange (lastState, entered);

    if (! open)
    {
        if (roles.choosesPorts)
            return;

        // The update begins here, from the state the user last had the choice in.
        transcript = UpdateTranscript();
        transcript->device = updater.getDeviceName();
        transcript->version = updater.getSelectedFirmwareVersion();
        transcript->logFile = kvu_log_current_file().getFullPathName();

        // Empty when the first state this recorder sees already begins an update; the transcript
        // then starts with the entered state.
        if (previous.name.isNotEmpty())
            transcript->states.push_back (previous);

        open = true;
    }

    // A full list drops further states, but the outcome below is still set and saved.
    if (transcript->states.size() < UpdateTranscript::maxStates)
        transcript->states.push_back (entered);

    using Ending = StateRoles::Ending;

    // The ending is looked at before choosesPorts, so a state that both ends the update and lets
    // the user choose again gets its own outcome and not "abandoned".
    switch (roles.ending)
    {
        case Ending::verdict:
            transcript->outcome = updater.deviceReportsSelectedFirmware() ? UpdateTranscript::Outcome::succeeded
                                                                           : UpdateTranscript::Outcome::failed;
            break;
        case Ending::cancelled:  transcript->outcome = UpdateTranscript::Outcome::cancelled; break;
        case Ending::failed:     transcript->outcome = UpdateTranscript::Outcome::failed; break;
        case Ending::none:
            if (roles.choosesPorts)
                transcript->outcome = UpdateTranscript::Outcome::abandoned;
            break;
    }

    // A final outcome closes the transcript. It stays in memory for getLast until another update
    // begins.
    open = transcript->outcome == UpdateTranscript::Outcome::underWay;
    save();
}

void UpdateRecorder::memberSent (UpdateTranscript::Send send)
{
    const juce::ScopedLock sl (lock);

    // While open is true the transcript holds a value, so testing open first makes the access
    // valid. Sends outside an update are dropped.
    if (! open || transcript->sends.size() >= UpdateTranscript::maxSends)
        return;

    transcript->sends.push_back (std::move (send));
    save();
}

std::optional<UpdateTranscript> UpdateRecorder::getLast() const
{
    const juce::ScopedLock sl (lock);
    // Returns a copy made under the lock, so the caller can read it while the engine goes on
    // recording.
    return transcript;
}

// Needs the lock held and a transcript present. A failed write is logged and does not stop the
// update; the next change writes the whole transcript again.
void UpdateRecorder::save()
{
    // Held under the lock: a report made meanwhile waits for one small file.
    if (! store.save (*transcript))
        kvu_log ("The update's transcript could not be written to " + store.getFolder().getFullPathName());
}
