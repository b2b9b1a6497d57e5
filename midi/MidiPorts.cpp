#include "MidiPorts.h"
#include <juce_events/juce_events.h>
#include <algorithm>
#include <mutex>

namespace
{
    /** The process's ports: those installed by a test or a simulated build, and the system's,
        made at their first use when nothing else is installed.

        Both may run threads (the system's follower, the in-process ports' deliveries), so they
        go when JUCE shuts down (DeletedAtShutdown, before main returns), never with the statics
        at exit, when other statics they use may already be gone. After the shutdown the process
        has no ports.
    */
    class ProcessPorts : private juce::DeletedAtShutdown
    {
    public:
        /** The ports now: the installed ones, else the system's; null after the shutdown. */
        static std::shared_ptr<MidiPorts> getCurrent()
        {
            const std::lock_guard<std::mutex> sl (lock);

            if (shutDown)
                return {};

            auto& p = getLocked();

            if (p.installed != nullptr)
                return p.installed;

            if (p.system == nullptr)
                p.system = MidiPorts::createSystemPorts();

            return p.system;
        }

        /** Installs these ports and hands back the previous ones, to be released outside the lock. */
        static std::shared_ptr<MidiPorts> install (std::shared_ptr<MidiPorts> ports)
        {
            const std::lock_guard<std::mutex> sl (lock);

            if (shutDown)
                return ports;

            return std::exchange (getLocked().installed, std::move (ports));
        }

    private:
        ProcessPorts() = default;

        ~ProcessPorts() override
        {
            std::shared_ptr<MidiPorts> oldInstalled, oldSystem;

            {
                const std::lock_guard<std::mutex> sl (lock);
                shutDown = true;
                instance = nullptr;
                oldInstalled = std::move (installed);
                oldSystem = std::move (system);
            }

            // Released here, outside the lock: their threads may list the ports on their way out.
            // The installed side goes first, as it was made after the system's.
            oldInstalled.reset();
            oldSystem.reset();
        }

        static ProcessPorts& getLocked()
        {
            if (instance == nullptr)
                instance = new ProcessPorts();

            return *instance;
        }

        static inline std::mutex lock;
        static inline ProcessPorts* instance = nullptr;   // owned by JUCE's shutdown list
        static inline bool shutDown = false;

        std::shared_ptr<MidiPorts> installed, system;
    };
}

std::shared_ptr<MidiPorts> MidiPorts::getCurrent()
{
    return ProcessPorts::getCurrent();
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

juce::Array<juce::MidiDeviceInfo> MidiPorts::getCurrentOutputDevices()
{
    auto ports = getCurrent();
    return ports != nullptr ? ports->getOutputDevices() : juce::Array<juce::MidiDeviceInfo>();
}

juce::Array<juce::MidiDeviceInfo> MidiPorts::getOutputDevices()
{
    juce::Array<juce::MidiDeviceInfo> devices;

    for (auto& name : getOutputNames())
        devices.add ({ name, name });

    return devices;
}

void MidiPorts::install (std::shared_ptr<MidiPorts> ports)
{
    // The previous side may go away here: never under the lock, whose holders it might wait for.
    ProcessPorts::install (std::move (ports)).reset();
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
