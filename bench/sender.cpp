// Prints how closely the packet sender keeps its pacing, and how fast it answers a stop,
// sending a synthetic stream to an in-process port.
// Usage: bench_sender [stream bytes] [packet size]
#include "midi/SysexSender.h"
#include "midi/ThreadStop.h"
#include "emulator/VirtualMidiPorts.h"
#include "support/SyntheticSysex.h"
#include <cstdio>
#include <cstdlib>

namespace
{
    juce::MemoryBlock makeStream (size_t size)
    {
        const auto bytes = makeSysexStream (size);
        return juce::MemoryBlock (bytes.data(), bytes.size());
    }

    double now() { return juce::Time::getMillisecondCounterHiRes(); }
}

int main (int argc, char** argv)
{
    const auto size = (size_t) (argc > 1 ? std::atol (argv[1]) : 10000);
    const auto packetSize = (unsigned int) (argc > 2 ? std::atoi (argv[2]) : 256);

    auto ports = std::make_shared<VirtualMidiPorts>();
    std::vector<size_t> packets;
    ports->addOutput ("Device", [&] (const juce::uint8*, size_t n) { packets.push_back (n); });
    auto output = ports->openOutput (0);
    const auto stream = makeStream (size);

    // Pacing: the whole send against the sum of the pauses it must make.
    {
        const auto start = now();
        SystemClock senderClock;
        SysexSender sender (senderClock, *output, stream, 0.5f, packetSize, 2);
        int wakeUps = 0;

        while (! sender.isFinished())
        {
            sender.waitForProgress (1000);
            ++wakeUps;
        }

        const auto elapsed = now() - start;
        double pauses = 0;

        for (auto n : packets)
            pauses += SysexSender::getPauseMs ((unsigned int) n, 0.5f);

        std::printf ("stream %zu bytes, packet size %u: %zu packets, %u bytes sent\n",
                     size, packetSize, packets.size(), sender.getBytesSent());
        std::printf ("  pauses %.0f ms, whole send %.1f ms, overhead %.1f ms (%.3f ms a packet), %d progress wake-ups\n",
                     pauses, elapsed, elapsed - pauses, (elapsed - pauses) / (double) juce::jmax<size_t> (1, packets.size()), wakeUps);
    }

    // Stop: a request made during a long pause.
    {
        SystemClock senderClock;
        SysexSender sender (senderClock, *output, stream, 10000.0f, packetSize, 2);

        juce::Thread::sleep (20);   // the first packet is out, its pause under way

        const auto start = now();
        const auto stopped = stopThreadWithoutForce (sender, 4000);
        std::printf ("  stop during a pause: %s after %.2f ms\n", stopped ? "ended" : "NOT ended", now() - start);
    }

    return 0;
}
