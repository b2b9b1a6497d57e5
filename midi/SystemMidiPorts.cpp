#include "MidiPorts.h"
#include "AlsaInput.h"
#include "AlsaSysexOutput.h"
#include <juce_audio_devices/juce_audio_devices.h>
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

   #if ! JUCE_LINUX
    /** An input of the system, passing each complete message on with its port's name. */
    class SystemInput : public MidiPorts::Input,
                        private juce::MidiInputCallback
    {
    public:
        explicit SystemInput (MidiPorts::InputCallback& c) : callback (c) {}

        ~SystemInput() override
        {
            // Waits for a delivery in progress, so that none reaches the owner afterwards.
            setDelivering (false);

            if (input != nullptr)
                input->stop();

            input.reset();
        }

        bool open (const juce::MidiDeviceInfo& device)
        {
            input = juce::MidiInput::openDevice (device.identifier, this);
            return input != nullptr;
        }

        juce::String getName() const override { return input->getName(); }

        void start() override
        {
            setDelivering (true);
            input->start();
        }

        // The system may still be delivering when its input is stopped: the guard makes
        // sure that no message reaches the owner once stop() has returned.
        void stop() override
        {
            setDelivering (false);
            input->stop();
        }

    private:
        void setDelivering (bool shouldDeliver)
        {
            const juce::ScopedLock sl (deliveryLock);
            delivering = shouldDeliver;
        }

        void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override
        {
            const juce::ScopedLock sl (deliveryLock);

            if (delivering)
                callback.handleIncomingMidiMessage (source != nullptr ? source->getName() : juce::String(), message);
        }

        MidiPorts::InputCallback& callback;
        std::unique_ptr<juce::MidiInput> input;
        juce::CriticalSection deliveryLock;
        bool delivering = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SystemInput)
    };

    /** An output of the system through JUCE: raw packets travel as one message each. */
    class JuceOutput : public MidiPorts::Output
    {
    public:
        explicit JuceOutput (std::unique_ptr<juce::MidiOutput> o) : output (std::move (o)) {}

        juce::String getName() const override { return output->getName(); }

        void sendMessageNow (const juce::MidiMessage& message) override
        {
            output->sendMessageNow (message);
        }

        void sendBytesNow (const void* data, size_t numBytes) override
        {
            if (numBytes > 0)
                output->sendMessageNow (juce::MidiMessage (data, (int) numBytes, 0));
        }

    private:
        std::unique_ptr<juce::MidiOutput> output;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceOutput)
    };
   #endif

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

            const auto& device = devices.getReference (index);

           #if JUCE_LINUX
            // JUCE's ALSA input may kill its reading thread when the last input closes.
            return AlsaInput::open (device.identifier, device.name, clientName, callback);
           #else
            auto input = std::make_unique<SystemInput> (callback);

            if (! input->open (device))
                return {};

            return input;
           #endif
        }

        std::unique_ptr<Output> openOutput (int index) override
        {
            const auto devices = listOutputs();

            if (! juce::isPositiveAndBelow (index, devices.size()))
                return {};

            const auto& device = devices.getReference (index);

           #if JUCE_LINUX
            // JUCE's ALSA output would swallow packets cut through SysEx messages.
            return AlsaSysexOutput::open (device.identifier, device.name, clientName);
           #else
            juce::ignoreUnused (clientName);   // the other systems' ports need no client of ours

            if (auto output = juce::MidiOutput::openDevice (device.identifier))
                return std::make_unique<JuceOutput> (std::move (output));

            return {};
           #endif
        }

    private:
        const juce::String clientName;   // what the system's lists show for the ports' own clients
    };
}

std::shared_ptr<MidiPorts> MidiPorts::createSystemPorts (const juce::String& clientName)
{
    return std::make_shared<SystemMidiPorts> (clientName);
}
