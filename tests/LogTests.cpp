/*
 * Starts and stops the updater's log on its real file and then reads that file back. Each start
 * adds one header, and a file that has grown past 1048576 bytes is cut when the log starts. Both
 * tests use the same file, so each deletes it first and neither depends on what the other left.
 */
#include <gtest/gtest.h>
#include "log/Logging.h"
#include "KvuVersion.h"

TEST (Log, FileNameFolderAndHeader)
{
    const auto file = kvu_log_file ("Orvane 44 CV");
    EXPECT_EQ (file.getFileName(), juce::String ("kvu-orvane44cv"));
    EXPECT_EQ (file.getParentDirectory().getFileName(), juce::String ("Kavrin Firmware Updater"));
    // An ASSERT, so the test ends before the delete below when the path does not start with HOME.
    ASSERT_TRUE (file.getFullPathName().startsWith (juce::SystemStats::getEnvironmentVariable ("HOME", {})));

    file.deleteFile();

    kvu_log_enable ("Orvane 44 CV");
    kvu_log ("a line that must not reach the file");
    kvu_log_stop();
    kvu_log_stop();   // a second stop does nothing

    kvu_log_enable ("Orvane 44 CV");
    kvu_log_stop();

    const auto text = file.loadFileAsString();
    EXPECT_EQ (text.indexOf ("a line that must not reach the file"), -1);

    // One header per start.
    juce::StringArray lines;
    lines.addLines (text);
    int headers = 0;
    for (auto& l : lines)
        if (l == "Kavrin Firmware Updater for Orvane 44 CV v" KVU_APPLICATION_VERSION)
            ++headers;
    EXPECT_EQ (headers, 2);
    EXPECT_TRUE (text.contains ("Log started: "));
}

TEST (Log, OversizedFileIsCutAtStart)
{
    const auto file = kvu_log_file ("Orvane 44 CV");
    file.getParentDirectory().createDirectory();
    file.deleteFile();

    // 22000 lines of 50 bytes make 1,100,000 bytes, just past the limit of 1048576.
    juce::String filler;
    filler.preallocateBytes (1100000);
    for (int i = 0; i < 22000; ++i)
        filler << "0123456789012345678901234567890123456789012345678\n";
    file.replaceWithText (filler);
    ASSERT_GT (file.getSize(), 1048576);

    kvu_log_enable ("Orvane 44 CV");
    kvu_log_stop();

    // The 200 bytes leave room for the header of the new start.
    EXPECT_LE (file.getSize(), 1048576 + 200);
    EXPECT_TRUE (file.loadFileAsString().contains ("Kavrin Firmware Updater for Orvane 44 CV v" KVU_APPLICATION_VERSION));
}
