#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A long message for JUCE's AlertWindow, wrapped ahead to the room the alert really has.

    JUCE 7's alert lays its text out at up to 70 % of the display's width, then adds room for
    its icon and margins and cuts the window back to 70 %: where that limit binds (a display
    whose width in logical pixels is small, as 1600 x 900 at 150 % display scaling is, 1067
    logical pixels wide) the ends of the lines are cut off at the window's right edge. A
    message wrapped here to what is left of the 70 % beside the icon is never cut.

    Message thread (fonts and the display list).
*/
namespace AlertText
{
    /** The widest line that an alert with an icon shows whole on a display this many
        logical pixels wide (its user area). */
    int widestLine (int displayWidth);

    /** The message with a line end wherever a line would be wider than maxWidth in the font:
        at a space, or between the characters of a run without spaces wider than the room (as
        Japanese text is). Paragraphs and the message's own line ends are kept. */
    juce::String wrap (const juce::String& message, const juce::Font& font, int maxWidth);

    /** A warning alert with one "OK" button, its message wrapped (wrap) for the display that
        shows it (the primary one, where JUCE centres an alert without a component). */
    std::unique_ptr<juce::AlertWindow> createWarning (const juce::String& title, const juce::String& message);
}
