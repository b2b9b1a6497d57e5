#pragma once

#include "engine/FirmwareUpdater.h"
#include "firmware/FirmwarePackage.h"
#include <juce_events/juce_events.h>

class Simulation;

/**
    --simulate: the simulated Orvane 44 CV (emulator/Simulation.h) on in-process ports
    for as long as the session lives, its demo package, and the simulated user's hands
    on it. Message thread only.
*/
class SimulatedSession : private juce::Timer
{
public:
    ~SimulatedSession() override;

    /** A session when asked for one (the simulated device plugged in), otherwise null. */
    static std::unique_ptr<SimulatedSession> startIf (bool wanted);

    /** The demo package, as the updater takes it, and its verification. */
    FirmwareUpdater::PackagesInMemory getPackages() const;
    FirmwarePackage::Verification verifyPackage() const;

    /** The bootloader gesture, as a person makes it: knobs to minimum and the wheel up,
        the power off and, after powerOffMs, on again; then the controls are let go.
        Returns at once; the power comes back on from the message loop. */
    void restartIntoBootloader();

    /** Writes every firmware stream the device took, in order (NN-kind.syx), and the demo
        package (package.mfw) into the folder; a stream stopped just before is waited for. */
    juce::Result record (const juce::File& folder) const;

    /** How much longer than the device's stream pause record() waits for a stream to end. */
    static constexpr int streamEndMarginMs = 200;

    /** Long enough for a whole poll of the updater to find the device gone: an inquiry that
        starts with the device there takes up to 3.5 s (the identity, then the alternative
        inquiry's attempts), and one that ends before the device is back in its bootloader
        leaves the machine waiting for a restart that it has missed. */
    static constexpr int powerOffMs = 5000;

private:
    SimulatedSession();
    void timerCallback() override;

    std::unique_ptr<Simulation> simulation;

    JUCE_DECLARE_NON_COPYABLE (SimulatedSession)
};
