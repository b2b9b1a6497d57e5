// The support report's parts that need no device: the detailed log on and off (also while
// other threads log), the transcripts' store, the home folder shortened, and a report that
// never shows the home folder's path.
#include <gtest/gtest.h>
#include "engine/SupportReport.h"
#include "firmware/ProgramFolders.h"
#include "log/Logging.h"
#include "support/BuildPaths.h"
#include "support/TestPackages.h"

#include <thread>

namespace
{
    /** A log file of the test's own: the detailed log, closed and off again at the end. */
    struct DetailedLogFile
    {
        explicit DetailedLogFile (const juce::String& name)
            : file (test_support::homeFolder().getChildFile ("logs").getChildFile (name))
        {
            file.deleteFile();
        }

        ~DetailedLogFile()
        {
            kvu_log_stop();
            kvu_log_set_detailed (false);
            file.deleteFile();
        }

        juce::File file;
    };

    /** HOME set to another folder for as long as it lives; JUCE reads it at each call on Linux. */
    struct ScopedHome
    {
        explicit ScopedHome (const juce::File& home)
            : previous (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
        {
            home.createDirectory();
            setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        }

        ~ScopedHome()    { setenv ("HOME", previous.toRawUTF8(), 1); }

        juce::String previous;
    };

    UpdateTranscript transcriptStartingAt (juce::int64 milliseconds)
    {
        UpdateTranscript transcript;
        transcript.device = "Orvane 44 CV";
        transcript.version = "1.3.2";
        transcript.states = { { "Idle, device detected", juce::Time (milliseconds) },
                              { "DSP download", juce::Time (milliseconds + 1500) } };
        transcript.sends = { { "orvane44-fw2-1.3.2.syx", 1200, 3000, "Orvane 44 CV MIDI 1", "connection broken" } };
        transcript.outcome = UpdateTranscript::Outcome::failed;
        return transcript;
    }
}

//==============================================================================
TEST (DetailedLog, OffKeepsOnlyHeadersOnWritesEachLineWithItsTime)
{
    const auto file = kvu_log_file ("Report Device");
    file.deleteFile();

    ASSERT_FALSE (kvu_log_is_detailed());   // the default
    kvu_log_enable ("Report Device");
    kvu_log ("line while off");
    kvu_log_set_detailed (true);
    kvu_log ("line while on");
    kvu_log_set_detailed (false);
    kvu_log ("line after off");
    kvu_log_stop();

    const auto text = file.loadFileAsString();
    EXPECT_FALSE (text.contains ("line while off"));
    EXPECT_FALSE (text.contains ("line after off"));

    juce::StringArray lines;
    lines.addLines (text);
    int found = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].endsWith (" line while on"))
            found = i;

    ASSERT_GE (found, 0) << text;
    // "2026-12-18 04:12:01.123 line while on": the local date and time to the millisecond first.
    const auto stamp = lines[found].upToFirstOccurrenceOf (" line while on", false, false);
    EXPECT_EQ (stamp.length(), 23) << stamp;
    EXPECT_TRUE (stamp.containsOnly ("0123456789-:. ")) << stamp;
    EXPECT_EQ (stamp.substring (0, 4).getIntValue(), juce::Time::getCurrentTime().getYear());

    file.deleteFile();
}

TEST (DetailedLog, AFileOfItsOwnTakesEveryThreadsLinesWhileItIsReopened)
{
    DetailedLogFile log ("threads.log");
    ASSERT_TRUE (kvu_log_enable_detailed_file (log.file, "kvu for Orvane 44 CV"));
    EXPECT_TRUE (kvu_log_is_detailed());
    EXPECT_EQ (kvu_log_current_file(), log.file);

    // Lines from several threads while the message thread closes and opens the log: none may
    // reach a logger that is gone, and every line written is whole.
    struct LoggingThreads
    {
        LoggingThreads()
        {
            for (int t = 0; t < 3; ++t)
                threads.emplace_back ([this, t]
                {
                    for (int i = 0; ! stop; ++i)
                        kvu_log ("thread " + juce::String (t) + " line " + juce::String (i));
                });
        }

        ~LoggingThreads()    { join(); }

        void join()
        {
            stop = true;

            for (auto& thread : threads)
                if (thread.joinable())
                    thread.join();
        }

        std::atomic<bool> stop { false };
        std::vector<std::thread> threads;
    };

    {
        LoggingThreads threads;

        for (int i = 0; i < 20; ++i)
        {
            kvu_log_stop();
            EXPECT_TRUE (kvu_log_enable_detailed_file (log.file, "kvu for Orvane 44 CV")) << i;
        }
    }

    kvu_log ("the last line");
    kvu_log_stop();

    juce::StringArray lines;
    lines.addLines (log.file.loadFileAsString());
    lines.removeEmptyStrings();
    EXPECT_TRUE (lines[lines.size() - 1].endsWith (" the last line")) << lines[lines.size() - 1];

    for (const auto& line : lines)
    {
        if (line.contains (" thread "))
        {
            EXPECT_TRUE (line.fromFirstOccurrenceOf (" thread ", false, false).matchesWildcard ("? line *", false)) << line;
        }
    }

    EXPECT_FALSE (kvu_log_enable_detailed_file (test_support::homeFolder().getChildFile ("logs"), "a folder, not a file"));
}

TEST (DetailedLog, TailIsTheLastWholeLines)
{
    const auto file = test_support::homeFolder().getChildFile ("tail.txt");
    juce::String text;

    for (int i = 0; i < 1000; ++i)
        text << "line " << i << "\n";

    ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));   // each of the last lines 9 bytes

    // lines, bytes, then the first line of the tail and its length (the last is always "line 999")
    struct Case { int maxLines, maxBytes; const char* first; int count; };
    const Case cases[] = {
        { 10,  32768, "line 990", 10 },
        { 500, 40,    "line 996", 4 },    // "995\n" is cut from its line and left out
        { 500, 45,    "line 995", 5 },    // the cut falls between two lines
        { 5,   0,     nullptr,    0 },
    };

    for (const auto& c : cases)
    {
        const auto tail = kvu_log_tail (file, c.maxLines, c.maxBytes);
        ASSERT_EQ (tail.size(), c.count) << c.maxLines << " " << c.maxBytes << ": " << tail.joinIntoString ("|");

        if (c.count > 0)
        {
            EXPECT_EQ (tail[0], c.first);
            EXPECT_EQ (tail[tail.size() - 1], "line 999");
        }
    }

    EXPECT_TRUE (kvu_log_tail (file.getSiblingFile ("missing.txt")).isEmpty());
    file.deleteFile();
}

//==============================================================================
TEST (TranscriptStore, KeepsTheNewestFewWrittenWholeAndSkipsOneItCannotRead)
{
    const TranscriptStore store (test_support::homeFolder().getChildFile ("store"), 3);
    const juce::int64 start = juce::Time (2026, 11, 18, 4, 0).toMilliseconds();

    for (int i = 0; i < 5; ++i)
    {
        auto transcript = transcriptStartingAt (start + i * 60000);
        transcript.version = "1.3." + juce::String (i);
        ASSERT_TRUE (store.save (transcript));

        // Saved again as it goes on: the same file, replaced.
        transcript.states.push_back ({ "Error, no device", juce::Time (start + i * 60000 + 9000) });
        ASSERT_TRUE (store.save (transcript));
    }

    const auto files = store.getFiles();
    ASSERT_EQ (files.size(), 3);
    EXPECT_EQ (store.getFolder().getNumberOfChildFiles (juce::File::findFiles), 3);   // no temporary file left

    auto latest = store.loadLatest();
    ASSERT_TRUE (latest.has_value());
    EXPECT_EQ (latest->version, "1.3.4");
    EXPECT_EQ (latest->states.size(), 3u);
    EXPECT_TRUE (latest->toXml()->isEquivalentTo (UpdateTranscript::fromXml (*juce::parseXML (files.getLast()))->toXml().get(), false));

    // The newest file spoilt (a disk that filled up, a hand that edited it): the one before it.
    files.getLast().replaceWithText ("<UpdateTranscript");
    latest = store.loadLatest();
    ASSERT_TRUE (latest.has_value());
    EXPECT_EQ (latest->version, "1.3.3");

    store.getFolder().deleteRecursively();
    EXPECT_FALSE (store.loadLatest().has_value());
}

//==============================================================================
TEST (SupportReport, ShortensTheHomeFolderWhereItStandsForAFolder)
{
    struct Case { const char* home; const char* text; bool ignoreCase; const char* expected; };
    const Case cases[] = {
        { "/tmp/h/jo",  "/tmp/h/jo/.local/share/x.mfw: accepted",   false, "~/.local/share/x.mfw: accepted" },
        { "/tmp/h/jo/", "in /tmp/h/jo and /tmp/h/jo/a",             false, "in ~ and ~/a" },
        { "/tmp/h/jo",  "/tmp/h/joan/x /tmp/h/jo.d /tmp/h/jo_x",    false, "/tmp/h/joan/x /tmp/h/jo.d /tmp/h/jo_x" },
        { "/tmp/h/jo",  "\"/tmp/h/jo/a b\" (/tmp/h/jo)",            false, "\"~/a b\" (~)" },
        { "/tmp/h/jo",  "/TMP/H/JO/x",                              false, "/TMP/H/JO/x" },
        { "C:\\Users\\Jo", "c:\\users\\jo\\AppData\\x.mfw",        true,  "~\\AppData\\x.mfw" },
        { "/",          "/usr/share/x",                             false, "/usr/share/x" },
        { "",           "/usr/share/x",                             false, "/usr/share/x" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SupportReport::shortenHome (c.text, c.home, c.ignoreCase), juce::String (c.expected)) << c.home << " in " << c.text;
}

TEST (SupportReport, NeverHoldsTheHomeFoldersPath)
{
    // A home whose path would show wherever it is written out whole.
    const auto home = test_support::homeFolder().getChildFile ("Home-Of-Jo-Reporter");
    const ScopedHome scopedHome (home);
    const auto homePath = home.getFullPathName();

    // A package the program accepts and one it refuses, in the user's folder.
    const auto folder = ProgramFolders::getUserFirmwareFolder();
    ASSERT_TRUE (folder.getFullPathName().startsWith (homePath));
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (TestPackages::writePackage (folder, "orvane44", "1.3.2", TestPackages::orvaneMembers ("1.3.2")).existsAsFile());
    ASSERT_TRUE (folder.getChildFile ("orvane44-9.9.9.mfw").replaceWithText ("not a package"));

    // A detailed log under the home folder, whose lines name paths under it too.
    DetailedLogFile log ("report.log");
    const auto logFile = home.getChildFile ("logs").getChildFile ("kvu.log");
    ASSERT_TRUE (kvu_log_enable_detailed_file (logFile, "kvu for Orvane 44 CV"));
    kvu_log ("Using state machine definition in " + home.getChildFile ("StateMachines.xml").getFullPathName());

    auto transcript = transcriptStartingAt (juce::Time::getCurrentTime().toMilliseconds());
    transcript.logFile = logFile.getFullPathName();

    SupportReport::Sources sources;
    sources.program = "kvu";
    sources.deviceName = "Orvane 44 CV";
    sources.packageFolders = ProgramFolders::getPackageFolders();
    sources.transcript = transcript;
    const auto report = SupportReport::make (sources);
    kvu_log_stop();
    logFile.deleteFile();

    EXPECT_FALSE (report.contains (homePath)) << report;
    EXPECT_FALSE (report.contains ("Jo-Reporter")) << report;
    EXPECT_TRUE (report.contains ("~/.local/share/orvane44cv-firmware-updater/firmware/orvane44-1.3.2.mfw: accepted, version 1.3.2")) << report;
    EXPECT_TRUE (report.contains ("~/.local/share/orvane44cv-firmware-updater/firmware/orvane44-9.9.9.mfw: refused: ")) << report;
    EXPECT_TRUE (report.contains ("File: ~/logs/kvu.log (detailed)")) << report;
    EXPECT_TRUE (report.contains (" Using state machine definition in ~/StateMachines.xml")) << report;
    EXPECT_TRUE (report.contains ("orvane44-fw2-1.3.2.syx: 1200 of 3000 bytes to \"Orvane 44 CV MIDI 1\" (connection broken)")) << report;

    folder.getParentDirectory().deleteRecursively();
}
