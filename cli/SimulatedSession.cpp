/*
 * Holds a simulated device for one command-line run and acts on its power and controls. startIf()
 * gives a session or null, so callers test the pointer to learn whether they are simulating.
 * restartIntoBootloader() cuts the power and starts a timer; powerOnAgain(), or the timer if
 * nobody calls it, brings the power back. record() belongs after the last send.
 */
#include "SimulatedSession.h"
#include "emulator/Simulation.h"
#include "midi/FirmwareVersion.h"

SimulatedSession::SimulatedSession()
    : simulation (std::make_unique<Simulation>())
{
}

SimulatedSession::~SimulatedSession()
{
    // A callback after this would act on a simulation being destroyed.
    stopTimer();
}

std::unique_ptr<SimulatedSession> SimulatedSession::startIf (bool wanted)
{
    if (! wanted)
        return {};

    // The constructor is private, out of reach of std::make_unique.
    return std::unique_ptr<SimulatedSession> (new SimulatedSession());
}

FirmwareUpdater::PackagesInMemory SimulatedSession::getPackages() const
{
    return simulation->getPackagesInMemory();
}

juce::String SimulatedSession::getOfferedVersion() const
{
    // The text the updater lists the package by.
    return FirmwareVersion::toText (FirmwareVersion::toNumber (simulation->getVersions().offered.toString()));
}

void SimulatedSession::restartIntoBootloader()
{
    simulation->setFrontPanel ({ 0.0f, 0.0f, 1.0f });
    simulation->setPower (false);
    startTimer (longestPowerOffMs);
}

void SimulatedSession::powerOnAgain()
{
    // The running timer is the mark that the gesture holds the power off; at other times a call
    // changes nothing.
    if (! isTimerRunning())
        return;

    stopTimer();
    simulation->setPower (true);
    simulation->setFrontPanel ({});
}

void SimulatedSession::timerCallback()
{
    powerOnAgain();
}

juce::Result SimulatedSession::record (const juce::File& folder) const
{
    // The device takes a stream as ended after a pause: a send stopped just now must be
    // given that pause to be recorded.
    juce::Thread::sleep (simulation->getDevice().getTiming().streamPauseMs + streamEndMarginMs);
    simulation->getDevice().flush();

    const auto written = simulation->writeStreams (folder);

    if (written.failed())
        return written;

    const auto package = Simulation::makeDemoPackage (simulation->getVersions().offered);

    if (! folder.getChildFile ("package.mfw").replaceWithData (package.getData(), package.getSize()))
        return juce::Result::fail (juce::translate ("cannot write %1").replace ("%1", folder.getChildFile ("package.mfw").getFullPathName()));

    return juce::Result::ok();
}
