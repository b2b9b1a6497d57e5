#pragma once

#include "DeviceProtocol.h"
#include "SysexStreamEnd.h"
#include "VirtualMidiPorts.h"
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

/**
    One hardware device on the in-process virtual MIDI ports, as the updater meets it
    over USB: an Orvane 44 CV, a Lumenta, a Tarvex, or another maker's device.

    Plugged in, it adds one input port and one output port, both named like a USB-MIDI
    device ("Orvane 44 CV MIDI 1"), at chosen positions of the port lists. It then
    answers what arrives on its output port on its input port, as the device does:

    - Identity Request: every model in every mode. The Orvane 44 CV (000C) reports its
      application version (release, pre-release or the short "1.0.n" form) or, in its
      bootloader, its bootloader version; the Lumenta (000B) reports its bootloader by
      family member 00 01 (or its older identity); the Tarvex (0008) reports a 14-bit
      version, and its bootloader by family code 0F; the other maker's device answers
      with its own manufacturer ID.
    - Alternative inquiry and panel-state inquiry: only the Orvane 44 CV application.
      The panel update state command is answered like the panel-state inquiry.
    - Erase command: the bootloaders erase the application and go away for eraseMs.
    - Firmware streams (see SysexStreamReceiver): recorded byte for byte, and acted on:
      * Orvane 44 CV bootloader: the DSP stream. Complete, the device restarts into its
        application (its ports vanish for restartMs) with the version set by
        setVersionAfterUpdate.
      * Orvane 44 CV application: with the panel not erased, the panel erase stream;
        complete, the panel state becomes 01. With the panel erased (01), the panel
        firmware: state 02 while it arrives, 03 when complete, then a restart.
        A panel stream that ends incomplete leaves state 05.
      * Lumenta and Tarvex bootloaders: the firmware; complete, a restart into the
        application with the new version.
      An incomplete firmware stream leaves the application invalid: the device then
      starts into its bootloader however it is restarted, as the real one does.
      Elsewhere streams are recorded and ignored.

    A stream is complete when it reaches the length set by setExpectedStreamLength
    (the member's size less the tail the updater leaves unsent); with no length set,
    it ends with a pause of streamPauseMs or with the next command, and counts as
    complete.

    Driving it as a user: plugIn, unplug, restart (normally or into the bootloader).
    Misbehaving on request: ReplyFault (silent, truncated, garbage), Timing::replyDelayMs,
    setDropEveryNthByte.

    Threads: bytes from the host arrive on the sender's thread (the virtual output calls
    the device at once); every port change and every answer is made by the device's own
    worker thread, in order, at its due time, so answers reach the host on the input
    port's delivery thread. All public calls are thread-safe. plugIn, unplug and restart
    return once the ports have been added or removed.
*/
class EmulatedDevice
{
public:
    using Model = DeviceProtocol::Model;
    using Mode = DeviceProtocol::Mode;
    using Version = DeviceProtocol::Version;
    using Command = DeviceProtocol::Command;
    using Bytes = DeviceProtocol::Bytes;
    using StreamEnd = SysexStreamEnd;

    /** How the device is started. */
    enum class Boot
    {
        normal,       // into the application, or the bootloader when no valid application is installed
        bootloader    // the user holds the bootloader's key combination while powering on
    };

    /** What a firmware stream was to the device. */
    enum class StreamKind
    {
        dsp,              // Orvane 44 CV bootloader: the DSP firmware
        panelErase,       // Orvane 44 CV application: the panel erase stream
        panelFirmware,    // Orvane 44 CV application, panel erased: the panel firmware
        firmware,         // Lumenta and Tarvex bootloaders: the firmware
        ignored           // arrived where no stream is taken
    };

    struct Stream
    {
        StreamKind kind;
        Mode mode;
        Bytes bytes;        // exactly as they arrived
        StreamEnd end;
        bool complete;
    };

    /** Every delay of the device, in milliseconds. */
    struct Timing
    {
        int restartMs = 500;        // ports away during a restart
        int eraseMs = 500;          // ports away while the bootloader erases (0: it stays)
        int finishMs = 0;           // from a complete update stream to the restart
        int streamPauseMs = 500;    // a stream with no byte for this long has ended
        int replyDelayMs = 0;       // every answer leaves this late
    };

    enum class ReplyFault
    {
        none,
        silent,       // answers nothing at all
        truncated,    // every answer cut to half its length, F7 added
        garbage       // every answer replaced by random bytes of its length, framed F0 ... F7
    };

    /** Starts unplugged, with a valid application of version 1.0.0 and the panel at 00,
        and starts the device's worker thread.

        @param ports     the in-process ports it plugs into; must not be null
        @param model     the model it is
        @param portName  the name of both its ports; empty for the model's own name plus
                         " MIDI 1" ("Orvane 44 CV MIDI 1")

        Any thread.
    */
    EmulatedDevice (std::shared_ptr<VirtualMidiPorts> ports, Model model, juce::String portName = {});

    /** Drops every answer and port change still due, stops the worker thread and takes the
        device's ports out of the lists. Any thread but the device's own worker.
    */
    ~EmulatedDevice();

    //==============================================================================
    // The user's hands.

    /** Plugs the device in and powers it on: its ports join the lists at these
        positions (clipped; -1 appends). Does nothing when it is already plugged in. */
    void plugIn (Boot boot = Boot::normal, int inputPosition = -1, int outputPosition = -1);

    /** Takes the device away: its ports vanish; a stream under way is interrupted. */
    void unplug();

    /** Power-cycles the device: its ports vanish at once and return after restartMs,
        at the positions where they were. */
    void restart (Boot boot = Boot::normal);

    /** Waits until the ports are there (or gone).

        @param present    true to wait for the ports to be in the lists, false for them to be gone
        @param timeoutMs  the longest wait
        @returns          false when the time ran out first

        Any thread but the device's own worker, which makes the change waited for.
    */
    bool waitUntilPresent (bool present, int timeoutMs);

    /** Returns once every answer and port change due by now has been made and every
        answer sent has been delivered to the open inputs. Delayed answers stay due.
        Not from the device's worker or a delivery thread of the ports, for which it would
        wait (VirtualMidiPorts::waitUntilDelivered).
    */
    void flush();

    //==============================================================================
    // Settings; each takes effect from the next message or restart. Any thread.

    /** Sets every delay of the device (see Timing). */
    void setTiming (const Timing&);

    /** Returns the delays set last. */
    Timing getTiming() const;

    /** Sets the application version it reports (and keeps until an update installs another). */
    void setVersion (const Version&);

    /** Sets the version its bootloader reports. */
    void setBootloaderVersion (const Version&);

    /** Sets the application version that a complete update installs. */
    void setVersionAfterUpdate (const Version&);

    /** For the Lumenta: makes its bootloader report the older identity (revision 00 00 64 00). */
    void setOlderBootloaderIdentity (bool);

    /** Sets the Orvane 44 CV's panel state, code 00 to 7F, as the panel-state inquiry reports it. */
    void setPanelState (int code);

    /** Sets the length at which a stream of this kind is complete; 0 for none (the stream
        then ends with a pause or a command). */
    void setExpectedStreamLength (StreamKind kind, size_t numBytes);

    /** Makes every answer from now on misbehave so (ReplyFault::none for proper answers). */
    void setReplyFault (ReplyFault);

    /** Makes the device lose every nth byte it receives; 0 for none. */
    void setDropEveryNthByte (int n);

    /** The next packet (one send call of the host) that arrives during a firmware stream
        is lost whole, once. */
    void dropNextPacket();

    /** Once, when a firmware stream under way has this many bytes, the cable comes out:
        as unplug(), from the device's side. 0 disarms it. */
    void unplugDuringStream (size_t afterBytes);

    //==============================================================================
    // What the device is and what it saw. Any thread; each call reads under the device's
    // lock, so two calls may see two moments (getStatus gives one consistent picture).

    /** Returns the model given to the constructor. */
    Model getModel() const noexcept               { return model; }

    /** Returns the name of both its ports. */
    juce::String getPortName() const              { return portName; }

    /** Returns what the system knows both its ports by (VirtualMidiPorts' identifier): the
        device's own, kept through restarts, renames and moves, as a USB device's. */
    juce::String getPortIdentifier() const        { return identifier; }

    /** Returns true while its ports are in the lists. */
    bool isPresent() const;

    /** Returns the mode it runs in now, or last ran in while it is away. */
    Mode getMode() const;

    /** Returns its application's version. */
    Version getVersion() const;

    /** Returns false once an application stream (the DSP stream, or the Lumenta's and the
        Tarvex's firmware) has ended incomplete, until a complete one. */
    bool hasValidApplication() const;

    /** Returns the Orvane 44 CV's panel state code. */
    int getPanelState() const;

    /** Why the ports are away while the device is plugged in. */
    enum class Away
    {
        none,
        erasing,      // the bootloader erases the application
        restarting    // after an update, or restart()
    };

    /** One consistent picture of what the device is doing, for a display. */
    struct Status
    {
        bool pluggedIn = false;        // plugged in and powered (false after unplug())
        bool present = false;          // its ports are in the lists
        Mode mode = Mode::application;
        Version version;               // of the application
        Version bootloaderVersion;
        int panelState = 0;
        Away away = Away::none;
        bool receiving = false;        // a firmware stream is under way
        StreamKind streamKind = StreamKind::ignored;
        size_t streamBytes = 0;        // of the stream under way
        size_t expectedBytes = 0;      // its expected length; 0 when unknown
        size_t numStreams = 0;         // streams ended so far

        /** Returns true for the same picture in every field. */
        bool operator== (const Status&) const;
        bool operator!= (const Status& other) const    { return ! operator== (other); }
    };

    /** Returns what the device is doing now, read at one moment. */
    Status getStatus() const;

    /** Sets what is called after each change of what getStatus() returns, and only then
        (an inquiry and its answer change nothing), for a display to follow the device
        without looking at it all the time.

        @param listener  called with no lock held on the thread that made the change: the
                         device's worker, the host's sending thread, or the caller of plugIn,
                         a setting and the like (so possibly on two threads at once).
                         Empty for none.

        Replaces the one set before; a call of the old one under way on another thread may
        end after this returns, so the listener must not refer to what its setter destroys.
        Any thread.
    */
    void setStatusListener (std::function<void()> listener);

    /** Returns every firmware stream that has ended so far, in order. */
    std::vector<Stream> getStreams() const;

    /** Waits until this many streams have ended in all.

        @param count      the number of streams (getStreams().size()) to wait for
        @param timeoutMs  the longest wait
        @returns          false when the time ran out first
    */
    bool waitForStreams (size_t count, int timeoutMs);

    /** Returns the commands taken, in order of arrival. */
    std::vector<Command> getCommands() const;

    /** Returns how many commands of this kind it has taken. */
    int countCommands (Command) const;

private:
    class Worker;
    class Device;

    /** The ports' clock's time: the device keeps time with its ports. */
    Clock::Micros now() const;

    /** Calls the status listener if getStatus() has changed since it last did; not under the lock. */
    void tellStatusChange();

    /** getStatus() under the lock. */
    Status readStatus() const;

    // receiveFromHost under the lock.
    void takeFromHost (const juce::uint8* data, size_t size);
    void checkPauseUnderLock (int cycle);

    /** Waits until isDone (called under the lock) holds, or this many ms of the clock pass. */
    bool waitForChange (int timeoutMs, const std::function<bool()>& isDone);

    // Port changes, run on the worker only.
    void attach (int cycle, Boot boot);
    void detach (int cycle);
    void sendToHost (int cycle, const Bytes& message);
    void receiveFromHost (const juce::uint8* data, size_t size);

    // Under the lock.
    void scheduleRestart (Boot boot, int delayMs, int awayMs);
    void reply (const Bytes& message);
    void watchForPause();
    void checkPause (int cycle);

    const Model model;
    static juce::String makeIdentifier();

    const juce::String portName;
    const juce::String identifier;
    const std::shared_ptr<VirtualMidiPorts> ports;

    mutable std::mutex lock;
    Clock::Event changed;                 // signalled at every change a test may wait for
    std::unique_ptr<Device> device;       // the device's own state, under lock
    std::unique_ptr<Worker> worker;
    std::function<void()> statusListener;   // under lock
    Status toldStatus;                      // under lock: what the listener was last called for

    // Touched by the worker only (and the destructor once the worker has stopped).
    VirtualMidiPorts::PortId inputId = 0, outputId = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmulatedDevice)
};
