#pragma once

#include <juce_core/juce_core.h>
#include <functional>

/** Opens the device's log file (kvu- plus the device name, lower case, no blanks)
    in the system log folder, replacing any log that is already open. A note, when
    given, is written into the header on a line of its own (such as the simulated mode).
    When the file cannot be written (its folder is read-only, the disk is full) the
    program runs without a log and says so in one line on stderr.

    @param deviceName  the device the program updates; it names the file
    @param note        a line for the header, or empty for none

    Message thread.
*/
void kvu_log_enable (juce::String deviceName, juce::String note = {});

/** Opens a detailed log in this file (kvu's --log), replacing any log that is already open,
    and turns the detailed log on (kvu_log_set_detailed). The header holds the welcome and the
    version; a file that exists is appended to.

    @param file     where the log goes; its folder is created when needed
    @param welcome  the header's first line, such as "kvu for Orvane 44 CV"
    @returns        false, with one line on stderr, when the file cannot be written

    Message thread (or the main thread of a program without one).
*/
bool kvu_log_enable_detailed_file (const juce::File& file, juce::String welcome);

/** The one way out for diagnostic lines: hands the line to the sink set with
    kvu_log_set_sink, and, while the detailed log is on and a log file is open, writes it to
    that file after its local time to the millisecond. Otherwise the line goes nowhere.
    Any thread. */
void kvu_log (const juce::String& line);

/** Turns the detailed log on or off: whether kvu_log's lines go to the log file. Off by
    default, when the file keeps only its headers and the notices. Any thread. */
void kvu_log_set_detailed (bool on);

/** Whether the detailed log is on. Any thread. */
bool kvu_log_is_detailed();

/** The log file open now, or a default File when none is. Any thread. */
juce::File kvu_log_current_file();

/** The last lines of a log file (or any text file), for a support report.

    @param file      the file; one that cannot be read gives no lines
    @param maxLines  the most lines returned, the last ones
    @param maxBytes  only this much of the file's end is read (a line cut by it is left out)
    @returns         the lines, oldest first, without trailing empty lines

    Any thread.
*/
juce::StringArray kvu_log_tail (const juce::File& file, int maxLines = 200, int maxBytes = 32768);

/** Receives kvu_log's lines, on the thread that logs them; must not call kvu_log. */
using KvuLogSink = std::function<void (const juce::String& line)>;

/** Sets where kvu_log hands its lines (an empty sink for nowhere) and returns the sink it
    replaces. For tests and diagnostics. Any thread; a line already handed to the old sink
    may still be in it when this returns. */
KvuLogSink kvu_log_set_sink (KvuLogSink sink);

/** Writes one line to the log file even in this build: what the user must be able to read
    afterwards about the system the program found. Message thread only; nothing without a log. */
void kvu_log_notice (const juce::String& line);

/** Closes the log file; does nothing when none is open. Message thread. */
void kvu_log_stop();

/** Returns the file that kvu_log_enable opens for a device; it may not exist. Any thread. */
juce::File kvu_log_file (const juce::String& deviceName);
