#pragma once

#include "clock/Clock.h"
#include "midi/MidiPorts.h"
#include <functional>
#include <map>
#include <memory>
#include <vector>

/**
    In-process MIDI ports: the side that the tests and the device emulator install
    instead of the operating system's ports.

    The "updater side" is the MidiPorts interface: two name lists and handles opened by
    position. The "device side" is what a simulated USB device does with its ports:

    - addInput / addOutput put a named port into a list at a chosen position (like a
      device that is plugged in); removePort takes it out again (unplugged). The lists
      may change at any time, also while handles are open: a handle whose port has gone
      stays valid but inert (it delivers and sends nothing).
    - An output port's Receiver gets the bytes of every send call on an open handle,
      exactly as sendMessageNow or sendBytesNow was handed them, one call per send.
      It runs synchronously on the sending thread, before the send call returns.
    - sendToInput queues bytes that a device sends to an input port (any bytes, any
      length). Each input port has a delivery thread of its own (like the system's MIDI
      input thread) which reads the queued bytes, in order, as one stream the way the
      system's input does, and hands each complete message to every open and started
      Input of that port, with the port's name as source. So, as from a real device, an
      empty send and bytes without a status byte deliver nothing, a SysEx is delivered
      once its F7 has come (also when it comes in a later send) and is dropped when
      another message starts first, and running status completes short messages.
    - waitUntilDelivered blocks until everything queued so far has been delivered, so a
      test can check the result of a message without sleeping.
    - setOpenFails makes opening a port fail (openInput/openOutput return null).

    Create it with std::make_shared and hand it to MidiPorts::install(). Ports are named
    by the PortId that addInput/addOutput returns; ids are unique among inputs and
    outputs and are never reused, so a port that is re-added after an unplug is a new
    port with a new id.

    Destroying or stopping an Input waits for a delivery to it that is in progress, so
    no callback runs after stop() or the destructor has returned. Don't destroy an Input
    while holding a lock that its callback takes. An Input may destroy itself from
    within its own callback.

    The receivers and the callbacks must not call waitUntilDelivered for their own port.
    The object itself must not be destroyed from one of its delivery threads.
*/
class VirtualMidiPorts : public MidiPorts
{
public:
    using PortId = int;

    /** The device side of an output port: receives the raw bytes of each send call. */
    using Receiver = std::function<void (const juce::uint8* data, size_t numBytes)>;

    /** Creates empty port lists.
        @param clock  what the deliveries, and the devices on these ports, keep time with */
    explicit VirtualMidiPorts (std::shared_ptr<Clock> clock = std::make_shared<SystemClock>());

    /** The clock of the ports and of the devices on them. Any thread. */
    Clock& getClock() const noexcept    { return *clock; }

    /** Takes every port out of the lists and waits for the delivery threads to end, also those
        of ports removed from within their own callbacks. Not from a delivery thread. */
    ~VirtualMidiPorts() override;

    //==============================================================================
    // Device side. Any thread, unless said.

    /** Adds an input port, with a delivery thread of its own.

        @param name        the name the input list shows
        @param position    its place in the input list (clipped; -1 appends)
        @param identifier  what the system would know the port by, kept through renames and moves
                           (a device's own, which it brings back after a restart); empty for one
                           of the port's own ("virtual:" and its id)
        @returns           the new port's id
    */
    PortId addInput (const juce::String& name, int position = -1, const juce::String& identifier = {});

    /** Adds an output port.

        @param name        the name the output list shows
        @param receiver    what gets the bytes of every send call on an open handle; may be empty
        @param position    its place in the output list (clipped; -1 appends)
        @param identifier  as addInput's
        @returns           the new port's id
    */
    PortId addOutput (const juce::String& name, Receiver receiver = {}, int position = -1,
                      const juce::String& identifier = {});

    /** Gives a port another name, as a system does that lets its user name ports; open handles
        keep the name they were opened under. @returns false when there is no such port. */
    bool renamePort (PortId port, const juce::String& name);

    /** Moves a port to another place in its list (clipped; -1 the end), as a system that
        renumbers its ports. @returns false when there is no such port. */
    bool movePort (PortId port, int position);

    /** The ids of the ports of this name, inputs first, each list in its order. */
    juce::Array<PortId> getPortIds (const juce::String& name);

    /** Replaces an output port's receiver; waits for a call of the old one in progress.
        The port must be in the list (asserted).
    */
    void setReceiver (PortId output, Receiver receiver);

    /** Takes a port out of its list; its open handles become inert and its undelivered
        messages are dropped. Also from within the port's own callback.

        @returns false when there is no such port in the lists
    */
    bool removePort (PortId port);

    /** Queues bytes for every open and started Input of this input port; they are delivered
        on the port's own thread, after this returns.

        @returns false when there is no such input port in the list
    */
    bool sendToInput (PortId input, const void* data, size_t numBytes);

    /** The same, with the bytes in a vector. */
    bool sendToInput (PortId input, const std::vector<juce::uint8>& bytes);

    /** Waits until every message queued so far, on every input port, has been delivered
        and every callback it started has returned, also one that removed its own port.

        @param timeoutMs  the longest wait
        @returns          false when the time ran out first

        Not from a receiver or a callback of these ports.
    */
    bool waitUntilDelivered (int timeoutMs = 5000);

    /** While set, opening this port fails. The port must be in the lists (asserted). */
    void setOpenFails (PortId port, bool shouldFail);

    /** Returns the port's current position in its list, or -1 when it is not in the list. */
    int getPosition (PortId port);

    /** Returns how many handles of this port are open now; 0 once it is out of the lists. */
    int getNumOpenHandles (PortId port);

    /** Returns how many handles of this port were ever opened; 0 once it is out of the lists. */
    int getNumTimesOpened (PortId port);

    //==============================================================================
    // Updater side (MidiPorts). Any thread.

    /** True: every addInput, addOutput and removePort tells the change listeners, on the
        thread that called it, once the lists show it. */
    bool announcesChanges() override    { return true; }

    /** Returns the names of the input ports, in list order. */
    juce::StringArray getInputNames() override;

    /** Returns the names of the output ports, in list order. */
    juce::StringArray getOutputNames() override;

    /** Opens the input at this position of getInputNames(); null when out of range or while
        setOpenFails holds for it. It delivers nothing until started. */
    std::unique_ptr<Input> openInput (int index, InputCallback& callback) override;

    /** The outputs with the identifiers given to addOutput (or their own). */
    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override;

    /** Opens the output at this position of getOutputNames(); null when out of range (gone) or
        while setOpenFails holds for it (in use). */
    std::unique_ptr<Output> openOutput (int index, OpenFailure* failure = nullptr) override;

private:
    struct Port;
    struct InputPort;
    struct OutputPort;
    class InputHandle;
    class OutputHandle;
    class Delivery;

    std::shared_ptr<Port> findPort (PortId id);   // caller holds listLock

    const std::shared_ptr<Clock> clock;

    juce::CriticalSection listLock;
    PortId nextId = 1;
    std::vector<std::shared_ptr<InputPort>> inputs;      // in list order
    std::vector<std::shared_ptr<OutputPort>> outputs;    // in list order
    std::map<PortId, std::shared_ptr<Delivery>> deliveries;
    std::vector<std::shared_ptr<Delivery>> retiredDeliveries;  // of removed inputs, joined on destruction

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualMidiPorts)
};
