/*
 * Runs real sender threads against in-memory outputs and checks the packets, the byte count and
 * the pauses between them. Constructing a SysexSender starts the send, so the output, stream and
 * clock are set up first, and any packet callback must be in place by then. The tests then follow
 * the send through waitForProgress and isFinished, or stop it, and compare getBytesSent with what
 * the device side received. Since the machine may be slow, pauses are checked from below, and
 * wake-ups against limits far from the expected time.
 */
#include "midi/SysexSender.h"
#include "midi/ThreadStop.h"
#include "emulator/VirtualMidiPorts.h"
#include "support/SyntheticSysex.h"
#include <gtest/gtest.h>
#include <cmath>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    juce::MemoryBlock makeStream (size_t size)
    {
        const auto bytes = makeSysexStream (size);
        return juce::MemoryBlock (bytes.data(), bytes.size());
    }

    /** An output whose device side records every packet and when it arrived. */
    struct RecordingOutput
    {
        // The callback captures this, so the recorder must stay at one address for as long as the
        // ports can deliver to it.
        RecordingOutput()
        {
            ports->addOutput ("Device", [this] (const juce::uint8* data, size_t n)
            {
                // Guards packets and times, which the test's thread reads while the sender may
                // still be delivering.
                const juce::ScopedLock sl (lock);
                packets.emplace_back (data, data + n);
                times.push_back (juce::Time::getMillisecondCounterHiRes());

                // Called with the lock held and after the packet was stored, so the count includes
                // the current packet.
                if (onPacket)
                    onPacket (packets.size());

                // Signalled last, so whoever wakes finds the packet and its time already recorded.
                arrived.signal();
            });

            output = ports->openOutput (0);
        }

        // Declared before output, so that the opened output is destroyed before the ports it came
        // from.
        std::shared_ptr<VirtualMidiPorts> ports = std::make_shared<VirtualMidiPorts>();
        std::unique_ptr<MidiPorts::Output> output;
        std::function<void (size_t numPackets)> onPacket;
        juce::CriticalSection lock;
        std::vector<Bytes> packets;
        std::vector<double> times;
        juce::WaitableEvent arrived;
    };

    void waitUntilFinished (SysexSender& sender)
    {
        // Waits at most 1000 x 100 ms, so a sender that hangs fails the test instead of blocking
        // it.
        for (int i = 0; i < 1000 && ! sender.isFinished(); ++i)
            sender.waitForProgress (100);

        // A fatal failure in a helper leaves only the helper; the calling test goes on with its
        // own checks.
        ASSERT_TRUE (sender.isFinished());
    }
}

TEST (SysexSender, PauseIsTheLineTimeTruncatedPlusTheWaitTruncated)
{
    struct Case { unsigned int length; float waitTime; int pause; };

    // The rows fit 0.384 ms a byte. 200 bytes take 76.8 ms, cut to 76; adding 0.5 and truncating
    // again gives 76, where the untruncated sum of 77.3 would give 77.
    for (auto c : { Case { 256, 0.02f, 98 }, Case { 256, 0.082f, 98 }, Case { 488, 0.5f, 187 },
                    Case { 200, 0.5f, 76 }, Case { 256, 5.0f, 103 }, Case { 511, 0.02f, 196 },
                    Case { 314, 0.082f, 120 }, Case { 502, 0.5f, 192 }, Case { 125, 0.5f, 48 },
                    Case { 1, 0.5f, 0 }, Case { 3, 0.9f, 1 },
                    // The sum is formed in single precision: 98 plus the float just below 1
                    // rounds up to 99, where double precision would truncate to 98.
                    Case { 256, std::nextafter (1.0f, 0.0f), 99 } })
        EXPECT_EQ (SysexSender::getPauseMs (c.length, c.waitTime), c.pause) << c.length << " + " << c.waitTime;
}

TEST (SysexSender, CutsTheStreamIntoPacedPacketsWithoutAShortLastOne)
{
    struct Case
    {
        size_t size;
        unsigned int packetSize;
        float waitTime;
        // Bytes left off the end of the stream, not its start; as many as the stream holds, or
        // more, means nothing is sent.
        int omitted;
        std::vector<size_t> packetSizes;
    };

    // A remainder shorter than a packet joins the packet before it: 1000 is 256 + 256 + 488, not
    // 256 x 3 + 232. The last packet can therefore reach twice the packet size less one.
    const Case cases[] {
        { 1000, 256, 0.5f, 0, { 256, 256, 488 } },
        { 200,  256, 0.5f, 0, { 200 } },
        { 768,  256, 5.0f, 0, { 256, 256, 256 } },
        { 1016, 256, 0.02f, 2, { 256, 256, 502 } },
        { 1016, 256, 0.5f, 1016, {} },
        { 1016, 256, 0.5f, 2000, {} },
        { 100,  32,  0.5f, 0, { 32, 32, 36 } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.size) + " bytes, " + juce::String (c.omitted) + " omitted");
        RecordingOutput recorder;
        const auto stream = makeStream (c.size);
        double end = 0;

        {
            SystemClock senderClock;
            SysexSender sender (senderClock, *recorder.output, stream, c.waitTime, c.packetSize, c.omitted);
            waitUntilFinished (sender);
            // Taken once the sender has finished, this closes the last packet's pause, which has
            // no next arrival to measure against.
            end = juce::Time::getMillisecondCounterHiRes();
            // Subtracted as signed numbers, so 1016 - 2000 becomes negative and is raised to 0
            // instead of wrapping round.
            EXPECT_EQ (sender.getBytesSent(), (unsigned int) juce::jmax (0, (int) c.size - c.omitted));
        }

        const juce::ScopedLock sl (recorder.lock);
        // Fatal, because the loops below index packetSizes by the number of recorded packets.
        ASSERT_EQ (recorder.packets.size(), c.packetSizes.size());

        // Every packet is the stream's bytes at offset i x packetSize, unchanged.
        Bytes joined;

        for (size_t i = 0; i < recorder.packets.size(); ++i)
        {
            EXPECT_EQ (recorder.packets[i].size(), c.packetSizes[i]);
            // Checked before the packet is appended: all packets before this one must have had the
            // full size, so only the last may differ.
            EXPECT_EQ (joined.size(), i * c.packetSize);
            joined.insert (joined.end(), recorder.packets[i].begin(), recorder.packets[i].end());
        }

        const auto* s = static_cast<const juce::uint8*> (stream.getData());
        EXPECT_EQ (joined, Bytes (s, s + joined.size()));

        // Each packet is followed by at least its pause (nothing is said about an upper bound).
        for (size_t i = 0; i < recorder.packets.size(); ++i)
        {
            const auto next = i + 1 < recorder.times.size() ? recorder.times[i + 1] : end;
            // One millisecond of tolerance for the clock readings: a pause of 98 passes from a gap
            // of 97.
            EXPECT_GE (next - recorder.times[i] + 1.0,
                       SysexSender::getPauseMs ((unsigned int) c.packetSizes[i], c.waitTime)) << "packet " << i;
        }
    }
}

TEST (SysexSender, AStopAfterTheSecondPacketCountsItAndSendsNoThird)
{
    RecordingOutput recorder;
    const auto stream = makeStream (1000);
    SystemClock senderClock;
    std::unique_ptr<SysexSender> sender;
    juce::WaitableEvent created;

    // The device side asks for the stop as the second packet arrives, so it lands in that
    // packet's pause, whatever the machine's timing.
    recorder.onPacket = [&] (size_t numPackets)
    {
        if (numPackets == 2)
        {
            // Sending starts inside the constructor, so a packet could arrive before the pointer
            // is assigned. The wait holds the callback until it is.
            created.wait (5000);
            // This only requests the stop and does not wait for the thread, so it can be called
            // while a packet is being delivered.
            sender->signalThreadShouldExit();
        }
    };

    sender = std::make_unique<SysexSender> (senderClock, *recorder.output, stream, 0.5f, 256u, 0);
    created.signal();
    waitUntilFinished (*sender);

    EXPECT_EQ (sender->getBytesSent(), 512u);
    EXPECT_TRUE (stopThreadWithoutForce (*sender, 4000));
    const juce::ScopedLock sl (recorder.lock);
    EXPECT_EQ (recorder.packets.size(), 2u);
}

TEST (SysexSender, AStopRequestCutsALongPauseShort)
{
    RecordingOutput recorder;
    const auto stream = makeStream (1000);

    // A minute-long pause: only an interruptible wait lets the thread end within
    // the grace period.
    SystemClock senderClock;
    SysexSender sender (senderClock, *recorder.output, stream, 60000.0f, 256u, 0);
    // Stopping before the first packet would leave nothing to count, so the test waits until it
    // has arrived and the long pause lies ahead.
    ASSERT_TRUE (recorder.arrived.wait (5000));

    EXPECT_TRUE (stopThreadWithoutForce (sender, 4000));
    EXPECT_TRUE (sender.isFinished());
    EXPECT_EQ (sender.getBytesSent(), 256u);   // the packet went out: it counts
}

TEST (SysexSender, WaitForProgressWakesOnEachPacketAndAtTheEnd)
{
    RecordingOutput recorder;
    const auto stream = makeStream (1000);
    SystemClock senderClock;
    SysexSender sender (senderClock, *recorder.output, stream, 0.5f, 256u, 0);

    std::vector<unsigned int> seen;
    int calls = 0;

    while (! sender.isFinished() && calls < 20)
    {
        // A minute-long time-out: a return well before it is a wake-up by progress.
        const auto before = juce::Time::getMillisecondCounterHiRes();
        sender.waitForProgress (60000);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 30000.0);
        ++calls;

        // A wake-up at the end may bring no new bytes, so only changed counts are kept.
        if (seen.empty() || seen.back() != sender.getBytesSent())
            seen.push_back (sender.getBytesSent());
    }

    EXPECT_TRUE (sender.isFinished());
    EXPECT_EQ (seen.back(), 1000u);
    // Three packets and the end make four wake-ups; the limit leaves room for a few extra but not
    // for a busy loop.
    EXPECT_LE (calls, 8);

    // Once finished, it no longer waits: a wait of its whole minute would show.
    const auto before = juce::Time::getMillisecondCounterHiRes();
    sender.waitForProgress (60000);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 30000.0);
}

TEST (SysexSender, AnOutputThatBreaksEndsTheSendWithoutCountingThePacket)
{
    /** Takes packets until the third, which it fails, and counts every call after it. */
    struct BreakingOutput : MidiPorts::Output
    {
        juce::String getName() const override             { return "Breaking"; }
        // Does nothing and counts nothing, so a packet sent this way would be missing from the
        // totals below.
        void sendMessageNow (const juce::MidiMessage&) override {}
        void sendBytesNow (const void*, size_t) override   { if (++sends >= 3) broken = true; }
        bool isBroken() const override                     { return broken.load(); }

        // Atomic because the sender's thread writes them while the test's thread reads them.
        std::atomic<int> sends { 0 };
        std::atomic<bool> broken { false };
    };

    BreakingOutput output;
    const auto stream = makeStream (2048);
    SystemClock senderClock;
    SysexSender sender (senderClock, output, stream, 0.0f, 256, 0);
    waitUntilFinished (sender);

    EXPECT_TRUE (sender.hasOutputBroken());
    // The stream would make eight packets. The third was handed over but failed, so only the first
    // two count.
    EXPECT_EQ (sender.getBytesSent(), 2u * 256u);
    // Exactly three calls: the break is noticed right after the third packet and no fourth is
    // tried.
    EXPECT_EQ (output.sends.load(), 3);
}
