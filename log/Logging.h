#pragma once

#include <juce_core/juce_core.h>

/** Opens the device's log file (kvu- plus the device name, lower case, no blanks)
    in the system log folder, replacing any log that is already open. A note, when
    given, is written into the header on a line of its own (such as the simulated mode).
    When the file cannot be written (its folder is read-only, the disk is full) the
    program runs without a log and says so in one line on stderr. */
void kvu_log_enable (juce::String deviceName, juce::String note = {});

/** The one sink for diagnostic lines; callable from any thread. This build discards them. */
void kvu_log (const juce::String& line);

/** Writes one line to the log file even in this build: what the user must be able to read
    afterwards about the system the program found. Message thread only; nothing without a log. */
void kvu_log_notice (const juce::String& line);

/** Closes the log file; does nothing when none is open. */
void kvu_log_stop();

/** The file that kvu_log_enable opens for a device. */
juce::File kvu_log_file (const juce::String& deviceName);
