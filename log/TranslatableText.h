#pragma once

#include <juce_core/juce_core.h>
#include <vector>

/**
    A text for the user that is made below the front ends (why the definitions cannot be
    used, why a package is refused), kept as English templates with their values so that
    each reader renders it in its own language: the log, support reports and kvu's JSON in
    English (toEnglish), the window's alerts and kvu's printed lines in the user's
    (toUserLanguage).

    It is one or more lines. Each line is a template in which %1 to %9 stand for its values,
    in order. The values (names of states, files and attributes, numbers) are put in as
    they are: never translated, and never read as placeholders themselves. Write each
    template as NEEDS_TRANS ("...") where it is made: the translations' coverage test finds
    the templates that way.

    A value: any thread. toUserLanguage reads juce::translate's mappings, which the programs
    install once at start.
*/
class TranslatableText
{
public:
    /** The empty text: no line. */
    TranslatableText() = default;

    /** A text of one line.

        @param englishTemplate  the line in English, with %1 to %9 for the values: a literal
                                of ASCII characters, inside NEEDS_TRANS
        @param values           what %1, %2 ... stand for, in order
    */
    TranslatableText (const char* englishTemplate, const juce::StringArray& values = {});

    /** Adds the other text's lines after this text's. */
    TranslatableText& operator+= (const TranslatableText& other);

    /** Adds an empty line: two line ends in a row when rendered. */
    TranslatableText& addBlankLine();

    /** True when the text has no line. */
    bool isEmpty() const noexcept                  { return lines.empty(); }

    /** The lines in English, their values put in, joined by line feeds. */
    juce::String toEnglish() const;

    /** The lines as juce::translate gives their templates, their values put in, joined by
        line feeds; the same as toEnglish() while no language is installed. */
    juce::String toUserLanguage() const;

    /** Puts the values into a template in one pass: %1 to %9 become the values, a number
        without a value and any other % stay as they are, and nothing a value brings in is
        replaced again.
    */
    static juce::String fillIn (const juce::String& templateText, const juce::StringArray& values);

private:
    struct Line
    {
        juce::String englishTemplate;
        juce::StringArray values;
    };

    juce::String render (bool translated) const;

    std::vector<Line> lines;
};
