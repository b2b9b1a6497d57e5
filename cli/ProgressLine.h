#pragma once

#include <juce_core/juce_core.h>
#include <ostream>

/**
    The progress of a firmware send as a line of text: percent, bytes, rate and time left.

    On a terminal the line is redrawn in place (a carriage return, then the new text padded
    over the old); anywhere else one line is written each time another tenth of the send
    is done, so that a log or a screen reader is not flooded.
*/
class ProgressLine
{
public:
    ProgressLine (std::ostream& out, bool redrawInPlace);

    /** A send of this many bytes (0 when unknown) is under way; fraction of it was
        handed on before now. The rate counts from here. */
    void start (juce::int64 totalBytes, double fraction);

    /** The fraction of the send handed to the device so far. */
    void update (double fraction);

    /** Ends the line of a send under way, if any, so that other text can follow. */
    void finish();

    bool isActive() const noexcept    { return active; }

    /** The line for a fraction of totalBytes, rate and time left from the bytes sent in
        elapsedSeconds. */
    static juce::String format (double fraction, juce::int64 totalBytes, juce::int64 bytesInElapsed, double elapsedSeconds);

private:
    void write (const juce::String& text);

    std::ostream& out;
    const bool inPlace;
    bool active = false;
    juce::int64 total = 0, sentAtStart = 0;
    double startMs = 0.0;
    int lastTenth = -1;
    size_t shownLength = 0;
};
