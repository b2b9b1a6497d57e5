#pragma once

#include "engine/FirmwareUpdater.h"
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

    /** The demo package, as the updater takes it, and its version text ("1.3.2"). */
    FirmwareUpdater::PackagesInMemory getPackages() const;
    juce::String getOfferedVersion() const;

    /** The bootloader gesture, as a person makes it: knobs to minimum and the wheel up and
        the power off; the power stays off until powerOnAgain() (called once the updater
        shows that it noticed, as its texts ask), at most longestPowerOffMs. Returns at once. */
    void restartIntoBootloader();

    /** The power on again and the controls let go, if the gesture holds the power off. */
    void powerOnAgain();

    /** Writes every firmware stream the device took, in order (NN-kind.syx), and the demo
        package (package.mfw) into the folder; a stream stopped just before is waited for. */
    juce::Result record (const juce::File& folder) const;

    /** How much longer than the device's stream pause record() waits for a stream to end. */
    static constexpr int streamEndMarginMs = 200;

    /** The power comes on again at the latest after this. A poll of the updater must find
        the device gone: an inquiry that starts with the device there takes up to 3.5 s (the
        identity, then the alternative inquiry's attempts), longer on a busy machine, and
        one that ends after the device is back in its bootloader leaves the machine waiting
        for a restart that it has missed. */
    static constexpr int longestPowerOffMs = 30000;

private:
    SimulatedSession();
    void timerCallback() override;

    std::unique_ptr<Simulation> simulation;

    JUCE_DECLARE_NON_COPYABLE (SimulatedSession)
};
