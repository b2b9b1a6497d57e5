/*
 * Turns fractions of a send into text. start() sets the baseline for the rate, update() formats
 * each fraction and either redraws the line or writes one per tenth, and finish() ends it. Updates
 * outside a start() and finish() pair are ignored.
 */
#include "ProgressLine.h"
#include "engine/FirmwareUpdater.h"

namespace
{
    // Commas go in from the right: 1234567 becomes 1234,567 and then 1,234,567.
    juce::String withThousands (juce::int64 n)
    {
        auto digits = juce::String (n);

        for (int i = digits.length() - 3; i > 0; i -= 3)
            digits = digits.substring (0, i) + "," + digits.substring (i);

        return digits;
    }

    // Rounds up, so 61.2 seconds give 1:02 and 0:00 appears only when nothing is left.
    juce::String duration (double seconds)
    {
        const auto s = (int) std::ceil (seconds);
        return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
    }
}

ProgressLine::ProgressLine (std::ostream& o, bool redrawInPlace)
    : out (o), inPlace (redrawInPlace)
{
}

juce::String ProgressLine::format (double fraction, juce::int64 totalBytes, juce::int64 bytesInElapsed, double elapsedSeconds)
{
    fraction = juce::jlimit (0.0, 1.0, fraction);
    auto text = juce::translate ("Installing %1%").replace ("%1", juce::String (FirmwareUpdater::getProgressPercent (fraction)).paddedLeft (' ', 3));

    if (totalBytes <= 0)
        return text;

    const auto sent = (juce::int64) ((double) totalBytes * fraction);
    text << "  " << juce::translate ("%1 of %2 bytes").replace ("%1", withThousands (sent)).replace ("%2", withThousands (totalBytes));

    if (elapsedSeconds <= 0.0 || bytesInElapsed <= 0)
        return text;

    const auto rate = (double) bytesInElapsed / elapsedSeconds;
    // With 50000 of 100000 bytes sent, 20000 of them in 10 seconds, this gives 2.0 kB/s and 0:25
    // left.
    text << "  " << juce::String (rate / 1000.0, 1) << " kB/s"
         << "  " << juce::translate ("%1 left").replace ("%1", duration ((double) (totalBytes - sent) / rate));
    return text;
}

void ProgressLine::start (juce::int64 totalBytes, double fraction)
{
    finish();
    active = true;
    total = totalBytes;
    // Bytes handed on earlier are subtracted in update(), as they would inflate the rate.
    sentAtStart = (juce::int64) ((double) totalBytes * fraction);
    startMs = juce::Time::getMillisecondCounterHiRes();
    // No tenth equals -1, so the first update writes a line even at 0.
    lastTenth = -1;
}

void ProgressLine::update (double fraction)
{
    if (! active)
        return;

    const auto sent = (juce::int64) ((double) total * juce::jlimit (0.0, 1.0, fraction));
    const auto text = format (fraction, total, sent - sentAtStart, (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0);

    if (inPlace)
    {
        write ("\r" + text);
        return;
    }

    const auto tenth = (int) (juce::jlimit (0.0, 1.0, fraction) * 10.0);

    if (tenth != lastTenth)
    {
        lastTenth = tenth;
        out << text << std::endl;
    }
}

void ProgressLine::finish()
{
    if (! active)
        return;

    active = false;

    if (inPlace)
        out << std::endl;

    shownLength = 0;
}

void ProgressLine::write (const juce::String& text)
{
    const auto length = (size_t) text.length();
    // Blanks cover what a longer previous text would leave behind: 40 characters after 43 get 3.
    out << text << juce::String::repeatedString (" ", (int) (shownLength > length ? shownLength - length : 0)) << std::flush;
    shownLength = length;
}
