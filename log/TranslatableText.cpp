#include "TranslatableText.h"

TranslatableText::TranslatableText (const char* englishTemplate, const juce::StringArray& values)
    : lines { { englishTemplate, values } }
{
}

TranslatableText& TranslatableText::operator+= (const TranslatableText& other)
{
    lines.insert (lines.end(), other.lines.begin(), other.lines.end());
    return *this;
}

TranslatableText& TranslatableText::addBlankLine()
{
    lines.push_back ({});
    return *this;
}

juce::String TranslatableText::toEnglish() const
{
    return render (false);
}

juce::String TranslatableText::toUserLanguage() const
{
    return render (true);
}

juce::String TranslatableText::render (bool translated) const
{
    juce::StringArray rendered;

    for (const auto& line : lines)
    {
        // A blank line is no text to look up.
        const auto text = translated && line.englishTemplate.isNotEmpty() ? juce::translate (line.englishTemplate)
                                                                          : line.englishTemplate;
        rendered.add (fillIn (text, line.values));
    }

    return rendered.joinIntoString ("\n");
}

juce::String TranslatableText::fillIn (const juce::String& templateText, const juce::StringArray& values)
{
    juce::String result;
    auto start = templateText.getCharPointer();

    for (auto p = start; ! p.isEmpty();)
    {
        const auto placeholder = p;

        if (p.getAndAdvance() != '%' || p.isEmpty())
            continue;

        const auto digit = *p;

        if (digit < '1' || digit > '9' || (int) (digit - '1') >= values.size())
            continue;

        result += juce::String (start, placeholder);
        result += values[(int) (digit - '1')];
        start = ++p;
    }

    return result + juce::String (start);
}
