#include "Logging.h"
#include "KvuVersion.h"
#include <iostream>
#include <memory>

namespace
{
    const char* const logFolderName = "Kavrin Firmware Updater";
    const juce::int64 logSizeLimit = 1048576;

    // Owned; opened and closed on the message thread while no other thread logs.
    std::unique_ptr<juce::FileLogger> _logger;

    // Read by every thread that logs, swapped whole: a logging thread keeps the sink it took.
    std::shared_ptr<const KvuLogSink> _sink;

    juce::String logFileName (const juce::String& deviceName)
    {
        return "kvu-" + deviceName.toLowerCase().removeCharacters (" ");
    }

    /** The header juce::FileLogger appends when it opens a file, started at this time text. */
    juce::String loggerHeader (const juce::String& welcome, const juce::String& startTime)
    {
        juce::String header;
        header << juce::newLine << "**********************************************************" << juce::newLine
               << welcome << juce::newLine
               << "Log started: " << startTime << juce::newLine
               << juce::newLine;
        return header;
    }

    /** True when the file holds exactly one of these headers from this position on. */
    bool endsWithHeader (const juce::File& file, juce::int64 from, const juce::StringArray& headers)
    {
        juce::FileInputStream in (file);

        if (in.failedToOpen() || ! in.setPosition (from))
            return false;

        juce::MemoryBlock appended;
        in.readIntoMemoryBlock (appended);

        return headers.contains (appended.toString());
    }
}

juce::File kvu_log_file (const juce::String& deviceName)
{
    return juce::FileLogger::getSystemLogFileFolder()
             .getChildFile (logFolderName)
             .getChildFile (logFileName (deviceName));
}

void kvu_log_enable (juce::String deviceName, juce::String note)
{
    auto welcome = "Kavrin Firmware Updater for " + deviceName + " v" KVU_APPLICATION_VERSION;
    const auto file = kvu_log_file (deviceName);

    if (note.isNotEmpty())
        welcome << "\n" << note;

    _logger.reset();

    // juce::FileLogger ignores every failed write, so its own header is the proof that the file
    // takes what is written to it: a folder that cannot be written, or a full disk, leaves it
    // missing or cut short. The cut to the size limit comes first, so that the logger's own
    // cut does nothing and what it appends can be measured.
    juce::FileLogger::trimFileSize (file, logSizeLimit);
    const auto sizeBefore = file.getSize();
    const auto startedBefore = juce::Time::getCurrentTime().toString (true, true);

    std::unique_ptr<juce::FileLogger> logger (juce::FileLogger::createDefaultAppLogger (logFolderName,
                                                                                         logFileName (deviceName),
                                                                                         welcome,
                                                                                         logSizeLimit));
    const auto startedAfter = juce::Time::getCurrentTime().toString (true, true);

    if (endsWithHeader (file, sizeBefore, { loggerHeader (welcome, startedBefore), loggerHeader (welcome, startedAfter) }))
        _logger = std::move (logger);
    else
        std::cerr << "The log file " << file.getFullPathName().quoted() << " cannot be written: running without a log."
                  << std::endl;
}

void kvu_log (const juce::String& line)
{
    if (auto sink = std::atomic_load (&_sink))
        (*sink) (line);
}

KvuLogSink kvu_log_set_sink (KvuLogSink sink)
{
    auto replacement = sink ? std::make_shared<const KvuLogSink> (std::move (sink)) : nullptr;
    auto previous = std::atomic_exchange (&_sink, std::move (replacement));
    return previous != nullptr ? *previous : KvuLogSink();
}

void kvu_log_notice (const juce::String& line)
{
    if (_logger != nullptr)
        _logger->logMessage (line);
}

void kvu_log_stop()
{
    _logger.reset();
}
