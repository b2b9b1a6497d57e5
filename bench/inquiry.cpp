// How long one pinned device inquiry of each kind takes against the emulated devices, beside
// the waits it cannot end early: an answer ends each reply wait, but the Orvane 44 CV's
// alternative inquiry leaves 500 ms after the Identity Request (the pace of a port's
// requests), and its bootloader is told by five attempts left unanswered 500 ms each. Each run
// starts when the port's turn has come (a second after the run before), so that the pace
// between runs is not counted. What lies above is the selector's own overhead: port openings
// on the message thread, sending and the hand-over of the answer.
#include "midi/MIDIPortsSelector.h"
#include "emulator/VirtualMidiPorts.h"
#include "emulator/EmulatedDevice.h"
#include "support/MessagePump.h"
#include "support/PollThread.h"
#include <juce_events/juce_events.h>
#include <algorithm>
#include <cstdio>

namespace
{
    using R = MIDIPortsSelector::Result;

    struct Kind
    {
        const char* name;
        EmulatedDevice::Model model;
        EmulatedDevice::Boot boot;
        unsigned short deviceID;
        R expected;
        double fixedWaitsMs;
    };
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    const Kind kinds[] {
        { "0008 Tarvex application",       EmulatedDevice::Model::tarvex,   EmulatedDevice::Boot::normal,     0x0008, R::deviceDetected,     0.0 },
        { "000B Lumenta application",      EmulatedDevice::Model::lumenta,  EmulatedDevice::Boot::normal,     0x000b, R::deviceDetected,     0.0 },
        { "000B Lumenta bootloader",       EmulatedDevice::Model::lumenta,  EmulatedDevice::Boot::bootloader, 0x000b, R::bootloaderDetected, 0.0 },
        { "000C Orvane 44 CV application", EmulatedDevice::Model::orvane44, EmulatedDevice::Boot::normal,     0x000c, R::deviceDetected,     500.0 },
        { "000C Orvane 44 CV bootloader",  EmulatedDevice::Model::orvane44, EmulatedDevice::Boot::bootloader, 0x000c, R::bootloaderDetected, 3000.0 },
    };

    constexpr int runs = 3;
    std::printf ("%-32s %10s %10s %12s   (%d runs each, pinned ports)\n", "inquiry", "fixed ms", "worst ms", "overhead ms", runs);

    int failures = 0;

    for (auto& kind : kinds)
    {
        auto ports = std::make_shared<VirtualMidiPorts>();
        MidiPorts::install (ports);

        {
            EmulatedDevice device (ports, kind.model);
            device.plugIn (kind.boot);

            SystemClock clock;
            MIDIPortsSelector selector { clock };
            auto name = device.getPortName();
            selector.selectMidiInputByName (name);
            selector.selectMidiOutputByName (name);

            double worst = 0;

            for (int run = 0; run < runs; ++run)
            {
                test_support::pumpFor (selector.getMillisecondsUntilTurn());
                test_support::PollThread poll (clock, [&] { return selector.processMIDIDeviceInquiry (kind.deviceID, false, 1000); });
                poll.startThread();

                if (! test_support::pumpUntil ([&] { return poll.finished.load(); }, 60000) || poll.result != kind.expected)
                    ++failures;

                worst = std::max (worst, poll.elapsedMs.load());
            }

            std::printf ("%-32s %10.0f %10.1f %12.1f%s\n", kind.name, kind.fixedWaitsMs, worst,
                         worst - kind.fixedWaitsMs, failures > 0 ? "   unexpected result" : "");
        }

        MidiPorts::install (nullptr);
    }

    return failures == 0 ? 0 : 1;
}
