// The Orvane 44 CV road of bench_road through the system's MIDI path: JUCE's ALSA inputs,
// the project's SysEx output and alsa-lib, to the emulated sequencer of the ALSA tests (its
// device node put in place with umockdev; the program runs itself again under umockdev's
// preload library when started without it).
//
//   bench_road_alsa [DSP member bytes = 3000] [panel member bytes = 4000]
//
// The sends are timed where they reach the device (the sequencer client's arrivals): the
// pacing and the updater's share include the way through alsa-lib and the sequencer.
#include "RoadRun.h"
#include "SequencerDevice.h"
#include "SequencerDeviceNode.h"
#include <cstdlib>

namespace
{
    using namespace RoadBench;

    /** The emulated sequencer behind /dev/snd/seq; the updater uses the system's ports. */
    class AlsaBed : public RoadBed
    {
    public:
        // The id at which the ALSA tests plug in the Orvane 44 CV.
        static constexpr int clientId = 24;

        AlsaBed()
        {
            sequencer.addMidiThrough();
            MidiPorts::install (nullptr);
        }

        ~AlsaBed() override   { device.reset(); }

        bool isReady() const  { return node.isReady(); }
        juce::String getError() const { return node.getError(); }

        EmulatedDevice& addDevice (Model model) override
        {
            device.reset();
            device = std::make_unique<SequencerDevice> (sequencer, model, clientId);
            return device->getDevice();
        }

        std::vector<TimedPorts::Send> getSends() const override
        {
            std::vector<TimedPorts::Send> sends;

            // Every firmware packet here is at least 256 bytes; the commands and inquiries are short.
            for (auto& a : device->getArrivals())
                sends.push_back ({ a.ms, a.bytes, a.bytes >= 32, a.message });

            return sends;
        }

    private:
        EmulatedSequencer sequencer;
        SequencerDeviceNode node { sequencer };
        std::unique_ptr<SequencerDevice> device;
    };
}

int main (int argc, char** argv)
{
    SequencerDeviceNode::reexecPreloaded (argc, argv);
    const auto dspBytes = (size_t) (argc > 1 ? std::atol (argv[1]) : 3000);
    const auto panelBytes = (size_t) (argc > 2 ? std::atol (argv[2]) : 4000);

    juce::ScopedJuceInitialiser_GUI juce;
    AlsaBed bed;

    if (! bed.isReady())
    {
        std::fprintf (stderr, "bench_road_alsa: %s\n", bed.getError().toRawUTF8());
        return 1;
    }

    return runRoad (orvaneRoad (dspBytes, panelBytes), bed, "emulated ALSA sequencer") ? 0 : 1;
}
