/*
 * Gathers what is known about the program, its MIDI ports, its firmware packages and its updates
 * into one plain text, and stores such a text in a file. A caller fills a Sources value, lets
 * addTranscripts add the recorded updates and passes it to make, which appends one section after
 * another from the small text helpers. The shortening of the home folder comes last, over the
 * finished text, so paths from the packages, the transcripts and the log lines go through the same
 * step. No state is kept between calls.
 */
#include "SupportReport.h"
#include "FirmwareUpdater.h"
#include "KvuVersion.h"
#include "firmware/FirmwareFileNames.h"
#include "firmware/FirmwarePackage.h"
#include "firmware/ProgramFolders.h"
#include "log/Logging.h"
#include "midi/MidiAccess.h"

namespace
{
    constexpr int logTailLines = 200;
    constexpr int logTailBytes = 32768;

    juce::String section (const juce::String& title)
    {
        // Text before a section ends with its own newline, so the leading one here leaves a blank
        // line between sections.
        return "\n== " + title + "\n";
    }

    juce::String timeText (juce::Time time)
    {
        // The format string has no field for milliseconds, so they are added by hand and padded: 5
        // s and 7 ms read "05.007", not "05.7".
        return time.formatted ("%Y-%m-%d %H:%M:%S.") + juce::String (time.getMilliseconds()).paddedLeft ('0', 3);
    }

    juce::String buildText()
    {
        // Clang and MinGW define __GNUC__ as well, so both are tested before plain gcc; with the
        // gcc test first, they would be reported as gcc.
        juce::String build;

       #if defined (__clang__)
        build << "clang " << __clang_major__ << "." << __clang_minor__;
       #elif JUCE_MINGW
        build << "MinGW-w64 gcc " << __GNUC__ << "." << __GNUC_MINOR__;
       #elif defined (__GNUC__)
        build << "gcc " << __GNUC__ << "." << __GNUC_MINOR__;
       #elif defined (_MSC_VER)
        build << "MSVC " << _MSC_VER;
       #endif

        build << ", " << (juce::SystemStats::isOperatingSystem64Bit() ? "64" : "32") << "-bit"
              << ", JUCE " << JUCE_MAJOR_VERSION << "." << JUCE_MINOR_VERSION << "." << JUCE_BUILDNUMBER;

       #if JUCE_DEBUG
        build << ", debug";
       #endif

        return build;
    }

    /** The system's MIDI as the program reaches it. */
    juce::String midiStackText (bool simulated)
    {
        // Answered before the platform is looked at, so a simulated run does not probe the
        // sequencer.
        if (simulated)
            return "simulated ports in the program (--simulate); the system's MIDI is not opened";

       #if JUCE_WINDOWS
        return "WinMM";
       #elif JUCE_MAC
        return "CoreMIDI";
       #else
        const auto* sequencer = MidiAccess::platformRules().sequencer;

        // Without a sequencer path there is nothing to probe, and the bare name has to do.
        if (sequencer == nullptr)
            return "ALSA";

        const auto problem = MidiAccess::describeSequencerProblem (juce::File (sequencer));

        if (problem.isEmpty())
            return "ALSA, sequencer present (" + juce::String (sequencer) + " opens)";

        // The problem text may run over several paragraphs, but the report gives it one line.
        // Double breaks are replaced first, so that each becomes one space and not two.
        return "ALSA, sequencer out of reach: " + problem.replace ("\n\n", " ").replace ("\n", " ");
       #endif
    }

    juce::String listText (const juce::StringArray& names)
    {
        // An empty list still gets a line, so that a system without ports can be told from a list
        // left out.
        if (names.isEmpty())
            return "  (none)\n";

        juce::String text;

        for (int i = 0; i < names.size(); ++i)
            text << "  " << (i + 1) << "  " << names[i] << "\n";

        return text;
    }

    // The words complete the sentence "... answered from ..." in make; a result without wording of
    // its own here falls back to PollResult's text.
    juce::String resultText (PollResult::Result result)
    {
        if (result == PollResult::deviceDetected)      return "its application";
        if (result == PollResult::bootloaderDetected)  return "its bootloader";
        if (result == PollResult::panelModeDetected)   return "its application, with an unfinished panel update";

        return PollResult::resultToString (result);
    }

    juce::String verificationText (const FirmwarePackage::Verification& verification)
    {
        if (! verification.isAccepted())
            return "refused: " + verification.refusal.toEnglish();   // English: the report is for support

        juce::StringArray members;

        for (const auto& member : verification.members)
            members.add (member.name + " (" + juce::String (member.size) + " bytes)");

        return "accepted, version " + FirmwareVersion::toText (verification.version) + ": " + members.joinIntoString (", ");
    }

    /** Each package the program would look at, as the collection finds them (FirmwareCollection). */
    juce::String packagesText (const SupportReport::Sources& sources)
    {
        // Packages come from three places in turn: memory, the archive appended to the program,
        // and the folders. The short name narrows the archive's entries and the files found in a
        // folder; packages in memory, and a path that names a file directly, are verified whatever
        // they are called.
        const auto shortName = getDeviceShortName (sources.deviceName);
        juce::String text;

        for (const auto& package : sources.packagesInMemory)
        {
            // The false means that the stream makes no copy: it reads the package where it lies in
            // sources, which outlives the stream.
            juce::MemoryInputStream stream (package, false);
            text << "  (held in the program, the simulated device's demo package): "
                 << verificationText (FirmwarePackage::verify (stream)) << "\n";
        }

        if (auto archive = FirmwareCollection::openApplicationArchive())
        {
            for (int i = 0; i < archive->getNumEntries(); ++i)
            {
                const auto* entry = archive->getEntry (i);

                // The order matters: the null test guards the entry, and the name is compared
                // after it has passed as readable.
                if (entry == nullptr || ! FirmwarePackage::hasReadableName (*entry)
                     || ! entry->filename.endsWithIgnoreCase (".mfw") || ! entry->filename.contains (shortName))
                    continue;

                // The caller owns the stream. When none can be made the entry still gets its line,
                // so the report shows that a package was there.
                std::unique_ptr<juce::InputStream> stream (archive->createStreamForEntry (i));
                text << "  (appended to the program) " << entry->filename << ": "
                     << (stream != nullptr ? verificationText (FirmwarePackage::verify (*stream)) : juce::String ("cannot be read"))
                     << "\n";
            }
        }

        for (const auto& path : sources.packageFolders)
        {
            // juce::File is meant for absolute paths, so a relative one is passed over before a
            // File is made of it.
            if (! juce::File::isAbsolutePath (path))
                continue;

            const juce::File place (path);
            juce::Array<juce::File> files;

            if (place.existsAsFile())
                files.add (place);
            else if (place.isDirectory())
                for (const auto& file : place.findChildFiles (juce::File::findFiles, false, "*.mfw"))
                    if (file.getFileName().contains (shortName))
                        files.add (file);

            // A folder search promises no order. The array is new for each path, so the files are
            // sorted within one place while the places keep the order of packageFolders.
            files.sort();

            for (const auto& file : files)
                text << "  " << file.getFullPathName() << ": " << verificationText (FirmwarePackage::verify (file)) << "\n";
        }

        return text.isEmpty() ? juce::String ("  (none found)\n") : text;
    }

    juce::String transcriptText (const std::optional<UpdateTranscript>& transcript)
    {
        if (! transcript.has_value())
            return "  No update has been recorded.\n";

        juce::String text;
        text << "  Device: " << transcript->device << ", version to install: " << transcript->version << "\n"
             << "  Outcome: " << UpdateTranscript::describe (transcript->outcome) << "\n"
             << "  States:\n";

        // Offsets count from the first state, which for a recorded update is normally the one it
        // set out from. With that state entered at 10:00:00 and the next at 10:00:30, the lines
        // read "+0.0 s" and "+30.0 s": the wait before the update is included.
        const auto start = transcript->getStartTime();

        for (const auto& state : transcript->states)
            text << "    " << timeText (state.time) << "  +"
                 << juce::String ((state.time - start).inSeconds(), 1) << " s  " << state.name << "\n";

        text << "  Bytes sent:\n";

        if (transcript->sends.empty())
            text << "    (no firmware member was sent)\n";

        // Port and note appear just when they are set. A send of 100 out of 120 bytes to port P
        // with the note "x" reads: 100 of 120 bytes to "P" (x).
        for (const auto& send : transcript->sends)
            text << "    " << send.member << ": " << send.bytesSent << " of " << send.size << " bytes"
                 << (send.output.isNotEmpty() ? " to " + send.output.quoted() : juce::String())
                 << (send.note.isNotEmpty() ? " (" + send.note + ")" : juce::String()) << "\n";

        return text;
    }

    /** One line for each earlier update: when it began, how it ended, where it went. */
    juce::String earlierText (const std::vector<UpdateTranscript>& earlier)
    {
        juce::String text;

        for (const auto& transcript : earlier)
        {
            juce::int64 bytes = 0;

            for (const auto& send : transcript.sends)
                bytes += send.bytesSent;

            // The empty tests are needed because front and back are undefined on an empty vector.
            // A transcript with a single state shows it on both sides of the dots.
            text << "    " << timeText (transcript.getStartTime()) << "  " << UpdateTranscript::describe (transcript.outcome)
                 << ": " << (transcript.states.empty() ? juce::String() : transcript.states.front().name)
                 << " ... " << (transcript.states.empty() ? juce::String() : transcript.states.back().name)
                 << ", " << bytes << " bytes sent\n";
        }

        return text;
    }

    juce::File logFileFor (const SupportReport::Sources& sources)
    {
        // The last update may have run in another process with another log, so its own file is
        // preferred while it exists. The path may be empty or come from an edited XML file, hence
        // the test for an absolute path before a File is made.
        if (sources.transcript.has_value() && juce::File::isAbsolutePath (sources.transcript->logFile))
            if (const juce::File named (sources.transcript->logFile); named.existsAsFile())
                return named;

        return sources.logFile;
    }
}

//==============================================================================
void SupportReport::addTranscripts (Sources& sources, const UpdateRecorder* recorder, const TranscriptStore& store)
{
    auto kept = store.loadAll();

    if (recorder != nullptr)
        sources.transcript = recorder->getLast();

    // The recorder may be null or have seen no update yet; then the newest stored transcript, last
    // in the list, stands in. It is copied, since the loop below still compares it.
    if (! sources.transcript.has_value() && ! kept.empty())
        sources.transcript = kept.back();

    // The recorder saves to a store too, so the last update is usually among those kept; its start
    // time identifies it and keeps it from being listed twice. With 10:00, 11:00 and 12:00 kept
    // and 12:00 as the last, earlier receives 10:00 and 11:00. The entries are appended, so
    // earlier should be empty on entry.
    for (auto& transcript : kept)
        if (! sources.transcript.has_value() || transcript.getStartTime() != sources.transcript->getStartTime())
            sources.earlier.push_back (std::move (transcript));
}

juce::String SupportReport::make (const Sources& sources)
{
    juce::String text;
    text << sources.deviceName << " firmware updater: support report\n"
         << "Made " << timeText (juce::Time::getCurrentTime()) << " (local time)\n";

    text << section ("Program")
         << "Program: " << sources.program << "\n"
         << "Version: " << KVU_APPLICATION_VERSION << "\n"
         << "Build: " << buildText() << "\n";

    text << section ("System")
         << "System: " << juce::SystemStats::getOperatingSystemName() << "\n"
         << "MIDI: " << midiStackText (sources.simulated) << "\n";

    const auto& detection = sources.lastDetection;

    text << section ("MIDI ports")
         << "Inputs:\n" << listText (MidiPorts::getCurrentInputNames())
         << "Outputs:\n" << listText (MidiPorts::getCurrentOutputNames())
         << "Last detection: ";

    // With no result the other fields of the detection say nothing, so they are left out.
    if (detection.result == PollResult::noResult)
        text << "nothing has answered in this run of the program\n";
    else
        text << sources.deviceName << " answered from " << resultText (detection.result) << ", version " << detection.version
             << ", on input " << detection.inputName.quoted() << " and output " << detection.outputName.quoted()
             << " at " << timeText (detection.time) << "\n";

    text << section ("Firmware packages") << packagesText (sources);

    if (sources.selectedVersion.isNotEmpty())
        text << "Selected version: " << sources.selectedVersion << "\n";

    text << section ("Last update") << transcriptText (sources.transcript);

    if (! sources.earlier.empty())
        text << "  Earlier updates:\n" << earlierText (sources.earlier);

    const auto logFile = logFileFor (sources);
    text << section ("Log") << "File: " << (logFile == juce::File() ? juce::String ("(none)") : logFile.getFullPathName())
         << (kvu_log_is_detailed() ? " (detailed)" : "") << "\n";

    for (const auto& line : kvu_log_tail (logFile, logTailLines, logTailBytes))
        text << "  " << line << "\n";

    // Case is ignored where the file system ignores it, since the same folder may then be spelled
    // differently in a log line or a package path.
    return shortenHome (text, juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName(),
                        ! juce::File::areFileNamesCaseSensitive());
}

bool SupportReport::write (const juce::String& report, const juce::File& file)
{
    // The folder has to exist already; it is not created here.
    if (! file.getParentDirectory().isDirectory())
        return false;

    // The text goes to a temporary file first, as UTF-8 without a byte order mark, and replaces
    // the target after it has been written in full. If writing fails, the && skips the replacement
    // and an earlier report stays as it was.
    juce::TemporaryFile temporary (file);
    return temporary.getFile().replaceWithText (report, false, false, "\n") && temporary.overwriteTargetFileWithTemporary();
}

juce::String SupportReport::shortenHome (const juce::String& text, const juce::String& home, bool ignoreCase)
{
    // Without a separator at its end: "/home/jo/" stands for the same folder as "/home/jo".
    auto folder = home;

    // Stops at one character, so that a home of "/" is not cut down to nothing.
    while (folder.length() > 1 && (folder.endsWithChar ('/') || folder.endsWithChar ('\\')))
        folder = folder.dropLastCharacters (1);

    // With "/" as the folder, separators throughout the text would turn into "~".
    if (folder.length() <= 1)
        return text;

    // Characters that make a longer name out of the folder's. Anything beyond ASCII counts, so an
    // accented letter after "/home/jo" also means another folder.
    const auto continuesName = [] (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '.' || c == '-' || c == '_' || c == '~' || c > 127;
    };

    juce::String shortened;
    int from = 0;

    // Everything before from has been copied to shortened; each round either moves from forward or
    // ends the loop.
    for (;;)
    {
        const auto at = ignoreCase ? text.indexOfIgnoreCase (from, folder) : text.indexOf (from, folder);

        if (at < 0)
            break;

        const auto after = at + folder.length();

        // At the end of the text the index yields the terminating zero, which continues no name,
        // so a path that ends the text is shortened too.
        if (continuesName (text[after]))
        {
            // "/home/jo" inside "/home/joan": another folder.
            shortened << text.substring (from, at + 1);
            // Just one character is passed over, so a match that starts inside the rejected one
            // can still be found.
            from = at + 1;
            continue;
        }

        // For "in /home/jo/a" and the home "/home/jo", at is 3 and after is 11, where a "/"
        // stands: "in ~" is appended, and the tail from 11 makes it "in ~/a".
        shortened << text.substring (from, at) << "~";
        from = after;
    }

    return shortened + text.substring (from);
}

juce::String SupportReport::suggestedFileName()
{
    // The time is written without colons, which Windows does not allow in file names.
    return juce::String (ProgramFolders::dataFolderName) + "-report-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S") + ".txt";
}
