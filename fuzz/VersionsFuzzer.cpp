// The two version conversions. Any int survives the way to text and back. A text survives the
// way to a number and back when it is in the one form intVersionToString writes: decimal
// numbers without leading zeros or signs, minor and patch below 100, a pre-release number
// below 99, and a value that fits an int.
#include "FuzzSupport.h"

#include <cstring>

namespace
{
    void checkNumberRoundTrip (int version)
    {
        const auto text = MIDIPortsSelector::intVersionToString (version);
        const auto back = MIDIPortsSelector::stringVersionToInt (text);

        if (back != version)
            FuzzSupport::fail (juce::String (version) + " -> \"" + text + "\" -> " + juce::String (back));
    }

    /** A number as intVersionToString writes one: "0" or digits without a leading zero, below limit. */
    bool readCanonicalNumber (juce::String::CharPointerType& p, juce::int64 limit, juce::int64& value)
    {
        if (! p.isDigit() || (*p == '0' && (p + 1).isDigit()))
            return false;

        value = 0;

        while (p.isDigit())
        {
            value = value * 10 + (*p - '0');
            ++p;

            if (value >= limit)
                return false;
        }

        return true;
    }

    bool isCanonicalText (const juce::String& text)
    {
        auto p = text.getCharPointer();
        juce::int64 major = 0, minor = 0, patch = 0, pre = 99;

        // (The pointer steps over a dot only: stepping over the text's end is a fault.)
        const auto skipDot = [&p] { return *p == '.' && (++p, true); };

        if (! readCanonicalNumber (p, 1000000, major) || ! skipDot()
             || ! readCanonicalNumber (p, 100, minor) || ! skipDot()
             || ! readCanonicalNumber (p, 100, patch))
            return false;

        if (*p == 'p')
        {
            ++p;

            if (! readCanonicalNumber (p, 99, pre))
                return false;
        }

        return p.isEmpty() && major * 1000000 + minor * 10000 + patch * 100 + pre <= std::numeric_limits<int>::max();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size >= sizeof (int))
    {
        int version;
        std::memcpy (&version, data, sizeof (int));
        checkNumberRoundTrip (version);
    }

    // Text as it comes from a file name or a device: any bytes that are valid UTF-8.
    if (! juce::CharPointer_UTF8::isValidString ((const char*) data, (int) size))
        return 0;

    const auto text = juce::String::fromUTF8 ((const char*) data, (int) size);
    const auto version = MIDIPortsSelector::stringVersionToInt (text);
    checkNumberRoundTrip (version);

    if (isCanonicalText (text) && MIDIPortsSelector::intVersionToString (version) != text)
        FuzzSupport::fail ("\"" + text + "\" -> " + juce::String (version) + " -> \""
                           + MIDIPortsSelector::intVersionToString (version) + "\"");

    return 0;
}
