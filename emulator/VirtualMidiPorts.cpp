/*
 * Provides MIDI ports within the process: one side lists, opens and closes them while an emulated
 * device adds, removes and feeds them. Bytes sent to an output run its receiver directly on the
 * sender's thread; bytes for an input are queued, and that port's own Delivery thread parses them
 * into messages and calls the started listeners. listLock guards the lists and the deliveries. No
 * thread is joined and no change notice sent while it is held, because callbacks and receivers may
 * call back into this object.
 */
#include "VirtualMidiPorts.h"
#include "midi/MidiDataConcatenator.h"
#include "midi/ThreadStop.h"
#include "clock/ClockedThread.h"
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

//==============================================================================
// One port of either list. Handles keep their port alive, so a port that has left
// its list (or whose side has been destroyed) is still there for them, just absent.
struct VirtualMidiPorts::Port
{
    Port (PortId i, const juce::String& n, const juce::String& ident) : id (i), identifier (ident), name (n) {}
    virtual ~Port() = default;

    // A rename may come while a delivery reports the name: both take nameLock.
    juce::String getName() const           { const std::lock_guard<std::mutex> sl (nameLock); return name; }
    void setName (const juce::String& n)   { const std::lock_guard<std::mutex> sl (nameLock); name = n; }

    const PortId id;
    const juce::String identifier;
    // Atomic because sending and delivery threads read it without listLock. Once cleared, by
    // removePort or the destructor of the ports, it is not set again.
    std::atomic<bool> present { true };
    std::atomic<bool> openFails { false };
    std::atomic<int> numOpen { 0 };
    std::atomic<int> timesOpened { 0 };

private:
    mutable std::mutex nameLock;
    juce::String name;
};

struct VirtualMidiPorts::InputPort : public Port
{
    using Port::Port;

    // What an open Input shares with the delivery thread. The delivery holds
    // callbackLock while it calls back, so stopping or closing waits for it.
    struct Listener
    {
        explicit Listener (InputCallback& c) : callback (c) {}

        InputCallback& callback;
        juce::CriticalSection callbackLock;
        // Both flags are read and written under callbackLock. Nothing is delivered to a listener
        // until start() sets this one.
        bool started = false;
        bool closed = false;
    };

    juce::CriticalSection listenersLock;
    std::vector<std::shared_ptr<Listener>> listeners;
};

struct VirtualMidiPorts::OutputPort : public Port
{
    OutputPort (PortId i, const juce::String& n, const juce::String& ident, Receiver r)
        : Port (i, n, ident), receiver (std::make_shared<Receiver> (std::move (r))) {}

    void receive (const void* data, size_t numBytes)
    {
        // callLock serialises the sends of all handles and lets setReceiver wait for a
        // call in progress; the shared copy survives a receiver that replaces itself.
        const juce::ScopedLock cl (callLock);
        std::shared_ptr<Receiver> r;
        {
            const juce::ScopedLock sl (receiverLock);
            r = receiver;
        }

        // Tested on every send: bytes for a removed port, or for one with an empty receiver, are
        // dropped and the sender is not told.
        if (present && r != nullptr && *r)
            (*r) (static_cast<const juce::uint8*> (data), numBytes);
    }

    void setReceiver (Receiver r)
    {
        auto replacement = std::make_shared<Receiver> (std::move (r));
        // JUCE's CriticalSection is re-entrant, so a receiver can replace itself from within its
        // own call; from another thread this waits until the call is over. The two locks are taken
        // in the same order as in receive.
        const juce::ScopedLock cl (callLock);
        const juce::ScopedLock sl (receiverLock);
        receiver = std::move (replacement);
    }

private:
    juce::CriticalSection callLock, receiverLock;
    std::shared_ptr<Receiver> receiver;
};

//==============================================================================
// The delivery thread of one input port: the virtual counterpart of the system's
// MIDI input thread.
class VirtualMidiPorts::Delivery : public ClockedThread
{
public:
    Delivery (std::shared_ptr<InputPort> p, Clock& c)
        : ClockedThread ("VirtualMidiIn", c), port (std::move (p)), idleChanged (c)
    {
        // Started in the body, when the queue, flags and parser that runClocked uses have all been
        // constructed. The destructor likewise ends the thread before they go.
        startThread();
    }

    ~Delivery() override { finish(); }

    void post (const void* data, size_t numBytes)
    {
        {
            const std::lock_guard<std::mutex> sl (queueLock);
            auto* bytes = static_cast<const juce::uint8*> (data);
            queue.emplace_back (bytes, bytes + numBytes);
        }
        notify();
    }

    // Returns true once the queue is empty and no message is being handed on, or once the thread
    // has ended. The condition is tested again after each wake-up, since new bytes may have been
    // posted after the signal, and once more at the deadline, so that a queue emptied at the last
    // moment still counts.
    bool waitUntilIdle (Clock::Micros deadline)
    {
        if (getCurrentThreadId() == getThreadId())
        {
            jassertfalse;   // a callback can't wait for its own delivery
            return false;
        }

        for (;;)
        {
            {
                const std::lock_guard<std::mutex> sl (queueLock);

                if ((queue.empty() && ! busy) || ! running)
                    return true;
            }

            if (! idleChanged.waitUntil (deadline) && getClock().now() >= deadline)
            {
                const std::lock_guard<std::mutex> sl (queueLock);
                return (queue.empty() && ! busy) || ! running;
            }
        }
    }

    bool isDeliveryThread() const { return getCurrentThreadId() == getThreadId(); }

    /** Stops the thread; from its own thread only asks it to stop. */
    void finish()
    {
        // A thread cannot wait for its own end, so here it is only asked to stop. The Delivery
        // must then be kept alive until another thread finishes it.
        if (isDeliveryThread())
        {
            signalThreadShouldExit();
            return;
        }

        // Every wait of the thread is interruptible; only a callback in progress delays it.
        stopThreadWithoutForce (*this, 10000);
    }

    void runClocked() override
    {
        while (! threadShouldExit())
        {
            std::vector<juce::uint8> message;
            bool have = false;

            {
                const std::lock_guard<std::mutex> sl (queueLock);

                if (queue.empty())
                {
                    busy = false;
                    idleChanged.signal();
                }
                else
                {
                    message = std::move (queue.front());
                    queue.pop_front();
                    // Set in the same locked section that takes the message off the queue.
                    // Otherwise waitUntilIdle could find an empty queue and nothing busy while the
                    // message is still to be delivered. It falls only when the loop comes back to
                    // an empty queue.
                    busy = have = true;
                }
            }

            if (! have)
                wait (-1.0);
            else if (port->present)
                deliver (message);
        }

        // Whatever is left is discarded, and running falls under the same lock, so that a waiter
        // returns instead of waiting for messages that will not be delivered.
        const std::lock_guard<std::mutex> sl (queueLock);
        queue.clear();
        busy = false;
        running = false;
        idleChanged.signal();
    }

private:
    // Like the system's input, hands on only the complete messages that the bytes make with
    // those sent before them: an empty send, bytes without a status, and a SysEx cut short by
    // the next message make nothing; a SysEx waits for its end, also over several sends.
    void deliver (const std::vector<juce::uint8>& bytes)
    {
        // The time is passed in seconds, so 2500 ms becomes 2.5. The parser is a member because it
        // has to keep an unfinished message from one send to the next.
        parser.pushMidiData (bytes.data(), (int) bytes.size(), getClock().nowMs() * 0.001,
                             this, *this);
    }

public:
    // Called by the parser, on this thread.
    void handleIncomingMidiMessage (Delivery*, const juce::MidiMessage& message)
    {
        std::vector<std::shared_ptr<InputPort::Listener>> targets;
        {
            const juce::ScopedLock sl (port->listenersLock);
            // Works on a copy, so that listenersLock is not held during callbacks, which may open
            // or close inputs themselves. The shared pointers keep each Listener and its lock
            // alive even if its handle is destroyed meanwhile.
            targets = port->listeners;
        }

        for (auto& l : targets)
        {
            const juce::ScopedLock cl (l->callbackLock);

            // Tested for each listener just before its call: the copy may hold one that has been
            // stopped or closed since, and an earlier callback may have removed the port.
            if (l->started && ! l->closed && port->present)
                l->callback.handleIncomingMidiMessage (port->getName(), message);
        }
    }

    void handlePartialSysexMessage (Delivery*, const juce::uint8*, int, double) {}

private:
    const std::shared_ptr<InputPort> port;
    juce::MidiDataConcatenator parser { 256 };   // used by this thread only
    std::mutex queueLock;
    Clock::Event idleChanged;   // signalled when the queue runs empty and when the thread ends
    std::deque<std::vector<juce::uint8>> queue;
    bool busy = false, running = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Delivery)
};

//==============================================================================
class VirtualMidiPorts::InputHandle : public MidiPorts::Input
{
public:
    // Members are initialised in the order of their declaration, so port must stay declared before
    // name, which is read through it after p has been moved from.
    InputHandle (std::shared_ptr<InputPort> p, InputCallback& callback)
        : port (std::move (p)), name (port->getName()), listener (std::make_shared<InputPort::Listener> (callback))
    {
        const juce::ScopedLock sl (port->listenersLock);
        port->listeners.push_back (listener);
        ++port->numOpen;
        ++port->timesOpened;
    }

    ~InputHandle() override
    {
        {
            // Waits for a callback in progress on the delivery thread, then shuts the listener for
            // good, so the callback object may be destroyed once the handle has gone. A caller
            // holding a lock that its callback needs would deadlock here. This lock is released
            // before listenersLock is taken.
            const juce::ScopedLock cl (listener->callbackLock);
            listener->closed = true;
        }

        const juce::ScopedLock sl (port->listenersLock);
        auto& l = port->listeners;
        l.erase (std::remove (l.begin(), l.end(), listener), l.end());
        --port->numOpen;
    }

    juce::String getName() const override { return name; }

    void start() override { setStarted (true); }
    void stop() override  { setStarted (false); }

private:
    void setStarted (bool shouldRun)
    {
        // The delivery holds the same lock while it calls back, so stop() returns with no callback
        // running, unless it is called from within that callback, where the lock is simply
        // re-entered.
        const juce::ScopedLock cl (listener->callbackLock);
        listener->started = shouldRun;
    }

    const std::shared_ptr<InputPort> port;
    const juce::String name;   // as the list showed it at the open
    const std::shared_ptr<InputPort::Listener> listener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputHandle)
};

class VirtualMidiPorts::OutputHandle : public MidiPorts::Output
{
public:
    explicit OutputHandle (std::shared_ptr<OutputPort> p) : port (std::move (p)), name (port->getName())
    {
        ++port->numOpen;
        ++port->timesOpened;
    }

    ~OutputHandle() override { --port->numOpen; }

    juce::String getName() const override { return name; }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        // The receiver has run by the time this returns. A handle whose port has been removed may
        // still be used; its bytes go nowhere.
        port->receive (message.getRawData(), (size_t) message.getRawDataSize());
    }

    void sendBytesNow (const void* data, size_t numBytes) override
    {
        port->receive (data, numBytes);
    }

private:
    const std::shared_ptr<OutputPort> port;
    const juce::String name;   // as the list showed it at the open

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputHandle)
};

//==============================================================================
namespace
{
    template <typename List, typename Item>
    void insertAt (List& list, int position, Item item)
    {
        const auto size = (int) list.size();
        // A negative position or one past the end appends: in a list of three, -1 and 7 both
        // become 3, while 0 puts the item in front.
        const auto at = (position < 0 || position > size) ? size : position;
        list.insert (list.begin() + at, std::move (item));
    }

    template <typename List>
    int positionOf (const List& list, VirtualMidiPorts::PortId id)
    {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]->id == id)
                return (int) i;

        return -1;
    }

    template <typename List>
    juce::StringArray namesOf (const List& list)
    {
        juce::StringArray names;

        for (auto& p : list)
            names.add (p->getName());

        return names;
    }

    juce::String identifierFor (VirtualMidiPorts::PortId id, const juce::String& given)
    {
        return given.isNotEmpty() ? given : "virtual:" + juce::String (id);
    }
}

VirtualMidiPorts::VirtualMidiPorts (std::shared_ptr<Clock> c) : clock (std::move (c))
{
    jassert (clock != nullptr);
}

VirtualMidiPorts::~VirtualMidiPorts()
{
    std::map<PortId, std::shared_ptr<Delivery>> running;
    std::vector<std::shared_ptr<Delivery>> retired;

    {
        const juce::ScopedLock sl (listLock);

        for (auto& p : inputs)  p->present = false;
        for (auto& p : outputs) p->present = false;

        // Taken out under the lock but finished after it: a callback still running may need
        // listLock to get to its end, and joining its thread with the lock held would deadlock.
        running.swap (deliveries);
        retired.swap (retiredDeliveries);
    }

    for (auto& d : running)
        d.second->finish();

    for (auto& d : retired)
        d->finish();
}

// The caller must hold listLock. Both lists draw their ids from one counter, so at most one port
// matches. Null means that neither list has it, even if open handles still keep the port alive.
std::shared_ptr<VirtualMidiPorts::Port> VirtualMidiPorts::findPort (PortId id)
{
    for (auto& p : inputs)  if (p->id == id) return p;
    for (auto& p : outputs) if (p->id == id) return p;
    return {};
}

VirtualMidiPorts::PortId VirtualMidiPorts::addInput (const juce::String& name, int position, const juce::String& identifier)
{
    PortId id;

    {
        const juce::ScopedLock sl (listLock);
        id = nextId++;
        auto port = std::make_shared<InputPort> (id, name, identifierFor (id, identifier));
        deliveries[id] = std::make_shared<Delivery> (port, *clock);
        insertAt (inputs, position, std::move (port));
    }

    sendChangeNotice();
    return id;
}

VirtualMidiPorts::PortId VirtualMidiPorts::addOutput (const juce::String& name, Receiver receiver, int position,
                                                      const juce::String& identifier)
{
    PortId id;

    {
        const juce::ScopedLock sl (listLock);
        id = nextId++;
        insertAt (outputs, position, std::make_shared<OutputPort> (id, name, identifierFor (id, identifier), std::move (receiver)));
    }

    sendChangeNotice();
    return id;
}

void VirtualMidiPorts::setReceiver (PortId output, Receiver receiver)
{
    std::shared_ptr<OutputPort> port;
    {
        const juce::ScopedLock sl (listLock);
        const auto i = positionOf (outputs, output);

        if (i >= 0)
            port = outputs[(size_t) i];
    }

    jassert (port != nullptr);   // no such output port in the list

    // Called outside listLock because it waits for a receiver in progress, and that receiver may
    // itself be waiting for listLock.
    if (port != nullptr)
        port->setReceiver (std::move (receiver));
}

// Called from another thread, it waits for the port's delivery to end after the change notice has
// gone out. Called from within a callback of that port, it returns without waiting and the
// callback runs on. An id that is in neither list gives false and no notice.
bool VirtualMidiPorts::removePort (PortId id)
{
    std::shared_ptr<Delivery> delivery;

    {
        const juce::ScopedLock sl (listLock);
        auto port = findPort (id);

        if (port == nullptr)
            return false;

        // Silences the handles that are still open: later sends are dropped, and messages left in
        // the queue are not handed on.
        port->present = false;

        if (const auto i = positionOf (inputs, id); i >= 0)
            inputs.erase (inputs.begin() + i);

        if (const auto o = positionOf (outputs, id); o >= 0)
            outputs.erase (outputs.begin() + o);

        if (auto d = deliveries.find (id); d != deliveries.end())
        {
            delivery = d->second;
            deliveries.erase (d);

            // A device that unplugs itself from within a callback can't wait for the
            // thread it runs on: that thread is joined when this object goes.
            if (delivery->isDeliveryThread())
            {
                retiredDeliveries.push_back (delivery);
                delivery->finish();
                // Emptied so that the finish after the lock is passed over; retiredDeliveries now
                // keeps the object alive while its thread is running.
                delivery.reset();
            }
        }
    }

    sendChangeNotice();

    if (delivery != nullptr)
        delivery->finish();

    return true;
}

bool VirtualMidiPorts::sendToInput (PortId input, const void* data, size_t numBytes)
{
    // Held through the post, so that removePort cannot take the delivery away in between. True
    // means that the bytes are queued, not that they have been delivered.
    const juce::ScopedLock sl (listLock);
    auto d = deliveries.find (input);

    if (d == deliveries.end())
        return false;

    d->second->post (data, numBytes);
    return true;
}

bool VirtualMidiPorts::sendToInput (PortId input, const std::vector<juce::uint8>& bytes)
{
    return sendToInput (input, bytes.data(), bytes.size());
}

bool VirtualMidiPorts::waitUntilDelivered (int timeoutMs)
{
    // A delivery of a port removed from within its own callback still runs that callback:
    // it counts until its thread has left it, or a caller would be told that delivery is done
    // while the callback is still closing its input.
    std::vector<std::shared_ptr<Delivery>> all;
    {
        const juce::ScopedLock sl (listLock);

        for (auto& d : deliveries)
            all.push_back (d.second);

        all.insert (all.end(), retiredDeliveries.begin(), retiredDeliveries.end());
    }

    // One deadline serves all the ports: with a time-out of 500 ms, a first port that takes 400
    // leaves 100 for the others. A negative time-out counts as 0.
    const auto deadline = Clock::after (clock->now(), juce::jmax (0, timeoutMs));
    bool allDone = true;

    // The wait stands before the &&, so each delivery is still checked after an earlier one has
    // timed out.
    for (auto& d : all)
        allDone = d->waitUntilIdle (deadline) && allDone;

    return allDone;
}

void VirtualMidiPorts::setOpenFails (PortId id, bool shouldFail)
{
    const juce::ScopedLock sl (listLock);

    if (auto port = findPort (id))
        port->openFails = shouldFail;
    else
        jassertfalse;   // no such port in the lists
}

// The position counts within the port's own list and is the index that openInput or openOutput
// takes; -1 means that neither list has the id.
int VirtualMidiPorts::getPosition (PortId id)
{
    const juce::ScopedLock sl (listLock);
    const auto i = positionOf (inputs, id);
    return i >= 0 ? i : positionOf (outputs, id);
}

// Looks in the lists only, so a removed port gives 0 even while handles to it are open.
int VirtualMidiPorts::getNumOpenHandles (PortId id)
{
    const juce::ScopedLock sl (listLock);
    auto port = findPort (id);
    return port != nullptr ? port->numOpen.load() : 0;
}

int VirtualMidiPorts::getNumTimesOpened (PortId id)
{
    const juce::ScopedLock sl (listLock);
    auto port = findPort (id);
    return port != nullptr ? port->timesOpened.load() : 0;
}

juce::StringArray VirtualMidiPorts::getInputNames()
{
    const juce::ScopedLock sl (listLock);
    return namesOf (inputs);
}

juce::StringArray VirtualMidiPorts::getOutputNames()
{
    const juce::ScopedLock sl (listLock);
    return namesOf (outputs);
}

std::unique_ptr<MidiPorts::Input> VirtualMidiPorts::openInput (int index, InputCallback& callback)
{
    // Covers both the check and the open, so that the index cannot come to mean another port in
    // between.
    const juce::ScopedLock sl (listLock);

    if (! juce::isPositiveAndBelow (index, (int) inputs.size()) || inputs[(size_t) index]->openFails)
        return {};

    return std::make_unique<InputHandle> (inputs[(size_t) index], callback);
}

std::unique_ptr<MidiPorts::Output> VirtualMidiPorts::openOutput (int index, OpenFailure* failure)
{
    const juce::ScopedLock sl (listLock);

    // The list may have shrunk since the caller read it, so an index outside it is reported as
    // gone, while a port set to fail is reported as in use.
    if (! juce::isPositiveAndBelow (index, (int) outputs.size()))
        return failWith (failure, OpenFailure::gone);

    if (outputs[(size_t) index]->openFails)
        return failWith (failure, OpenFailure::inUse);

    return succeed (failure, std::make_unique<OutputHandle> (outputs[(size_t) index]));
}

juce::Array<juce::MidiDeviceInfo> VirtualMidiPorts::getOutputDevices()
{
    const juce::ScopedLock sl (listLock);
    juce::Array<juce::MidiDeviceInfo> devices;

    for (auto& p : outputs)
        devices.add ({ p->getName(), p->identifier });

    return devices;
}

// Names need not be unique, so one name can give several ids, those of inputs first.
juce::Array<VirtualMidiPorts::PortId> VirtualMidiPorts::getPortIds (const juce::String& name)
{
    const juce::ScopedLock sl (listLock);
    juce::Array<PortId> ids;

    for (auto& p : inputs)  if (p->getName() == name) ids.add (p->id);
    for (auto& p : outputs) if (p->getName() == name) ids.add (p->id);
    return ids;
}

bool VirtualMidiPorts::renamePort (PortId id, const juce::String& name)
{
    {
        const juce::ScopedLock sl (listLock);
        auto port = findPort (id);

        if (port == nullptr)
            return false;

        // Open handles keep the name they were opened under, while messages delivered from now on
        // carry the new one.
        port->setName (name);
    }

    sendChangeNotice();
    return true;
}

// The position counts in the list without the moved port: in A, B, C, moving A to 1 gives B, A, C.
// The outputs are tried only when no input has the id.
bool VirtualMidiPorts::movePort (PortId id, int position)
{
    {
        const juce::ScopedLock sl (listLock);

        auto move = [&] (auto& list)
        {
            const auto from = positionOf (list, id);

            if (from < 0)
                return false;

            auto port = list[(size_t) from];
            list.erase (list.begin() + from);
            insertAt (list, position, std::move (port));
            return true;
        };

        if (! move (inputs) && ! move (outputs))
            return false;
    }

    sendChangeNotice();
    return true;
}
