#include "MidiPorts.h"
#include <juce_events/juce_events.h>
#include <algorithm>
#include <mutex>

namespace
{
    // The side installed by a test or a simulated build.
    std::mutex portsLock;
    std::shared_ptr<MidiPorts> installedPorts;

    // The system's ports, created once on first use when nothing else is installed. Made at
    // that use, so that they go at the end before whatever was made earlier (a sequencer that
    // a test put in place): they may hold a client of the system's until then.
    std::shared_ptr<MidiPorts> processSystemPorts()
    {
        static const auto ports = MidiPorts::createSystemPorts();
        return ports;
    }
}

std::shared_ptr<MidiPorts> MidiPorts::getCurrent()
{
    {
        const std::lock_guard<std::mutex> sl (portsLock);

        if (installedPorts != nullptr)
            return installedPorts;
    }

    return processSystemPorts();
}

juce::StringArray MidiPorts::getCurrentInputNames()
{
    auto ports = getCurrent();
    return ports != nullptr ? ports->getInputNames() : juce::StringArray();
}

juce::StringArray MidiPorts::getCurrentOutputNames()
{
    auto ports = getCurrent();
    return ports != nullptr ? ports->getOutputNames() : juce::StringArray();
}

void MidiPorts::install (std::shared_ptr<MidiPorts> ports)
{
    std::shared_ptr<MidiPorts> previous;

    {
        const std::lock_guard<std::mutex> sl (portsLock);
        previous = std::exchange (installedPorts, std::move (ports));
    }

    // The previous side may go away here: never under the lock, whose holders it might wait for.
}

void MidiPorts::addChangeListener (ChangeListener* listener)
{
    jassert (listener != nullptr);
    const std::lock_guard<std::mutex> sl (listenersLock);
    changeListeners.push_back (listener);
}

void MidiPorts::removeChangeListener (ChangeListener* listener)
{
    const std::lock_guard<std::mutex> sl (listenersLock);
    changeListeners.erase (std::remove (changeListeners.begin(), changeListeners.end(), listener),
                           changeListeners.end());
}

MidiPorts::ChangeWatch::ChangeWatch (std::function<void()> f)
    : ChangeWatch (MidiPorts::getCurrent(), std::move (f))
{
}

MidiPorts::ChangeWatch::ChangeWatch (std::shared_ptr<MidiPorts> p, std::function<void()> f)
    : ports (std::move (p)), onChange (std::move (f))
{
    announced = ports != nullptr && ports->announcesChanges();

    if (announced)
        ports->addChangeListener (this);
}

MidiPorts::ChangeWatch::~ChangeWatch()
{
    if (announced)
        ports->removeChangeListener (this);
}

void MidiPorts::ChangeWatch::midiPortsChanged()
{
    changed = true;

    if (onChange)
        onChange();
}

void MidiPorts::sendChangeNotice()
{
    const std::lock_guard<std::mutex> sl (listenersLock);

    for (auto* l : changeListeners)
        l->midiPortsChanged();
}

juce::String MidiPorts::defaultClientName()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationName();

    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName();
}
