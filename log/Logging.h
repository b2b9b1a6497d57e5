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

/** The one way out for diagnostic lines: hands the line to the sink set with
    kvu_log_set_sink, and discards it when none is set (the program sets none, so its
    diagnostic lines go nowhere). Any thread. */
void kvu_log (const juce::String& line);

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
