#pragma once

#include "EmulatedDevice.h"
#include "engine/FirmwareUpdater.h"
#include <functional>
#include <map>
#include <memory>

/**
    A simulated Orvane 44 CV for the whole process: the way to try the updater without
    the instrument, to learn the bootloader gesture, and to replay a user's report.

    Constructing it creates the in-process ports (VirtualMidiPorts) and installs them as
    the process's ports (MidiPorts::install), so the operating system's MIDI is never
    opened while it lives and nothing can reach a real device; then it creates the
    emulated Orvane 44 CV (EmulatedDevice, Model::orvane44) with the installed version,
    the version it reports once updated, and the device's real pacing (it restarts for
    a few seconds after each phase), powers it on and plugs it in.

    How a program uses it, all on one thread (the message thread of a GUI):

        auto simulation = std::make_unique<Simulation>();          // before any MIDI use
        FirmwareUpdater updater (definitions, "Orvane 44 CV", false, collaborators.with (callback), folders,
                                 simulation->getPackagesInMemory());  // the demo package
        ...
        simulation->setPower (false);                               // the user's hands
        simulation->setFrontPanel ({ 0.0f, 0.0f, 1.0f });            // knobs down, wheel up
        simulation->setPower (true);                                // starts the bootloader
        ...
        simulation->getDisplayText();   // what the device is doing, for a display
        simulation->getDevice().getStatus(), getStreams();   // everything it received
        simulation->writeStreams (folder);                   // the same, as files
        ...
        updater.reset();                // first: once the simulation has gone the process's
        simulation.reset();             // ports are the system's again

    The demo package is synthetic (SysEx messages under the non-commercial manufacturer
    ID 7D, never real firmware), deterministic (makeDemoPackage gives the same bytes for
    the same version every time, so a test can rebuild what the device should receive),
    held in memory only and never written to a folder that the normal program searches.
    Its members are sized so that a whole update at the real pacing takes about a minute.

    The bootloader starts only when the power comes on with the front panel in the
    gesture that the updater's instructions describe: Filter Cutoff and Fine Tune at
    minimum and the Pitch Wheel held fully up. Otherwise the device starts its
    application, or its bootloader when it has no valid application, as the real one
    does. The device is on the ports only while its power is on and its cable is in.

    Not thread-safe apart from what EmulatedDevice itself guarantees: call it from one
    thread at a time (powerCycle blocks that thread while the device is off). The
    emulated device answers on its own threads meanwhile.
*/
class Simulation
{
public:
    using Version = EmulatedDevice::Version;
    using Boot = EmulatedDevice::Boot;

    /** The device's application version before the update, and the one it reports after
        an update; the demo package carries the latter. */
    struct Versions
    {
        Version installed = Version::release (1, 3, 1);
        Version offered = Version::release (1, 3, 2);
    };

    /** The controls that the gesture uses. Knobs from 0 (minimum) to 1; the wheel from
        -1 (fully down) through 0 (its rest) to 1 (fully up). */
    struct FrontPanel
    {
        float filterCutoff = 0.5f;
        float fineTune = 0.5f;
        float pitchWheel = 0.0f;

        /** Returns true for both knobs at minimum and the wheel fully up: what the bootloader
            checks at power-on. Any thread. */
        bool isBootloaderGesture() const;
    };

    /** The emulator's misbehaviours, for watching the updater recover. */
    enum class Fault
    {
        stopAnswering,      // no answer to anything
        answerLate,         // every answer later than the updater waits for it
        garbageReplies,     // answers of the right length filled with random bytes
        dropPacket,         // the next packet of a firmware stream is lost (once)
        unplugDuringSend    // the cable comes out a third into the next firmware stream (once)
    };

    /** Installs the in-process ports and plugs in a powered device with installed 1.3.1 and
        offered 1.3.2; see the class description. Call it before the process first uses MIDI.
    */
    Simulation();

    /** The same, with these versions installed and offered. */
    explicit Simulation (Versions versions);

    /** Takes the device away and gives the process its system ports back. Destroy the
        updater that uses the ports first.
    */
    ~Simulation();

    //==============================================================================
    /** Returns the demo package for the offered version, as FirmwareUpdater's constructor
        takes it. */
    FirmwareUpdater::PackagesInMemory getPackagesInMemory() const;

    /** Returns the demo package's bytes for a version: the same bytes on every call.
        Any thread: it uses no state. */
    static juce::MemoryBlock makeDemoPackage (const Version& version);

    /** Returns the demo package's firmware members ("orvane44-fw2-1.3.2.syx" and the others)
        by name, whole (the device receives each less the tail the updater leaves unsent).
        Any thread: it uses no state. */
    static std::map<juce::String, juce::MemoryBlock> makeDemoMembers (const Version& version);

    /** Changes both versions: the installed one shows from the device's next start (it is
        power-cycled when it is on), the offered one from the next getPackagesInMemory(). */
    void setVersions (Versions versions);

    /** Returns the versions set last. */
    Versions getVersions() const;

    //==============================================================================
    // The user's hands.

    /** Sets the controls; they count at the next power-on (setPower). */
    void setFrontPanel (const FrontPanel& panel);

    /** Returns the controls as set last. */
    FrontPanel getFrontPanel() const;

    /** Switches the power; switched on, the device starts as the front panel says then.
        When that connects or disconnects the device, returns once its ports have been added
        or removed. */
    void setPower (bool on);

    /** Returns whether the power is on. */
    bool isPowerOn() const;

    /** Puts the USB cable in or takes it out. A device that stays powered keeps running
        as it was, so it comes back in the mode it had. */
    void setCablePlugged (bool plugged);

    /** Returns whether the cable is in; false also once the unplugDuringSend fault has
        pulled it out. */
    bool isCablePlugged() const;

    /** The whole power cycle for callers without a front panel: off, offMs later on again
        with or without the gesture. Blocks for offMs. The updater sees the device gone
        only if a poll of its finds it so: one poll may take over two seconds, so a person
        keeps the power off for several. The front panel is left as it was. */
    void powerCycle (Boot boot, int offMs = 5000);

    /** Switches one of the device's misbehaviours on or off; the others stay as they are.
        stopAnswering wins over garbageReplies while both are on. */
    void setFault (Fault fault, bool on);

    /** Returns whether the fault was last switched on; a once-only fault (dropPacket,
        unplugDuringSend) stays on after it has happened, until it is switched off. */
    bool isFaultOn (Fault fault) const;

    //==============================================================================
    /** What the device's own display shows: version or bootloader, erasing, receiving
        (bytes and percent), restarting, the panel's update state. One line per item. */
    juce::StringArray getDisplayText() const;

    /** Sets what is called after each change of what getDisplayText() may show: the device's
        own (EmulatedDevice::setStatusListener, on its threads) and this object's power and
        cable (on the caller's thread, before setPower or setCablePlugged returns). An inquiry
        and its answer call nothing. Empty for none; see setStatusListener for its lifetime. */
    void setChangeListener (std::function<void()> listener);

    /** Writes every firmware stream the device has taken so far, in order, as
        NN-kind.syx (01-dsp.syx, 02-panelErase.syx, ...), byte for byte as received.
        Files already there with the same content are left alone. */
    juce::Result writeStreams (const juce::File& folder) const;

    /** Returns the name of a stream kind as writeStreams uses it ("dsp", "panelErase", ...).
        Any thread. */
    static juce::String getKindName (EmulatedDevice::StreamKind kind);

    /** Returns the emulated device, for what the simulation does not offer itself (its status,
        its streams); its own calls are thread-safe. */
    EmulatedDevice& getDevice() noexcept                       { return *device; }

    /** Returns the in-process ports installed as the process's ports. */
    std::shared_ptr<VirtualMidiPorts> getPorts() const         { return ports; }

    /** How long the device is away while it restarts after a phase, as the real one is. */
    static constexpr int restartMs = 3000;

private:
    void expectDemoStreams();
    void reconcileCable() const;
    void switchTo (bool power, bool cable, Boot bootWhenConnected);

    std::shared_ptr<VirtualMidiPorts> ports;
    std::unique_ptr<EmulatedDevice> device;

    Versions versions;
    FrontPanel frontPanel;
    bool powerOn = true;
    mutable bool cablePlugged = true;
    Boot bootAtCableOut = Boot::normal;
    std::map<Fault, bool> faults;
    std::function<void()> changeListener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Simulation)
};
