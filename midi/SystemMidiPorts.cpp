#include "midi/SystemMidiPortsPlatform.h"
#include <mutex>

namespace
{
    // The engine's polls, the window's lists and an input's thread handing on a reply list
    // the ports, at times at once; JUCE's ALSA listing makes and drops a client through a
    // static that it doesn't guard, so the listings of the process take turns.
    std::mutex listingLock;

    juce::Array<juce::MidiDeviceInfo> listInputs()
    {
        const std::lock_guard<std::mutex> sl (listingLock);
        return juce::MidiInput::getAvailableDevices();
    }

    juce::Array<juce::MidiDeviceInfo> listOutputs()
    {
        const std::lock_guard<std::mutex> sl (listingLock);
        return juce::MidiOutput::getAvailableDevices();
    }

    juce::StringArray namesOf (const juce::Array<juce::MidiDeviceInfo>& devices)
    {
        juce::StringArray names;

        for (auto& d : devices)
            names.add (d.name);

        return names;
    }

    /** The operating system's MIDI ports, in the order that JUCE lists them. */
    class SystemMidiPorts : public MidiPorts
    {
    public:
        explicit SystemMidiPorts (juce::String name) : clientName (std::move (name)) {}

        juce::StringArray getInputNames() override  { return namesOf (listInputs()); }
        juce::StringArray getOutputNames() override { return namesOf (listOutputs()); }

        std::unique_ptr<Input> openInput (int index, InputCallback& callback) override
        {
            const auto devices = listInputs();

            if (! juce::isPositiveAndBelow (index, devices.size()))
                return {};

            return SystemMidiPortsPlatform::openInput (devices.getReference (index), clientName, callback);
        }

        std::unique_ptr<Output> openOutput (int index) override
        {
            const auto devices = listOutputs();

            if (! juce::isPositiveAndBelow (index, devices.size()))
                return {};

            return SystemMidiPortsPlatform::openOutput (devices.getReference (index), clientName);
        }

    private:
        const juce::String clientName;   // what the system's lists show for the ports' own clients
    };
}

std::shared_ptr<MidiPorts> MidiPorts::createSystemPorts (const juce::String& clientName)
{
    return std::make_shared<SystemMidiPorts> (clientName);
}
