#include "Logging.h"
#include "KvuVersion.h"
#include <atomic>
#include <iostream>
#include <memory>

namespace
{
    const char* const logFolderName = "Kavrin Firmware Updater";
    const juce::int64 logSizeLimit = 1048576;

    // Opened and closed on the message thread under the write lock; every thread that writes a
    // line holds the read lock meanwhile, so that once a close returns no line goes to the old
    // file, and no two loggers ever write to one file at once.
    juce::ReadWriteLock _loggerLock;
    std::unique_ptr<juce::FileLogger> _logger;   // guarded by _loggerLock

    // Whether kvu_log's lines go to the log file too (the detailed log). Any thread.
    std::atomic<bool> _detailed { false };

    /** The line as the detailed log keeps it: its local time to the millisecond first. */
    juce::String timed (const juce::String& line)
    {
        const auto now = juce::Time::getCurrentTime();
        return now.formatted ("%Y-%m-%d %H:%M:%S.") + juce::String (now.getMilliseconds()).paddedLeft ('0', 3)
                 + " " + line;
    }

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

    /** Writes a line to the open log file, if there is one. Any thread. */
    void writeToLogger (const juce::String& line)
    {
        const juce::ScopedReadLock sl (_loggerLock);

        if (_logger != nullptr)
            _logger->logMessage (line);
    }

    /** Opens a logger on the file, and keeps it when its header is seen written; false otherwise. */
    bool openLogger (const juce::File& file, const juce::String& welcome,
                     const std::function<juce::FileLogger*()>& create)
    {
        // Held throughout: the header check needs the file to itself, and lines from other
        // threads wait the few milliseconds of the opening.
        const juce::ScopedWriteLock sl (_loggerLock);
        _logger.reset();

        // juce::FileLogger ignores every failed write, so its own header is the proof that the file
        // takes what is written to it: a folder that cannot be written, or a full disk, leaves it
        // missing or cut short. The cut to the size limit comes first, so that the logger's own
        // cut does nothing and what it appends can be measured.
        juce::FileLogger::trimFileSize (file, logSizeLimit);
        const auto sizeBefore = file.getSize();
        const auto startedBefore = juce::Time::getCurrentTime().toString (true, true);
        std::unique_ptr<juce::FileLogger> logger (create());
        const auto startedAfter = juce::Time::getCurrentTime().toString (true, true);

        if (! endsWithHeader (file, sizeBefore, { loggerHeader (welcome, startedBefore), loggerHeader (welcome, startedAfter) }))
        {
            std::cerr << "The log file " << file.getFullPathName().quoted() << " cannot be written: running without a log."
                      << std::endl;
            return false;
        }

        _logger = std::move (logger);
        return true;
    }

    // Read by every thread that logs, swapped whole: a logging thread keeps the sink it took.
    std::shared_ptr<const KvuLogSink> _sink;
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

    if (note.isNotEmpty())
        welcome << "\n" << note;

    openLogger (kvu_log_file (deviceName), welcome, [&]
    {
        return juce::FileLogger::createDefaultAppLogger (logFolderName, logFileName (deviceName), welcome, logSizeLimit);
    });
}

bool kvu_log_enable_detailed_file (const juce::File& file, juce::String welcome)
{
    welcome << " v" KVU_APPLICATION_VERSION;

    if (! file.getParentDirectory().createDirectory().wasOk())
    {
        std::cerr << "The log file " << file.getFullPathName().quoted() << " cannot be written: running without a log."
                  << std::endl;
        return false;
    }

    if (! openLogger (file, welcome, [&] { return new juce::FileLogger (file, welcome, logSizeLimit); }))
        return false;

    kvu_log_set_detailed (true);
    return true;
}

void kvu_log_set_detailed (bool on)
{
    _detailed = on;
}

bool kvu_log_is_detailed()
{
    return _detailed;
}

juce::File kvu_log_current_file()
{
    const juce::ScopedReadLock sl (_loggerLock);
    return _logger != nullptr ? _logger->getLogFile() : juce::File();
}

juce::StringArray kvu_log_tail (const juce::File& file, int maxLines, int maxBytes)
{
    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return {};

    // Only the end is read: a log may be a megabyte long. The byte before it tells whether the
    // first line is whole.
    const auto start = juce::jmax ((juce::int64) 0, in.getTotalLength() - juce::jmax (0, maxBytes));
    const bool startsWithWholeLine = start == 0 || (in.setPosition (start - 1) && in.readByte() == '\n');
    in.setPosition (start);

    juce::MemoryBlock tail;
    in.readIntoMemoryBlock (tail, juce::jmax (0, maxBytes));

    auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (static_cast<const char*> (tail.getData()), (int) tail.getSize()));

    if (! startsWithWholeLine)
        lines.remove (0);

    while (! lines.isEmpty() && lines[lines.size() - 1].isEmpty())
        lines.remove (lines.size() - 1);

    if (lines.size() > maxLines)
        lines.removeRange (0, lines.size() - maxLines);

    return lines;
}

void kvu_log (const juce::String& line)
{
    if (auto sink = std::atomic_load (&_sink))
        (*sink) (line);

    if (_detailed)
        writeToLogger (timed (line));
}

KvuLogSink kvu_log_set_sink (KvuLogSink sink)
{
    auto replacement = sink ? std::make_shared<const KvuLogSink> (std::move (sink)) : nullptr;
    auto previous = std::atomic_exchange (&_sink, std::move (replacement));
    return previous != nullptr ? *previous : KvuLogSink();
}

void kvu_log_notice (const juce::String& line)
{
    writeToLogger (_detailed ? timed (line) : line);
}

void kvu_log_stop()
{
    const juce::ScopedWriteLock sl (_loggerLock);
    _logger.reset();
}
