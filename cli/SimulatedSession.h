#pragma once

#include <juce_core/juce_core.h>
#include <memory>

/** --simulate: the emulated device on in-process ports, for as long as the session lives. */
class SimulatedSession
{
public:
    ~SimulatedSession();

    /** A session when asked for one, otherwise null. */
    static std::unique_ptr<SimulatedSession> startIf (bool wanted);

    /** The demo package the simulated device expects, as a file. */
    juce::File getPackageFile() const;

    /** The user's hands: the device is power-cycled into its bootloader. */
    void restartIntoBootloader();

    /** Writes what the device received into the folder. */
    void record (const juce::File& folder);

private:
    SimulatedSession();
};
