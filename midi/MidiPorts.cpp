// Placeholder: the system ports and the installed side.
#include "MidiPorts.h"

namespace { std::shared_ptr<MidiPorts> installedPorts; juce::CriticalSection installLock; }

std::shared_ptr<MidiPorts> MidiPorts::getCurrent()
{
    const juce::ScopedLock sl (installLock);
    if (installedPorts == nullptr) installedPorts = createSystemPorts();
    return installedPorts;
}

void MidiPorts::install (std::shared_ptr<MidiPorts> ports) { const juce::ScopedLock sl (installLock); installedPorts = std::move (ports); }

std::shared_ptr<MidiPorts> MidiPorts::createSystemPorts() { return {}; }
