#include "WallClock.h"
#include <atomic>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

// This definition takes the place of the C library's gettimeofday in every program that links
// this file (it is compiled alone, so only those that call stepWallClock do), for JUCE's code too.
namespace
{
    std::atomic<long> wallClockOffsetSeconds { 0 };
}

void test_support::stepWallClock (juce::int64 seconds)
{
    wallClockOffsetSeconds = (long) seconds;
}

extern "C" int gettimeofday (struct timeval* __restrict tv, void* __restrict tz) noexcept
{
    const auto result = (int) syscall (SYS_gettimeofday, tv, tz);

    if (result == 0)   // tv is never null: the C library declares it so
        tv->tv_sec += wallClockOffsetSeconds.load();

    return result;
}
