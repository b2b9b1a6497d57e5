#include "FirmwareVersion.h"

int FirmwareVersion::toNumber (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, ".p", {});

    auto component = [&tokens] (int i) { return i < tokens.size() ? tokens[i].getIntValue() : 0; };
    const int pre = tokens.size() == 4 ? component (3) : 99;

    // Unsigned arithmetic: out-of-range components wrap instead of overflowing.
    const auto sum = (unsigned int) component (0) * 1000000u + (unsigned int) component (1) * 10000u
                   + (unsigned int) component (2) * 100u + (unsigned int) pre;
    return (int) sum;
}

juce::String FirmwareVersion::toText (int number)
{
    const int major = number / 1000000;
    const int minor = (number % 1000000) / 10000;
    const int patch = (number % 10000) / 100;
    const int pre = number % 100;

    if (pre == 99)
        return juce::String::formatted ("%d.%d.%d", major, minor, patch);

    return juce::String::formatted ("%d.%d.%dp%d", major, minor, patch, pre);
}
