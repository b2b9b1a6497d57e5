#include "AlertText.h"

namespace
{
    // JUCE 7.0.5's AlertWindow::updateLayout and LookAndFeel_V2::drawAlertBox: the window at
    // most 70 % of its display, the icon's 80 pixels and 10-pixel edges beside the text.
    constexpr float alertShareOfDisplay = 0.7f;
    constexpr int iconWidth = 80, edgeGap = 10;
}

int AlertText::widestLine (int displayWidth)
{
    // One pixel less than the room: JUCE rounds the window's width down.
    return (int) ((float) displayWidth * alertShareOfDisplay) - iconWidth - 2 * edgeGap - 1;
}

juce::String AlertText::wrap (const juce::String& message, const juce::Font& font, int maxWidth)
{
    const auto fitsRoom = [&] (const juce::String& text) { return font.getStringWidthFloat (text) <= (float) maxWidth; };
    juce::StringArray lines;

    for (const auto& paragraph : juce::StringArray::fromLines (message))
    {
        juce::String line;

        for (const auto& word : juce::StringArray::fromTokens (paragraph, " ", {}))
        {
            const auto longer = line.isEmpty() ? word : line + " " + word;

            if (fitsRoom (longer))
            {
                line = longer;
                continue;
            }

            if (line.isNotEmpty())
                lines.add (line);

            line = word;

            // A run without spaces wider than the room (Japanese has no spaces between its
            // words) is broken between its characters.
            while (! fitsRoom (line))
            {
                int length = 1;

                while (length < line.length() && fitsRoom (line.substring (0, length + 1)))
                    ++length;

                lines.add (line.substring (0, length));
                line = line.substring (length);
            }
        }

        lines.add (line);
    }

    return lines.joinIntoString ("\n");
}

std::unique_ptr<juce::AlertWindow> AlertText::createWarning (const juce::String& title, const juce::String& message)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto displayWidth = display != nullptr ? display->userArea.getWidth() : 1024;
    const auto font = juce::LookAndFeel::getDefaultLookAndFeel().getAlertWindowMessageFont();

    auto alert = std::make_unique<juce::AlertWindow> (title, wrap (message, font, widestLine (displayWidth)),
                                                      juce::MessageBoxIconType::WarningIcon);
    alert->addButton (juce::translate ("OK"), 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    return alert;
}
