#pragma once

#include <juce_core/juce_core.h>

/**
    Firmware versions as devices report them and packages name them, and as numbers that
    order them: major * 1000000 + minor * 10000 + patch * 100 + pre-release, where a release
    ("1.3.2") counts as pre-release 99, after all of its pre-releases ("1.3.2p4").
*/
namespace FirmwareVersion
{
    /** The number of a version text: "1.3.2" gives 1030299, "1.1.0p3" gives 1010003. Missing
        components count as 0, and text that is no number as well ("Unknown" gives 99).
        Components out of range wrap around instead of overflowing. Any thread. */
    int toNumber (const juce::String& text);

    /** The version text of a number made by toNumber: 1030299 gives "1.3.2", 1010003 gives
        "1.1.0p3". Any thread. */
    juce::String toText (int number);
}
