#include "SimulatedSession.h"

SimulatedSession::SimulatedSession() = default;
SimulatedSession::~SimulatedSession() = default;

std::unique_ptr<SimulatedSession> SimulatedSession::startIf (bool wanted)
{
    if (! wanted)
        return {};

    return std::unique_ptr<SimulatedSession> (new SimulatedSession());
}

juce::File SimulatedSession::getPackageFile() const { return {}; }
void SimulatedSession::restartIntoBootloader() {}
void SimulatedSession::record (const juce::File&) {}
