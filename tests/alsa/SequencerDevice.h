#pragma once

#include "EmulatedSequencer.h"
#include "emulator/EmulatedDevice.h"
#include <atomic>
#include <thread>

/**
    A USB-MIDI device as the ALSA sequencer shows it: a kernel client named after the
    model ("Orvane 44 CV") with one duplex port named like the device's port ("Orvane 44
    CV MIDI 1"), present while the EmulatedDevice behind it is plugged in and running.

    The EmulatedDevice sits on in-process ports of its own; this client carries its bytes
    to and from the sequencer as the kernel's MIDI driver does: events written to the port
    reach the device as bytes (SysEx events byte for byte, others through alsa-lib's MIDI
    decoder), and the device's answers become events from the port to its subscribers
    (cut by alsa-lib's MIDI encoder, whose 256-byte buffer splits longer SysEx messages).

    When the device unplugs or restarts, the client leaves the sequencer (the System client
    announces it) and comes back with the same id, as a card keeps its number.
*/
class SequencerDevice : private EmulatedSequencer::KernelClient,
                        private MidiPorts::InputCallback
{
public:
    SequencerDevice (EmulatedSequencer& sequencer, EmulatedDevice::Model model, int clientId);
    ~SequencerDevice() override;

    EmulatedDevice& getDevice() noexcept            { return *device; }
    int getClientId() const noexcept                { return clientId; }
    juce::String getClientName() const              { return clientName; }

    /** The identifier JUCE gives the port: "client-port". */
    juce::String getIdentifier() const              { return juce::String (clientId) + "-0"; }

    /** One event that reached the device: when (millisecond counter) and how many bytes. */
    struct Arrival
    {
        double ms;
        size_t bytes;
        std::vector<juce::uint8> message;   // an event's bytes when it is short (an inquiry, a command)
        std::vector<juce::uint8> data;      // every byte of the event
    };

    /** Every event that reached the device so far, in order. */
    std::vector<Arrival> getArrivals() const;

    /** A device whose USB interface stays while it restarts: its client and port stay in the
        sequencer, with their connections, and what is sent to it meanwhile is lost. Off by
        default (the client leaves and comes back, as a card that goes away does). */
    void setStaysInSequencer (bool shouldStay)      { staysInSequencer = shouldStay; }

    /** Whether the client is in the sequencer now. */
    bool isInSequencer() const;

    /** Waits until the client is in the sequencer (or gone). False on time-out. */
    bool waitUntilInSequencer (bool present, int timeoutMs);

    /** When the client last left the sequencer (millisecond counter, as the arrivals), its
        ports with it; 0 before it ever has. */
    double getRemovalTime() const;

private:
    void watch();
    void attach();
    void detach();
    void receive (int port, const EmulatedSequencer::Event& event) override;
    void handleIncomingMidiMessage (const juce::String& sourceName, const juce::MidiMessage& message) override;

    EmulatedSequencer& sequencer;
    const int clientId;
    juce::String clientName;
    std::shared_ptr<VirtualMidiPorts> ports;
    std::unique_ptr<EmulatedDevice> device;

    mutable std::mutex handleLock;
    std::condition_variable presenceChanged;
    std::unique_ptr<MidiPorts::Input> input;
    std::unique_ptr<MidiPorts::Output> output;
    bool inSequencer = false;
    double removalTime = 0.0;
    std::vector<Arrival> arrivals;

    struct Codec;
    std::unique_ptr<Codec> codec;

    std::atomic<bool> stopping { false };
    std::atomic<bool> staysInSequencer { false };
    std::thread watcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerDevice)
};
