#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>

/**
    The MIDI ports as the updater sees them: two lists of names in the system's
    order, re-read at every use, and ports opened by their position in a list.

    Two sides implement it: the operating system's ports (createSystemPorts) and
    in-process virtual ports (VirtualMidiPorts), which the tests and the device
    emulator use. The process uses the system ports unless another side has been
    installed with install().
*/
class MidiPorts
{
public:
    /** Receives every complete message of an open input, on that input's own thread. */
    class InputCallback
    {
    public:
        virtual ~InputCallback() = default;
        virtual void handleIncomingMidiMessage (const juce::String& sourceName,
                                                const juce::MidiMessage& message) = 0;
    };

    /** An open input; delivers nothing until started. Destroying it stops it. */
    class Input
    {
    public:
        virtual ~Input() = default;
        virtual juce::String getName() const = 0;
        virtual void start() = 0;
        virtual void stop() = 0;
    };

    /** An open output. Both send calls return only when the bytes have been handed on. */
    class Output
    {
    public:
        virtual ~Output() = default;
        virtual juce::String getName() const = 0;

        /** Sends one complete MIDI message at once. */
        virtual void sendMessageNow (const juce::MidiMessage& message) = 0;

        /** Sends exactly these bytes at once. A packet may start or end anywhere inside a
            SysEx message, so it must not be parsed, completed or buffered on the way. */
        virtual void sendBytesNow (const void* data, size_t numBytes) = 0;
    };

    virtual ~MidiPorts() = default;

    virtual juce::StringArray getInputNames() = 0;
    virtual juce::StringArray getOutputNames() = 0;

    /** Opens the input at this position of getInputNames(); null when out of range or when it fails. */
    virtual std::unique_ptr<Input> openInput (int index, InputCallback& callback) = 0;

    /** Opens the output at this position of getOutputNames(); null when out of range or when it fails. */
    virtual std::unique_ptr<Output> openOutput (int index) = 0;

    /** The ports the process uses now. */
    static std::shared_ptr<MidiPorts> getCurrent();

    /** The names of the current ports' inputs and outputs, listed afresh; empty without ports. */
    static juce::StringArray getCurrentInputNames();
    static juce::StringArray getCurrentOutputNames();

    /** Makes these ports the process's ports; null goes back to the system ports.
        Ports opened earlier stay valid: each keeps its side alive. */
    static void install (std::shared_ptr<MidiPorts> ports);

    /** The operating system's MIDI ports; where the process needs a client of its own to
        reach them, the system lists it under this name. */
    static std::shared_ptr<MidiPorts> createSystemPorts (const juce::String& clientName = defaultClientName());

    /** The running application's name, or the executable's file name without one. */
    static juce::String defaultClientName();
};
