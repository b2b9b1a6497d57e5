#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/**
    The MIDI ports as the updater sees them: two lists of names in the system's
    order, current at every use, and ports opened by their position in a list.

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

        /** Takes one complete message (a SysEx message whole, however the system cut it).

            @param sourceName  the name of the input it came in on
            @param message     the message

            Called on the input's own thread, never after the input's stop() has returned.
        */
        virtual void handleIncomingMidiMessage (const juce::String& sourceName,
                                                const juce::MidiMessage& message) = 0;
    };

    /** An open input; delivers nothing until started. Destroying it stops it. */
    class Input
    {
    public:
        virtual ~Input() = default;

        /** The port's name, as the list showed it when it opened. Any thread. */
        virtual juce::String getName() const = 0;

        /** Starts delivering complete messages to the callback. Any thread. */
        virtual void start() = 0;

        /** Stops delivering: once it returns, no message reaches the callback (a delivery
            under way is waited for, so never call it from the callback). Any thread. */
        virtual void stop() = 0;
    };

    /** An open output. Both send calls return only when the bytes have been handed on. */
    class Output
    {
    public:
        virtual ~Output() = default;

        /** The port's name, as the list showed it when it opened. Any thread. */
        virtual juce::String getName() const = 0;

        /** Sends one complete MIDI message at once. One thread at a time: the one that uses
            the output (the engine's, or a SysexSender's). */
        virtual void sendMessageNow (const juce::MidiMessage& message) = 0;

        /** Sends exactly these bytes at once. A packet may start or end anywhere inside a
            SysEx message, so it must not be parsed, completed or buffered on the way.

            @param data      the bytes
            @param numBytes  how many; 0 sends nothing

            One thread at a time, as sendMessageNow.
        */
        virtual void sendBytesNow (const void* data, size_t numBytes) = 0;

        /** Whether the output has failed for good (its device vanished, or the system never
            handed a packet back): the send that found it returned, and every later send drops
            its bytes. The sender then ends and the engine takes the broken connection's road.
            Any thread.
            @see SysexSender::hasOutputBroken */
        virtual bool isBroken() const   { return false; }
    };

    /** Hears of every change of the lists, where the ports announce their changes. */
    class ChangeListener
    {
    public:
        virtual ~ChangeListener() = default;

        /** The lists have changed (a port came, went or was renamed) since the last call, or may
            have. Called on whatever thread saw the change (a device's, the system follower's);
            it must return quickly, take no lock of the ports and never add or remove listeners. */
        virtual void midiPortsChanged() = 0;
    };

    /** While it lives, hears of the changes of a set of ports, where they announce them: it
        notes each for takeChange() and calls a function (one that wakes the thread that waits
        for them). */
    class ChangeWatch : private ChangeListener
    {
    public:
        /** Starts listening to these ports, where they announce their changes.

            @param ports     the ports; null hears nothing
            @param onChange  called on the notifying thread after each change is noted; must
                             return quickly and take no lock of the ports. May be empty.
            Any thread.
        */
        ChangeWatch (std::shared_ptr<MidiPorts> ports, std::function<void()> onChange);

        /** Listens to the ports current now (getCurrent()). Any thread. */
        explicit ChangeWatch (std::function<void()> onChange);

        /** Stops listening: onChange is not running and won't be called again. Any thread but
            onChange's. */
        ~ChangeWatch() override;

        /** Whether the ports tell of their changes; else a change shows only in the lists. */
        bool isAnnounced() const noexcept   { return announced; }

        /** Whether a change has been told since the last call (true at the first). Any thread. */
        bool takeChange() noexcept          { return changed.exchange (false); }

    private:
        void midiPortsChanged() override;

        const std::shared_ptr<MidiPorts> ports;
        const std::function<void()> onChange;
        bool announced = false;
        std::atomic<bool> changed { true };

        JUCE_DECLARE_NON_COPYABLE (ChangeWatch)
    };

    virtual ~MidiPorts() = default;

    /** Whether these ports tell their listeners of every change of their lists, so that a
        caller who waits for a change needn't list them to find one: the in-process ports, and
        the system's where they follow the system's announcements (Linux). Elsewhere the lists
        must be looked at to see a change. Any thread; may set up the following. */
    virtual bool announcesChanges()    { return false; }

    /** Adds a listener to the changes of the lists; it must be removed before it is destroyed.
        Heard only where announcesChanges() is true. Any thread. */
    void addChangeListener (ChangeListener* listener);

    /** Removes a listener: once this returns it is not being called and never will be. Any
        thread but a listener's call. */
    void removeChangeListener (ChangeListener* listener);

    /** The names of the inputs (outputs) in the system's order as they are at the call: listed
        afresh, or kept from the system's announcements of every change (the system ports on
        Linux). Any thread: the listings of the process take turns. */
    virtual juce::StringArray getInputNames() = 0;
    virtual juce::StringArray getOutputNames() = 0;

    /** Opens the input at this position of getInputNames(), stopped.

        @param index     the position, from 0
        @param callback  what takes its messages once started; must outlive the input
        @returns the input, owned by the caller; null when out of range or when it fails.

        Message thread (the system's ports open there; the selector hands it over with
        MessageThreadCall).
    */
    virtual std::unique_ptr<Input> openInput (int index, InputCallback& callback) = 0;

    /** Why an output did not open. */
    enum class OpenFailure
    {
        none,    // it opened
        inUse,   // another program holds it (where the system gives a port to one program)
        gone,    // it has left the list, or its device vanished as it opened
        other    // any other refusal of the system
    };

    /** Opens the output at this position of getOutputNames().

        @param index    the position, from 0
        @param failure  where to say why nothing opened (none when it did); may be null
        @returns the output, owned by the caller; null when out of range (gone) or when it fails.

        Message thread, as openInput.
    */
    virtual std::unique_ptr<Output> openOutput (int index, OpenFailure* failure = nullptr) = 0;

    /** The outputs as getOutputNames() lists them, each with what the system knows it by: an
        identifier that stays with the port when the system renames or renumbers it, where the
        system has one (a Windows port's device interface, CoreMIDI's unique ID, the ALSA
        sequencer's address); its name where it has none (this default). Any thread. */
    virtual juce::Array<juce::MidiDeviceInfo> getOutputDevices();

    /** getOutputDevices() of the current ports; empty without ports. Any thread. */
    static juce::Array<juce::MidiDeviceInfo> getCurrentOutputDevices();

    /** The ports the process uses now: those installed, else the system's (made at the first
        call). Both are released when JUCE shuts down (DeletedAtShutdown), so that their threads
        end before main returns; after that, null. Any thread. */
    static std::shared_ptr<MidiPorts> getCurrent();

    /** The names of the current ports' inputs and outputs, listed afresh; empty without ports.
        Any thread. */
    static juce::StringArray getCurrentInputNames();
    static juce::StringArray getCurrentOutputNames();

    /** Makes these ports the process's ports; null goes back to the system ports.
        Ports opened earlier stay valid: each keeps its side alive. Any thread; the previous
        side may be destroyed on it. */
    static void install (std::shared_ptr<MidiPorts> ports);

    /** How the system ports know which ports there are. */
    enum class SystemListing
    {
        /** Listed once, then kept from the system's announcements of every change, with a
            listing now and then besides, where the system announces its changes (the ALSA
            sequencer); listed at each use elsewhere or when that can't be set up. */
        followed,

        /** Listed afresh at each use (on Linux a sequencer client opened and closed each time). */
        everyUse
    };

    /** The operating system's MIDI ports.

        @param clientName  where the process needs a client of its own to reach them (the ALSA
                           sequencer on Linux), the name the system lists it under
        @param listing     how they know their lists; followed unless a bench compares the two
        @returns new system ports; they open nothing until asked (the client that follows the
                 announcements opens at the first listing and closes with the ports). Any thread.
    */
    static std::shared_ptr<MidiPorts> createSystemPorts (const juce::String& clientName = defaultClientName(),
                                                         SystemListing listing = SystemListing::followed);

    /** How many times the system ports of this process have gone over the system's ports so
        far: each listing at a use and each one that refreshes followed lists. Any thread; for
        the benches, which count them while nothing changes. */
    static juce::int64 getNumSystemListings();

    /** The running application's name, or the executable's file name without one. Any thread. */
    static juce::String defaultClientName();

protected:
    /** For openOutput's implementations: says why (when asked) and returns nothing. */
    static std::unique_ptr<Output> failWith (OpenFailure* failure, OpenFailure why)
    {
        if (failure != nullptr)
            *failure = why;

        return {};
    }

    /** For openOutput's implementations: hands the output on, saying why when it is null. */
    static std::unique_ptr<Output> succeed (OpenFailure* failure, std::unique_ptr<Output> output,
                                            OpenFailure otherwise = OpenFailure::other)
    {
        if (failure != nullptr)
            *failure = output != nullptr ? OpenFailure::none : otherwise;

        return output;
    }

    /** Tells every listener that the lists have changed. The thread that changed them, after
        the change shows in the lists; not under a lock that a listener's caller may hold. */
    void sendChangeNotice();

private:
    std::mutex listenersLock;   // held through each notice, so that a removed listener is never called
    std::vector<ChangeListener*> changeListeners;
};
