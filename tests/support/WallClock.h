#pragma once

#include <juce_core/juce_core.h>

namespace test_support
{
    /** True where stepWallClock can move the wall clock (Linux, where the C library's
        gettimeofday is replaced). Any thread. */
    bool canStepWallClock();

    /** Sets this process's wall clock (gettimeofday, which juce::Time::getCurrentTime reads)
        this many seconds off the system's, as NTP or a user setting the time would step it;
        0 puts it back. The monotonic clock is left alone. Any thread. */
    void stepWallClock (juce::int64 seconds);
}
