#pragma once

#include <juce_core/juce_core.h>

/** Of a rule's tables, one per platform and all compiled everywhere (so that each can be
    checked on any platform), returns the one of this build.

    @param onWindows, onMac, onLinux  the rule's table for each platform; Linux's also
                                      serves any other platform

    Any thread; it is chosen at compile time.
*/
template <typename Table>
constexpr const Table& thisPlatformsTable (const Table& onWindows, const Table& onMac, const Table& onLinux)
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (onMac, onLinux);
    return onWindows;
   #elif JUCE_MAC
    juce::ignoreUnused (onWindows, onLinux);
    return onMac;
   #else
    juce::ignoreUnused (onWindows, onMac);
    return onLinux;
   #endif
}
