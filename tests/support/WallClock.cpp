#include "WallClock.h"
#include <atomic>

namespace
{
    std::atomic<long> wallClockOffsetSeconds { 0 };
}

#if JUCE_LINUX
 #include <sys/syscall.h>
 #include <sys/time.h>
 #include <unistd.h>

// This definition takes the place of the C library's gettimeofday in every program that links
// this file (it is compiled alone, so only those that call stepWallClock do), for JUCE's code too.
extern "C" int gettimeofday (struct timeval* __restrict tv, void* __restrict tz) noexcept
{
    const auto result = (int) syscall (SYS_gettimeofday, tv, tz);

    if (result == 0)   // tv is never null: the C library declares it so
        tv->tv_sec += wallClockOffsetSeconds.load();

    return result;
}

bool test_support::canStepWallClock() { return true; }
#else
bool test_support::canStepWallClock() { return false; }
#endif

void test_support::stepWallClock (juce::int64 seconds)
{
    jassert (canStepWallClock());
    wallClockOffsetSeconds = (long) seconds;
}
