// Windows and macOS: the inputs through JUCE's own; the outputs are the project's own, on
// macOS through CoreMIDI's packet lists (here), on Windows through WinMM
// (WinMidiOutput_windows.cpp defines openOutput there).
#include "midi/SystemMidiPortsPlatform.h"
#include "midi/native/CoreMidiOutput_mac.h"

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
                                                                        const juce::String& clientName,
                                                                        MidiPorts::OpenFailure&)
{
    // JUCE's output would turn each raw packet into Universal MIDI Packets as if it were a
    // whole message, cutting firmware short: CoreMIDI's packet lists take the bytes as they are.
    return CoreMidiOutput::open (device.identifier, device.name, clientName);
}
#endif

bool SystemMidiPortsPlatform::followsPorts()
{
    return false;
}

std::unique_ptr<SystemMidiPortsPlatform::FollowedPorts> SystemMidiPortsPlatform::followPorts (const juce::String&, std::function<void()>)
{
    // Windows lists by its count of MIDI devices and macOS by CoreMIDI's endpoints in the
    // process: neither opens anything, and each costs little. The ports are listed at each use.
    return {};
}

#endif
