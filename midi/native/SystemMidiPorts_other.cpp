// Windows and macOS: the inputs through JUCE's own, and macOS's outputs; Windows' outputs are
// the project's own (WinMidiOutput_windows.cpp defines openOutput there).
#include "midi/SystemMidiPortsPlatform.h"

#if ! JUCE_LINUX

namespace
{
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

   #if JUCE_MAC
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
}

std::unique_ptr<MidiPorts::Input> SystemMidiPortsPlatform::openInput (const juce::MidiDeviceInfo& device,
                                                                      const juce::String&,
                                                                      MidiPorts::InputCallback& callback)
{
    auto input = std::make_unique<SystemInput> (callback);

    if (! input->open (device))
        return {};

    return input;
}

#if JUCE_MAC
std::unique_ptr<MidiPorts::Output> SystemMidiPortsPlatform::openOutput (const juce::MidiDeviceInfo& device,
                                                                        const juce::String&)
{
    // CoreMIDI's ports need no client of ours.
    if (auto output = juce::MidiOutput::openDevice (device.identifier))
        return std::make_unique<JuceOutput> (std::move (output));

    return {};
}
#endif

std::unique_ptr<SystemMidiPortsPlatform::FollowedPorts> SystemMidiPortsPlatform::followPorts (const juce::String&, std::function<void()>)
{
    // Windows lists by its count of MIDI devices and macOS by CoreMIDI's endpoints in the
    // process: neither opens anything, and each costs little. The ports are listed at each use.
    return {};
}

#endif
