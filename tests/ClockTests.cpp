// The clocks: the system clock's waits, and the virtual clock that moves only while every
// thread enrolled with it waits on it.
#include <gtest/gtest.h>
#include "clock/VirtualClock.h"
#include "clock/ClockedThread.h"
#include <atomic>
#include <thread>

namespace
{
    constexpr Clock::Micros ms = 1000;

    TEST (ClockAfter, SaturatesAndKeepsNeverForNegativeTimes)
    {
        EXPECT_EQ (Clock::after (5, -1.0), Clock::never);
        EXPECT_EQ (Clock::after (5, 0.0), 5);
        EXPECT_EQ (Clock::after (5, 1.5), 1505);
        EXPECT_EQ (Clock::after (Clock::never - 10, 1.0), Clock::never);
        EXPECT_EQ (Clock::after (0, 1.0e300), Clock::never);
    }

    TEST (SystemClockTest, IsMonotonicAnd64Bit)
    {
        SystemClock clock;
        const auto a = clock.now();
        const auto b = clock.now();
        EXPECT_LE (a, b);
        // Past the 32-bit millisecond counter's wrap after 49.7 days on a machine up that long:
        // the reading is in microseconds of a 64-bit counter, never wrapped.
        EXPECT_GT (a, 0);
    }

    TEST (SystemClockTest, EventsWakeWaitsAndKeepAnEarlySignal)
    {
        SystemClock clock;
        Clock::Event e (clock);

        EXPECT_FALSE (e.wait (1.0));
        e.signal();
        EXPECT_TRUE (e.wait (0.0)) << "a signal before the wait is kept";
        EXPECT_FALSE (e.wait (0.0)) << "and taken by that wait";

        std::thread signaller ([&] { e.signal(); });
        EXPECT_TRUE (e.wait (-1.0));
        signaller.join();

        e.signal();
        e.reset();
        EXPECT_FALSE (e.wait (0.0));
    }

    TEST (VirtualClockTest, AWaitWithNobodyEnrolledJumpsToItsDeadline)
    {
        VirtualClock clock;
        Clock::Event e (clock);
        const auto start = clock.now();

        EXPECT_FALSE (e.wait (30000.0));
        EXPECT_EQ (clock.now(), start + 30000 * ms);
    }

    TEST (VirtualClockTest, TimeHoldsStillWhileAnEnrolledThreadWorks)
    {
        VirtualClock clock;
        auto worker = clock.enrol();   // enrolled, not yet waiting: at work
        Clock::Event e (clock);
        const auto start = clock.now();
        std::atomic<bool> done { false };

        std::thread waiter ([&] { e.wait (50.0); done = true; });

        // Real time passes; the virtual clock does not, as the worker is at work.
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        EXPECT_FALSE (done.load());
        EXPECT_EQ (clock.now(), start);

        worker.release();   // the worker ends: nobody holds the clock any more
        waiter.join();
        EXPECT_TRUE (done.load());
        EXPECT_EQ (clock.now(), start + 50 * ms);
    }

    /** Two enrolled threads that take turns through events: the time moves in the steps of
        their waits and never beyond the next deadline. */
    class PingPong : public ClockedThread
    {
    public:
        PingPong (Clock& c, std::vector<Clock::Micros>& t) : ClockedThread ("PingPong", c), times (t) {}
        ~PingPong() override { stopThread (5000); }

        void runClocked() override
        {
            for (int i = 0; i < 5 && ! threadShouldExit(); ++i)
            {
                wait (100.0);   // nothing notifies: each wait runs its 100 ms
                times.push_back (getClock().now());
            }
        }

        std::vector<Clock::Micros>& times;
    };

    TEST (VirtualClockTest, AClockedThreadsWaitsRunTheirTimeAtOnce)
    {
        VirtualClock clock;
        const auto start = clock.now();
        std::vector<Clock::Micros> times;
        const auto realStart = juce::Time::getMillisecondCounterHiRes();

        {
            PingPong thread (clock, times);
            thread.startThread();
            ASSERT_TRUE (thread.waitForThreadToExit (10000));
        }

        ASSERT_EQ (times.size(), 5u);

        for (size_t i = 0; i < times.size(); ++i)
            EXPECT_EQ (times[i], start + (Clock::Micros) (i + 1) * 100 * ms);

        // Half a second of the clock took (much) less real time; no assertion on how much less.
        RecordProperty ("real_ms", juce::String (juce::Time::getMillisecondCounterHiRes() - realStart).toStdString());
    }

    TEST (VirtualClockTest, ASignalWakesBeforeTheDeadlineAndTheTimeStaysAtTheSignal)
    {
        VirtualClock clock;
        auto mine = clock.enrol();
        mine.bindToThisThread();
        Clock::Event answer (clock), tick (clock);
        const auto start = clock.now();

        // The "device" answers 20 ms after it is asked; the asker waits up to 1000 ms.
        auto deviceParticipant = clock.enrol();
        std::thread device ([&, p = std::move (deviceParticipant)]() mutable
        {
            p.bindToThisThread();
            tick.wait (20.0);
            answer.signal();
        });

        EXPECT_TRUE (answer.wait (1000.0));
        EXPECT_EQ (clock.now(), start + 20 * ms);
        device.join();
        mine.release();
    }

    TEST (VirtualClockTest, AStopRequestEndsAClockedThreadsWaitWithoutTime)
    {
        VirtualClock clock;

        struct Sleeper : ClockedThread
        {
            explicit Sleeper (Clock& c) : ClockedThread ("Sleeper", c) {}
            ~Sleeper() override { stopThread (5000); }
            void runClocked() override { while (! threadShouldExit()) wait (-1.0); }
        };

        const auto start = clock.now();
        Sleeper s (clock);
        s.startThread();
        EXPECT_TRUE (s.stopThread (5000));
        EXPECT_EQ (clock.now(), start);
    }

    TEST (VirtualClockTest, ARealTimeLimitedSleepComesBackWhileOthersWork)
    {
        VirtualClock clock;
        auto other = clock.enrol();   // at work for good
        auto mine = clock.enrol();
        mine.bindToThisThread();
        const auto start = clock.now();

        EXPECT_FALSE (clock.sleepUntil (start + 10 * ms, 5));
        EXPECT_EQ (clock.now(), start);
        EXPECT_EQ (clock.getWorking(), 2) << "the sleeper is at work again";

        other.release();
        EXPECT_TRUE (clock.sleepUntil (start + 10 * ms, 5000));
        EXPECT_EQ (clock.now(), start + 10 * ms);
        mine.release();
        EXPECT_EQ (clock.getWorking(), 0);
    }
}
