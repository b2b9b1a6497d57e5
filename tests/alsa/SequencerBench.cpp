// Prints what the real Linux MIDI path costs on the emulated ALSA sequencer: a client's open
// and close, a port listing, a raw packet's way to the device, and how the packets of a paced
// firmware stream are spaced when they reach the device.
// Usage: bench_alsa_sequencer [stream bytes]
#include "SequencerDevice.h"
#include "SequencerDeviceNode.h"
#include "midi/SysexSender.h"
#include "support/SyntheticSysex.h"
#include <juce_audio_devices/juce_audio_devices.h>
#include <alsa/asoundlib.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
    double now() { return juce::Time::getMillisecondCounterHiRes(); }

    template <typename Work>
    double msEach (int times, Work&& work)
    {
        const auto start = now();

        for (int i = 0; i < times; ++i)
            work (i);

        return (now() - start) / times;
    }
}

int main (int argc, char** argv)
{
    SequencerDeviceNode::reexecPreloaded (argc, argv);
    const auto size = (size_t) (argc > 1 ? std::atol (argv[1]) : 20000);

    juce::ScopedJuceInitialiser_GUI juce;
    EmulatedSequencer sequencer;
    SequencerDeviceNode node (sequencer);

    if (! node.isReady())
    {
        std::printf ("no emulated sequencer: %s\n", node.getError().toRawUTF8());
        return 1;
    }

    sequencer.addMidiThrough();
    SequencerDevice orvane (sequencer, EmulatedDevice::Model::orvane44, 24);
    orvane.getDevice().plugIn();
    orvane.waitUntilInSequencer (true, 5000);

    const auto openClose = msEach (500, [] (int)
    {
        snd_seq_t* seq = nullptr;

        if (snd_seq_open (&seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) == 0)
            snd_seq_close (seq);
    });

    const auto listing = msEach (500, [] (int) { juce::MidiOutput::getAvailableDevices(); });

    auto ports = MidiPorts::createSystemPorts();
    const auto index = ports->getOutputNames().indexOf (orvane.getDevice().getPortName());
    const auto outputOpen = msEach (200, [&] (int) { ports->openOutput (index); });

    std::printf ("client open and close %.3f ms, output list %.3f ms, output open and close %.3f ms\n",
                 openClose, listing, outputOpen);

    // Raw packets without pauses: the cost of one 256-byte event on its way to the device.
    auto output = ports->openOutput (index);
    const auto stream = makeSysexStream (size);
    const auto packets = (int) (size / 256);
    const auto packet = msEach (packets, [&] (int i) { output->sendBytesNow (stream.data() + (size_t) i * 256, 256); });
    std::printf ("%d packets of 256 bytes unpaced: %.1f us a packet\n", packets, packet * 1000.0);

    // A paced stream as the updater sends it: each gap between arrivals against the sender's pause.
    const auto before = orvane.getArrivals().size();
    const juce::MemoryBlock block (stream.data(), stream.size());
    const auto start = now();

    {
        SystemClock senderClock;
        SysexSender sender (senderClock, *output, block, 0.02f, 256, 2);

        while (! sender.isFinished())
            sender.waitForProgress (1000);
    }

    const auto elapsed = now() - start;
    const auto arrivals = orvane.getArrivals();
    std::vector<double> excess;

    for (auto i = before + 1; i < arrivals.size(); ++i)
        excess.push_back (arrivals[i].ms - arrivals[i - 1].ms
                          - SysexSender::getPauseMs ((unsigned int) arrivals[i - 1].bytes, 0.02f));

    std::sort (excess.begin(), excess.end());

    if (! excess.empty())
        std::printf ("paced stream of %zu bytes: %zu packets in %.0f ms; gap beyond the pause: "
                     "min %.2f ms, median %.2f ms, max %.2f ms\n",
                     size, arrivals.size() - before, elapsed,
                     excess.front(), excess[excess.size() / 2], excess.back());

    output.reset();
    return 0;
}
