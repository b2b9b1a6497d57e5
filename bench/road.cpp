// The wall time of whole updates with the built-in definitions against the emulated devices
// on in-process ports, split into what the road has to take and what the updater adds.
//
//   bench_road [DSP member bytes = 3000] [panel member bytes = 4000]
//
// The Orvane 44 CV road runs from the user's restart into the bootloader to "Download
// complete" (members fw2, fw3 of 1016 bytes, fw4); the Lumenta and the Tarvex roads from the
// click on Install to "Download complete", their one member of the DSP member's size. The
// device restarts in 4000 ms and erases in 300 ms, as in the road tests.
#include "RoadRun.h"
#include "emulator/VirtualMidiPorts.h"
#include <cstdlib>

namespace
{
    using namespace RoadBench;

    /** In-process ports, the updater's sends timed on their way out. */
    class InProcessBed : public RoadBed
    {
    public:
        InProcessBed()    { MidiPorts::install (timed); }
        ~InProcessBed() override
        {
            device.reset();
            MidiPorts::install (nullptr);
        }

        EmulatedDevice& addDevice (Model model) override
        {
            device.reset();
            timed->clear();
            device = std::make_unique<EmulatedDevice> (ports, model);
            return *device;
        }

        std::vector<TimedPorts::Send> getSends() const override   { return timed->getSends(); }

    private:
        std::shared_ptr<VirtualMidiPorts> ports = std::make_shared<VirtualMidiPorts>();
        std::shared_ptr<TimedPorts> timed = std::make_shared<TimedPorts> (ports);
        std::unique_ptr<EmulatedDevice> device;
    };
}

int main (int argc, char** argv)
{
    const auto dspBytes = (size_t) (argc > 1 ? std::atol (argv[1]) : 3000);
    const auto panelBytes = (size_t) (argc > 2 ? std::atol (argv[2]) : 4000);

    juce::ScopedJuceInitialiser_GUI juce;

    const Road roads[] {
        orvaneRoad (dspBytes, panelBytes),
        { "Lumenta", "Lumenta", Model::lumenta, "lumta", { makeMember ("lumta-fw-" + version + ".syx", dspBytes, 0) },
          { StreamKind::firmware }, false },
        { "Tarvex", "Tarvex", Model::tarvex, "tarvex", { makeMember ("tarvex-fw-" + version + ".syx", dspBytes, 0) },
          { StreamKind::firmware }, false },
    };

    bool ok = true;

    for (auto& road : roads)
    {
        InProcessBed bed;
        ok &= runRoad (road, bed, "in-process ports");
    }

    return ok ? 0 : 1;
}
