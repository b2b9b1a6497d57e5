/*
 * Plays the kernel's side of the ALSA sequencer in memory: clients, their ports, the subscriptions
 * between ports, and events carried from one client to another. User clients are opened, written,
 * read and controlled through calls that mirror the device's system calls and return a count or a
 * negative errno. Everything shared is guarded by one lock, and events for user clients are queued
 * under it. Events for kernel clients are gathered into a list of deliveries instead, which each
 * public call runs only after it has released the lock, so a receiver may call back into the
 * sequencer.
 */
#include "EmulatedSequencer.h"

// The kernel's own declarations: this file stands where the kernel does.
#include <sound/asound.h>
#include <sound/asequencer.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <deque>

// write() and read() copy event headers as raw blocks of eventSize bytes, so a difference from the
// kernel's struct would shift every field and every following event.
static_assert (sizeof (snd_seq_event) == EmulatedSequencer::eventSize, "the kernel's event layout");

namespace
{
    // The protocol version alsa-lib 1.2.8 was made for; newer kernels report 1.0.3.
    constexpr int protocolVersion = SNDRV_PROTOCOL_VERSION (1, 0, 2);
    constexpr unsigned int lengthMask = 0x3fffffff;   // ext.len less the kernel's own flag bits
    // User ids run from 128 to 191, so at most 64 user clients can be open at once. Lower ids are
    // left to kernel clients.
    constexpr int firstUserClient = 128, lastClient = 191;
    // The input pool is counted in whole events, whatever their size: with the default, a client
    // can have 200 unread events waiting.
    constexpr int defaultOutputPool = 500, defaultInputPool = 200, defaultOutputRoom = 250;

    // The header is kept as plain bytes, so it is copied into a real struct rather than cast. The
    // result is a copy: a change to it has no effect until setHeader() stores it back.
    snd_seq_event headerOf (const EmulatedSequencer::Event& e)
    {
        snd_seq_event ev;
        std::memcpy (&ev, e.header.data(), sizeof (ev));
        return ev;
    }

    void setHeader (EmulatedSequencer::Event& e, const snd_seq_event& ev)
    {
        std::memcpy (e.header.data(), &ev, sizeof (ev));
    }

    // True only for events whose data bytes follow the header. The VARUSR kind has its own value
    // under the same mask and does not count; write() turns it away.
    bool isVariable (const snd_seq_event& ev)
    {
        return (ev.flags & SNDRV_SEQ_EVENT_LENGTH_MASK) == SNDRV_SEQ_EVENT_LENGTH_VARIABLE;
    }

    // Clears the whole field first, so no bytes of the caller's struct remain behind a short name.
    // A name too long for the field is cut, with room kept for the terminating zero.
    template <size_t N>
    void copyName (char (&to)[N], const juce::String& name)
    {
        std::memset (to, 0, N);
        name.copyToUTF8 (to, N);
    }

    // The length is bounded by the field, so a name that fills all N bytes without a terminating
    // zero is not read past its end.
    template <size_t N>
    juce::String nameOf (const char (&from)[N])
    {
        return juce::String::fromUTF8 (from, (int) strnlen (from, N));
    }
}

//==============================================================================
struct EmulatedSequencer::Port
{
    Address address;
    juce::String name;
    unsigned int capability = 0, type = 0;
    int midiChannels = 0, midiVoices = 0, synthVoices = 0;
    unsigned int flags = 0;
};

// One entry of the client table. A user client collects its events in input until read() takes
// them; a kernel client leaves input empty and has its events handed to its receiver.
struct EmulatedSequencer::Client
{
    int id = 0;
    bool user = true;
    juce::String name;
    // Not owned. Null for a kernel client that takes events without acting on them, as the System
    // client does; whoever passes a receiver must keep it alive until removeKernelClient() has
    // returned.
    KernelClient* receiver = nullptr;
    std::map<int, Port> ports;
    std::deque<Event> input;
    unsigned int filter = 0;
    // Counts events dropped because the input pool was full; reported as event_lost in the client
    // info.
    int eventLost = 0;
    int outputPool = defaultOutputPool, inputPool = defaultInputPool, outputRoom = defaultOutputRoom;
};

// An event on its way to a kernel client, noted under the lock and run after it. It holds the
// receiver and a copy of the event rather than a Client pointer, since the client may be erased
// before the delivery runs.
struct EmulatedSequencer::Delivery
{
    KernelClient* receiver;
    int port;
    Event event;
};

// Echoes each event it receives to the subscribers of the port it came in on. receive() runs
// without the sequencer's lock held, and emit() takes that lock itself.
class EmulatedSequencer::MidiThrough : public KernelClient
{
public:
    explicit MidiThrough (EmulatedSequencer& s) : sequencer (s) {}

    void receive (int port, const Event& event) override
    {
        sequencer.emit (SNDRV_SEQ_CLIENT_DUMMY, port, event);
    }

private:
    EmulatedSequencer& sequencer;
};

//==============================================================================
EmulatedSequencer::EmulatedSequencer()
{
    // The Announce port may be read and subscribed to but has no write capability, so other
    // clients can listen to it and cannot connect anything into it. There is no receiver: an event
    // written to the Timer port is accepted and goes nowhere.
    addKernelClient (SNDRV_SEQ_CLIENT_SYSTEM, "System",
                     { { SNDRV_SEQ_PORT_SYSTEM_TIMER, "Timer",
                         SNDRV_SEQ_PORT_CAP_WRITE | SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_SUBS_READ, 0 },
                       { SNDRV_SEQ_PORT_SYSTEM_ANNOUNCE, "Announce",
                         SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_SUBS_READ, 0 } },
                     nullptr);
}

// Defined here because the owned Client and MidiThrough objects can only be destroyed where their
// types are complete.
EmulatedSequencer::~EmulatedSequencer() = default;

EmulatedSequencer::Client* EmulatedSequencer::findClient (int id) const
{
    const auto it = clients.find (id);
    return it != clients.end() ? it->second.get() : nullptr;
}

EmulatedSequencer::Port* EmulatedSequencer::findPort (Address a) const
{
    if (auto* c = findClient (a.client))
    {
        const auto it = c->ports.find (a.port);

        if (it != c->ports.end())
            return &it->second;
    }

    return nullptr;
}

// Returns the lowest unused id from the given one up to 191, or -1 if there is none. open() calls
// this with the lock already held, so the lock has to be a recursive one.
int EmulatedSequencer::findFreeClient (int from) const
{
    const Lock sl (lock);

    for (int id = from; id <= lastClient; ++id)
        if (findClient (id) == nullptr)
            return id;

    return -1;
}

// The listener is called with the lock held, and only when readiness changes; setting it does not
// report the present state. An empty function turns the calls off.
void EmulatedSequencer::setReadinessListener (std::function<void (bool)> listener)
{
    const Lock sl (lock);
    readinessListener = std::move (listener);
}

// The listener gets the id of the client whose queue has just grown. It runs under the lock in the
// middle of a delivery, so it should be brief and must not wait for another thread that needs the
// sequencer.
void EmulatedSequencer::setInputListener (std::function<void (int)> listener)
{
    const Lock sl (lock);
    inputListener = std::move (listener);
}

// Answers for one client, whereas the readiness listener speaks for all clients together. An
// unknown client has no input.
bool EmulatedSequencer::hasInput (int client) const
{
    const Lock sl (lock);
    auto* c = findClient (client);
    return c != nullptr && ! c->input.empty();
}

//==============================================================================
int EmulatedSequencer::open()
{
    std::vector<Delivery> deliveries;
    int id;

    {
        const Lock sl (lock);
        // The id is chosen and entered in the table under the same hold of the lock, so two
        // threads opening at once cannot get the same one.
        id = findFreeClient (firstUserClient);

        if (id < 0)
            return -EBUSY;

        auto client = std::make_unique<Client>();
        client->id = id;
        client->name = "Client-" + juce::String (id);
        clients[id] = std::move (client);
        ++clientsOpened;
        announce (SNDRV_SEQ_EVENT_CLIENT_START, { id, 0 }, deliveries);
    }

    runDeliveries (deliveries);
    return id;
}

// Closing an id that is not in the table does nothing.
void EmulatedSequencer::close (int id)
{
    std::vector<Delivery> deliveries;

    {
        const Lock sl (lock);
        removeClient (id, deliveries);
    }

    runDeliveries (deliveries);
}

// Returns false and changes nothing if the id is taken. Otherwise the client is entered with all
// its ports before anything is announced, so a listener that looks it up on CLIENT_START already
// finds them; a PORT_START for each port follows.
bool EmulatedSequencer::addKernelClient (int id, const juce::String& name, const std::vector<PortSpec>& ports,
                                         KernelClient* receiver)
{
    std::vector<Delivery> deliveries;

    {
        const Lock sl (lock);

        if (findClient (id) != nullptr)
            return false;

        auto client = std::make_unique<Client>();
        client->id = id;
        client->user = false;
        client->name = name;
        client->receiver = receiver;

        for (auto& wanted : ports)
        {
            Port p;
            p.address = { id, wanted.port };
            p.name = wanted.name;
            p.capability = wanted.capability;
            p.type = wanted.type;
            p.midiChannels = 16;
            client->ports[wanted.port] = p;
        }

        clients[id] = std::move (client);
        announce (SNDRV_SEQ_EVENT_CLIENT_START, { id, 0 }, deliveries);

        for (auto& wanted : ports)
            announce (SNDRV_SEQ_EVENT_PORT_START, { id, wanted.port }, deliveries);
    }

    runDeliveries (deliveries);
    return true;
}

// Once this returns, no delivery to the client's receiver is pending or running, so the receiver
// may be destroyed. It must not be called from inside that receiver's own receive(), because the
// count it waits for falls only after receive() returns.
void EmulatedSequencer::removeKernelClient (int id)
{
    std::vector<Delivery> deliveries;
    KernelClient* receiver = nullptr;

    {
        const Lock sl (lock);

        // Read before the removal, which destroys the Client that holds the pointer.
        if (auto* c = findClient (id))
            receiver = c->receiver;

        removeClient (id, deliveries);
    }

    // This call's own deliveries must run before the wait below: if one of them were for this
    // receiver, the wait would otherwise be for itself.
    runDeliveries (deliveries);

    if (receiver != nullptr)
    {
        // The client has left the table, so no new deliveries to it can be added; only those other
        // threads had already gathered are waited for. The entry is then erased, so that a later
        // receiver at the same address starts from nothing.
        std::unique_lock<std::mutex> dl (deliveryLock);
        deliveryDone.wait (dl, [&] { return deliveriesInProgress[receiver] == 0; });
        deliveriesInProgress.erase (receiver);
    }
}

// Needs the lock held. Listeners hear PORT_EXIT for each port first and CLIENT_EXIT last, when the
// client can no longer be found.
void EmulatedSequencer::removeClient (int id, std::vector<Delivery>& deliveries)
{
    auto* c = findClient (id);

    if (c == nullptr)
        return;

    while (! c->ports.empty())
        removePort (*c, c->ports.begin()->first, deliveries);

    clients.erase (id);
    // Unread events went away with the client. If they were the only ones waiting, readiness has
    // to drop now, since no read() will follow to do it.
    updateReadiness();
    announce (SNDRV_SEQ_EVENT_CLIENT_EXIT, { id, 0 }, deliveries);
}

void EmulatedSequencer::removePort (Client& client, int port, std::vector<Delivery>& deliveries)
{
    const Address a { client.id, port };

    // Subscriptions go in both directions before the exit is announced. No connection is left
    // pointing at a missing port, and a port that was itself listening to Announce does not get
    // the news of its own end.
    for (auto it = subscriptions.begin(); it != subscriptions.end();)
    {
        if (it->first == a || it->second == a)
            it = subscriptions.erase (it);
        else
            ++it;
    }

    client.ports.erase (port);
    announce (SNDRV_SEQ_EVENT_PORT_EXIT, a, deliveries);
}

// A second call changes nothing: the existing object is kept, and addKernelClient() refuses the id
// that is already taken.
void EmulatedSequencer::addMidiThrough()
{
    {
        const Lock sl (lock);

        if (midiThrough == nullptr)
            midiThrough = std::make_unique<MidiThrough> (*this);
    }

    const unsigned int caps = SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_WRITE
                            | SNDRV_SEQ_PORT_CAP_SUBS_READ | SNDRV_SEQ_PORT_CAP_SUBS_WRITE;
    addKernelClient (SNDRV_SEQ_CLIENT_DUMMY, "Midi Through",
                     { { 0, "Midi Through Port-0", caps,
                         SNDRV_SEQ_PORT_TYPE_MIDI_GENERIC | SNDRV_SEQ_PORT_TYPE_SOFTWARE | SNDRV_SEQ_PORT_TYPE_PORT } },
                     midiThrough.get());
}

//==============================================================================
void EmulatedSequencer::announce (int type, Address address, std::vector<Delivery>& deliveries)
{
    // The event comes from System's Announce port and names the client or port concerned in its
    // data. It goes to that port's subscribers one by one, with dest rewritten for each; a
    // subscriber whose queue is full misses it, and the loss is counted there.
    snd_seq_event ev {};
    ev.type = (snd_seq_event_type_t) type;
    ev.queue = SNDRV_SEQ_QUEUE_DIRECT;
    ev.source = { SNDRV_SEQ_CLIENT_SYSTEM, SNDRV_SEQ_PORT_SYSTEM_ANNOUNCE };
    ev.data.addr = { (unsigned char) address.client, (unsigned char) address.port };

    const Address announcePort { SNDRV_SEQ_CLIENT_SYSTEM, SNDRV_SEQ_PORT_SYSTEM_ANNOUNCE };

    for (auto& s : subscriptions)
    {
        if (s.first == announcePort)
        {
            Event e;
            ev.dest = { (unsigned char) s.second.client, (unsigned char) s.second.port };
            setHeader (e, ev);
            deliverTo (s.second, e, false, deliveries);
        }
    }
}

// Needs the lock held. A user client's event is queued at once; a kernel client's is added to
// deliveries, which the caller must pass to runDeliveries() after releasing the lock. The flag
// single marks an event sent to one address, whose sender is told with -ENOMEM when the queue is
// full; for subscribers the loss is only counted.
int EmulatedSequencer::deliverTo (Address target, const Event& event, bool single, std::vector<Delivery>& deliveries)
{
    auto* c = findClient (target.client);

    if (c == nullptr || c->ports.count (target.port) == 0)
        return -ENOENT;

    if (! c->user)
    {
        if (c->receiver != nullptr)
        {
            {
                // Counted while the sequencer's lock is still held, so removeKernelClient() cannot
                // take the client out and miss a delivery already gathered. The order is the
                // sequencer's lock first, then deliveryLock.
                const std::lock_guard<std::mutex> dl (deliveryLock);
                ++deliveriesInProgress[c->receiver];
            }

            deliveries.push_back ({ c->receiver, target.port, event });
        }

        return 0;
    }

    // With a pool of 200, the 200th waiting event is still taken and the next one is lost. Events
    // already queued are kept.
    if ((int) c->input.size() >= c->inputPool)
    {
        ++c->eventLost;
        return single ? -ENOMEM : 0;
    }

    c->input.push_back (event);
    updateReadiness();

    if (inputListener)
        inputListener (c->id);

    return 0;
}

// Sends one event on from a port the sender must own, or returns -EINVAL. Needs the lock held. The
// header in event is rewritten for each subscriber, so the caller's event is changed.
int EmulatedSequencer::route (Client& sender, Event& event, std::vector<Delivery>& deliveries)
{
    auto ev = headerOf (event);
    const Address source { sender.id, ev.source.port };

    if (findPort (source) == nullptr)
        return -EINVAL;

    if (ev.dest.client == SNDRV_SEQ_ADDRESS_SUBSCRIBERS)
    {
        std::vector<Address> targets;

        for (auto& s : subscriptions)
            if (s.first == source)
                targets.push_back (s.second);

        // Each copy bears its own target's address. Results are not passed back: sending to
        // subscribers succeeds even if there are none or one of them has a full queue.
        for (auto& t : targets)
        {
            ev.dest = { (unsigned char) t.client, (unsigned char) t.port };
            setHeader (event, ev);
            deliverTo (t, event, false, deliveries);
        }

        return 0;
    }

    if (ev.dest.client == SNDRV_SEQ_ADDRESS_BROADCAST)
        return 0;

    return deliverTo ({ ev.dest.client, ev.dest.port }, event, true, deliveries);
}

// The way in for kernel clients: sends the event to the subscribers of the given port, replacing
// whatever source, destination and queue it carried. Nothing happens if the client or port is
// gone. The event is taken by value because its header is rewritten.
void EmulatedSequencer::emit (int client, int port, Event event)
{
    std::vector<Delivery> deliveries;

    {
        const Lock sl (lock);

        if (auto* c = findClient (client))
        {
            auto ev = headerOf (event);
            ev.source = { (unsigned char) client, (unsigned char) port };
            ev.dest.client = SNDRV_SEQ_ADDRESS_SUBSCRIBERS;
            ev.queue = SNDRV_SEQ_QUEUE_DIRECT;
            setHeader (event, ev);
            route (*c, event, deliveries);
        }
    }

    runDeliveries (deliveries);
}

// Must be called without the sequencer's lock, since a receiver may take other locks or send
// events of its own through emit().
void EmulatedSequencer::runDeliveries (std::vector<Delivery>& deliveries)
{
    for (auto& d : deliveries)
    {
        d.receiver->receive (d.port, d.event);

        // The count falls only after receive() has returned, which is what removeKernelClient()
        // relies on. The guard ends with each turn of the loop, so deliveryLock is not held during
        // the next receive().
        const std::lock_guard<std::mutex> dl (deliveryLock);
        --deliveriesInProgress[d.receiver];
        deliveryDone.notify_all();
    }

    deliveries.clear();
}

// Readiness is one flag for all clients: true while at least one has unread events. Call it with
// the lock held after any change to a queue. Only changes reach the listener: a second event
// queued behind the first gives no further call.
void EmulatedSequencer::updateReadiness()
{
    bool any = false;

    for (auto& c : clients)
        any = any || ! c.second->input.empty();

    if (any != ready)
    {
        ready = any;

        if (readinessListener)
            readinessListener (ready);
    }
}

//==============================================================================
long EmulatedSequencer::write (int id, const juce::uint8* data, size_t size)
{
    // Takes a run of events, each a header with any variable data directly behind it, unpadded.
    // Returns the bytes taken from whole events; an error is returned only when the first event
    // fails.
    std::vector<Delivery> deliveries;
    long result = 0;

    {
        const Lock sl (lock);
        auto* c = findClient (id);

        if (c == nullptr)
            return -EBADF;

        // During a refusal nothing is taken, not even in part, so the caller can send the same
        // bytes again later.
        if (std::chrono::steady_clock::now() < refuseUntil)
        {
            ++refusedWrites;
            return -EAGAIN;
        }

        if (size < eventSize)
            return -EINVAL;

        size_t done = 0;
        int error = 0;

        while (size - done >= eventSize)
        {
            Event event;
            std::memcpy (event.header.data(), data + done, eventSize);
            auto ev = headerOf (event);
            size_t length = eventSize;

            if ((ev.flags & SNDRV_SEQ_EVENT_LENGTH_MASK) == SNDRV_SEQ_EVENT_LENGTH_VARUSR)
            {
                error = -EINVAL;
                break;
            }

            if (isVariable (ev))
            {
                const auto extLength = (size_t) (ev.data.ext.len & lengthMask);

                // The loop condition leaves at least a header's worth of bytes, so the subtraction
                // cannot wrap below zero.
                if (size - done - eventSize < extLength)
                {
                    error = -EINVAL;
                    break;
                }

                // The data is copied into the event and the pointer field cleared, since the
                // caller's buffer need not outlive this call. A 256-byte packet behind its 28-byte
                // header takes 284 bytes of the input.
                event.data.assign (data + done + eventSize, data + done + eventSize + extLength);
                ev.data.ext.len = (unsigned int) extLength;
                ev.data.ext.ptr = nullptr;
                length += extLength;
            }

            // The client id is set here, so a writer can choose among its own ports but cannot
            // send in another client's name.
            ev.source.client = (unsigned char) id;
            setHeader (event, ev);
            error = route (*c, event, deliveries);

            if (error < 0)
                break;

            done += length;
        }

        // If the third event fails after two were taken, the size of those two is returned, and
        // the error appears when the caller writes again from the third.
        result = done > 0 ? (long) done : error;
    }

    runDeliveries (deliveries);
    return result;
}

// Copies as many whole events as fit, oldest first, and removes them from the queue. With nothing
// waiting it returns -EAGAIN rather than blocking.
long EmulatedSequencer::read (int id, juce::uint8* buffer, size_t size)
{
    const Lock sl (lock);
    auto* c = findClient (id);

    if (c == nullptr)
        return -EBADF;

    if (size < eventSize)
        return -EINVAL;

    size_t done = 0;

    while (! c->input.empty())
    {
        auto& e = c->input.front();
        auto ev = headerOf (e);
        // Data is padded to a multiple of the header size, so that the next event starts on a
        // whole cell: 256 bytes become (256 + 27) / 28 = 10 cells, 280 bytes, and the event takes
        // 308 with its header. ext.len still gives the true 256.
        const auto padded = isVariable (ev) ? (e.data.size() + eventSize - 1) / eventSize * eventSize : 0;

        if (size - done < eventSize + padded)
            break;

        if (isVariable (ev))
            ev.data.ext.len = (unsigned int) e.data.size();

        std::memcpy (buffer + done, &ev, eventSize);
        std::memset (buffer + done + eventSize, 0, padded);

        if (! e.data.empty())
            std::memcpy (buffer + done + eventSize, e.data.data(), e.data.size());

        done += eventSize + padded;
        c->input.pop_front();
    }

    // Taking the last waiting event makes readiness fall.
    updateReadiness();
    return done > 0 ? (long) done : -EAGAIN;
}

//==============================================================================
int EmulatedSequencer::ioctl (int id, unsigned long request, void* arg)
{
    std::vector<Delivery> deliveries;
    int result;

    {
        const Lock sl (lock);
        // Counted before the client is looked up, so requests that fail are counted too.
        ++ioctlCounts[request];
        auto* c = findClient (id);
        result = c != nullptr ? handleIoctl (*c, request, arg, deliveries) : -EBADF;
    }

    runDeliveries (deliveries);
    return result;
}

// Needs the lock held. The request decides which kernel struct arg must point to; answers are
// written into it in place. Returns 0 or a negative errno.
int EmulatedSequencer::handleIoctl (Client& caller, unsigned long request, void* arg, std::vector<Delivery>& deliveries)
{
    auto fillClient = [] (snd_seq_client_info& info, const Client& c)
    {
        info.client = c.id;
        info.type = c.user ? USER_CLIENT : KERNEL_CLIENT;
        copyName (info.name, c.name);
        info.filter = c.filter;
        info.num_ports = (int) c.ports.size();
        info.event_lost = c.eventLost;
        // Kernel clients from id 16 up have four ids per card: client 20 reports card 1 and client
        // 24 card 2. Those below 16, such as System, belong to no card.
        info.card = c.user ? -1 : (c.id >= 16 ? (c.id - 16) / 4 : -1);
        info.pid = c.user ? (int) getpid() : -1;
    };

    auto fillPort = [] (snd_seq_port_info& info, const Port& p)
    {
        info.addr = { (unsigned char) p.address.client, (unsigned char) p.address.port };
        copyName (info.name, p.name);
        info.capability = p.capability;
        info.type = p.type;
        info.midi_channels = p.midiChannels;
        info.midi_voices = p.midiVoices;
        info.synth_voices = p.synthVoices;
        info.read_use = info.write_use = 0;
        info.kernel = nullptr;
        info.flags = p.flags;
    };

    switch (request)
    {
        case SNDRV_SEQ_IOCTL_PVERSION:
            *static_cast<int*> (arg) = protocolVersion;
            return 0;

        case SNDRV_SEQ_IOCTL_USER_PVERSION:
            return 0;

        case SNDRV_SEQ_IOCTL_CLIENT_ID:
            *static_cast<int*> (arg) = caller.id;
            return 0;

        case SNDRV_SEQ_IOCTL_RUNNING_MODE:
        {
            auto& info = *static_cast<snd_seq_running_info*> (arg);
            return findClient (info.client) != nullptr ? 0 : -ENOENT;
        }

        case SNDRV_SEQ_IOCTL_SYSTEM_INFO:
        {
            auto& info = *static_cast<snd_seq_system_info*> (arg);
            // These limits match the rest of the emulation: client ids end at 191 and port numbers
            // at 253, each counted from 0. No request here creates a queue, so none is in use.
            info.queues = 32;
            info.clients = 192;
            info.ports = 254;
            info.channels = 256;
            info.cur_clients = (int) clients.size();
            info.cur_queues = 0;
            return 0;
        }

        case SNDRV_SEQ_IOCTL_GET_CLIENT_INFO:
        {
            auto& info = *static_cast<snd_seq_client_info*> (arg);
            auto* c = findClient (info.client);

            if (c == nullptr)
                return -ENOENT;

            fillClient (info, *c);
            return 0;
        }

        case SNDRV_SEQ_IOCTL_SET_CLIENT_INFO:
        {
            auto& info = *static_cast<snd_seq_client_info*> (arg);

            if (info.client != caller.id)
                return -EPERM;

            // An empty name leaves the client's present name as it is.
            if (info.name[0] != 0)
                caller.name = nameOf (info.name);

            caller.filter = info.filter;

            if (announcesChanges)
                announce (SNDRV_SEQ_EVENT_CLIENT_CHANGE, { caller.id, 0 }, deliveries);

            return 0;
        }

        case SNDRV_SEQ_IOCTL_QUERY_NEXT_CLIENT:
        {
            auto& info = *static_cast<snd_seq_client_info*> (arg);
            // Finds the first id above the given one, so a caller starts at -1 and passes each
            // answer back in. With clients 0, 14 and 24, asking after 14 gives 24, and asking
            // after 24 ends the walk with -ENOENT.
            const auto it = clients.upper_bound (std::max (info.client, -1));

            if (it == clients.end())
                return -ENOENT;

            fillClient (info, *it->second);
            return 0;
        }

        case SNDRV_SEQ_IOCTL_CREATE_PORT:
        {
            auto& info = *static_cast<snd_seq_port_info*> (arg);

            if (info.addr.client != caller.id)
                return -EPERM;

            int number = info.addr.port;

            // Without the flag, the lowest free number is used: with ports 0 and 2 taken, the new
            // one is 1. With it, the caller's number is used, or -EBUSY returned if it is taken.
            if ((info.flags & SNDRV_SEQ_PORT_FLG_GIVEN_PORT) == 0)
                for (number = 0; caller.ports.count (number) != 0; ++number) {}
            else if (caller.ports.count (number) != 0)
                return -EBUSY;

            if (number > 253)
                return -ENOMEM;

            Port p;
            p.address = { caller.id, number };
            p.name = nameOf (info.name);
            p.capability = info.capability;
            p.type = info.type;
            p.midiChannels = info.midi_channels;
            p.midiVoices = info.midi_voices;
            p.synthVoices = info.synth_voices;
            p.flags = info.flags;
            caller.ports[number] = p;
            // Writes the port back to the caller, which learns the chosen number this way.
            fillPort (info, p);
            announce (SNDRV_SEQ_EVENT_PORT_START, p.address, deliveries);
            return 0;
        }

        case SNDRV_SEQ_IOCTL_DELETE_PORT:
        {
            auto& info = *static_cast<snd_seq_port_info*> (arg);

            if (info.addr.client != caller.id)
                return -EPERM;

            if (caller.ports.count (info.addr.port) == 0)
                return -ENOENT;

            removePort (caller, info.addr.port, deliveries);
            return 0;
        }

        case SNDRV_SEQ_IOCTL_GET_PORT_INFO:
        {
            auto& info = *static_cast<snd_seq_port_info*> (arg);

            if (findClient (info.addr.client) == nullptr)
                return -EINVAL;

            auto* p = findPort ({ info.addr.client, info.addr.port });

            if (p == nullptr)
                return -ENOENT;

            fillPort (info, *p);
            return 0;
        }

        case SNDRV_SEQ_IOCTL_SET_PORT_INFO:
        {
            auto& info = *static_cast<snd_seq_port_info*> (arg);

            if (info.addr.client != caller.id)
                return -EINVAL;

            auto* p = findPort ({ info.addr.client, info.addr.port });

            if (p == nullptr)
                return -ENOENT;

            p->name = nameOf (info.name);
            p->capability = info.capability;
            p->type = info.type;

            if (announcesChanges)
                announce (SNDRV_SEQ_EVENT_PORT_CHANGE, p->address, deliveries);

            return 0;
        }

        case SNDRV_SEQ_IOCTL_QUERY_NEXT_PORT:
        {
            auto& info = *static_cast<snd_seq_port_info*> (arg);
            auto* c = findClient (info.addr.client);

            if (c == nullptr)
                return -ENXIO;

            // The port is an unsigned char: -1 arrives as 255 and wraps to 0, as in the kernel.
            const int from = (info.addr.port + 1) & 0xff;
            // The start is already one past the given port, so a port at exactly that number
            // counts. With ports 0 and 3, asking after 0 looks from 1 and finds 3.
            const auto it = c->ports.lower_bound (from);

            if (it == c->ports.end())
                return -ENOENT;

            fillPort (info, it->second);
            return 0;
        }

        case SNDRV_SEQ_IOCTL_SUBSCRIBE_PORT:
        case SNDRV_SEQ_IOCTL_UNSUBSCRIBE_PORT:
        case SNDRV_SEQ_IOCTL_GET_SUBSCRIPTION:
        {
            auto& subs = *static_cast<snd_seq_port_subscribe*> (arg);
            const Address sender { subs.sender.client, subs.sender.port };
            const Address dest { subs.dest.client, subs.dest.port };
            auto* sp = findPort (sender);
            auto* dp = findPort (dest);

            if (sp == nullptr || dp == nullptr)
                return -EINVAL;

            // The pair runs in the direction the events travel. Its order matters: a connection
            // the other way is a separate subscription.
            const auto key = std::make_pair (sender, dest);

            if (request == SNDRV_SEQ_IOCTL_GET_SUBSCRIPTION)
                return subscriptions.count (key) != 0 ? 0 : -ENOENT;

            // Connections made by a third client need the ports' consent, as in the kernel.
            const unsigned int read = SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_SUBS_READ;
            const unsigned int write = SNDRV_SEQ_PORT_CAP_WRITE | SNDRV_SEQ_PORT_CAP_SUBS_WRITE;

            if (caller.id != sender.client && caller.id != dest.client
                && ((sp->capability | dp->capability) & SNDRV_SEQ_PORT_CAP_NO_EXPORT) != 0)
                return -EPERM;

            // A client needs no permission for its own port, but the port at the other end must
            // have both bits, the plain one and the subscription one. The checks apply to
            // disconnecting as well.
            if (caller.id != sender.client && (sp->capability & read) != read)
                return -EPERM;

            if (caller.id != dest.client && (dp->capability & write) != write)
                return -EPERM;

            if (request == SNDRV_SEQ_IOCTL_SUBSCRIBE_PORT)
            {
                // A connection exists once at most, so events are not delivered twice; repeating
                // it gives -EBUSY.
                if (! subscriptions.insert (key).second)
                    return -EBUSY;
            }
            else if (subscriptions.erase (key) == 0)
            {
                return -ENOENT;
            }

            return 0;
        }

        case SNDRV_SEQ_IOCTL_QUERY_SUBS:
        {
            auto& query = *static_cast<snd_seq_query_subs*> (arg);
            const Address root { query.root.client, query.root.port };

            if (findPort (root) == nullptr)
                return -ENXIO;

            std::vector<Address> found;

            for (auto& s : subscriptions)
            {
                // READ lists the ports that receive from root, WRITE those that send to it.
                if (query.type == SNDRV_SEQ_QUERY_SUBS_READ && s.first == root)
                    found.push_back (s.second);
                else if (query.type == SNDRV_SEQ_QUERY_SUBS_WRITE && s.second == root)
                    found.push_back (s.first);
            }

            // The total is filled in before the index is checked, so the caller learns it even
            // from a failing query. With two found, indexes 0 and 1 answer and 2 gives -ENOENT.
            query.num_subs = (int) found.size();

            if (query.index < 0 || query.index >= (int) found.size())
                return -ENOENT;

            query.addr = { (unsigned char) found[(size_t) query.index].client, (unsigned char) found[(size_t) query.index].port };
            query.queue = 0;
            query.flags = 0;
            return 0;
        }

        case SNDRV_SEQ_IOCTL_GET_CLIENT_POOL:
        {
            auto& pool = *static_cast<snd_seq_client_pool*> (arg);
            auto* c = findClient (pool.client);

            if (c == nullptr)
                return -ENOENT;

            pool.output_pool = c->outputPool;
            pool.input_pool = c->inputPool;
            pool.output_room = c->outputRoom;
            // Shows no free room while writes are refused, in step with the -EAGAIN that write()
            // returns then.
            pool.output_free = std::chrono::steady_clock::now() < refuseUntil ? 0 : c->outputPool;
            pool.input_free = c->inputPool - (int) c->input.size();
            return 0;
        }

        case SNDRV_SEQ_IOCTL_SET_CLIENT_POOL:
        {
            auto& pool = *static_cast<snd_seq_client_pool*> (arg);

            if (pool.client != caller.id)
                return -EINVAL;

            // A value outside its range is ignored and the old one stays, so 0 means no change.
            // The pool is set before the room is checked against it: from the defaults, a pool of
            // 1000 with a room of 800 is accepted in one request.
            if (pool.output_pool >= 1 && pool.output_pool <= 65536)
                caller.outputPool = pool.output_pool;

            if (pool.input_pool >= 1 && pool.input_pool <= 65536)
                caller.inputPool = pool.input_pool;

            if (pool.output_room >= 1 && pool.output_room <= caller.outputPool)
                caller.outputRoom = pool.output_room;

            return 0;
        }

        case SNDRV_SEQ_IOCTL_REMOVE_EVENTS:
        {
            auto& remove = *static_cast<snd_seq_remove_events*> (arg);

            // Only input can be waiting: write() routes events at once and keeps no output queue.
            if ((remove.remove_mode & SNDRV_SEQ_REMOVE_INPUT) != 0)
            {
                caller.input.clear();
                updateReadiness();
            }

            return 0;
        }

        default:
            return -ENOTTY;
    }
}

//==============================================================================
void EmulatedSequencer::setAnnouncesChanges (bool shouldAnnounce)
{
    // Governs only the CLIENT_CHANGE and PORT_CHANGE announcements; starts and exits are announced
    // regardless.
    const Lock sl (lock);
    announcesChanges = shouldAnnounce;
}

int EmulatedSequencer::getNumClientsOpened() const
{
    // A running total of successful open() calls; closing a client does not lower it.
    const Lock sl (lock);
    return clientsOpened;
}

void EmulatedSequencer::refuseWritesFor (int milliseconds)
{
    const Lock sl (lock);
    // Counted from now on a clock that does not jump with the system time. A new call replaces the
    // time left of an earlier one, so 0 ends a refusal.
    refuseUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
}

int EmulatedSequencer::getNumRefusedWrites() const
{
    const Lock sl (lock);
    return refusedWrites;
}

// Returns copies taken under one hold of the lock, in order of client id and then port number, so
// the caller can examine them while the sequencer goes on.
std::vector<EmulatedSequencer::ClientState> EmulatedSequencer::getClients() const
{
    const Lock sl (lock);
    std::vector<ClientState> result;

    for (auto& c : clients)
    {
        ClientState state { c.first, c.second->name, c.second->user, {} };

        for (auto& p : c.second->ports)
            state.ports.push_back ({ p.second.address, p.second.name, p.second.capability });

        result.push_back (state);
    }

    return result;
}

int EmulatedSequencer::getNumUserClients() const
{
    const Lock sl (lock);
    int n = 0;

    for (auto& c : clients)
        n += c.second->user ? 1 : 0;

    return n;
}

std::vector<std::pair<EmulatedSequencer::Address, EmulatedSequencer::Address>> EmulatedSequencer::getSubscriptions() const
{
    const Lock sl (lock);
    return { subscriptions.begin(), subscriptions.end() };
}

std::map<juce::String, int> EmulatedSequencer::getIoctlCounts() const
{
    const Lock sl (lock);
    std::map<juce::String, int> counts;

    for (auto& c : ioctlCounts)
        counts[describeRequest (c.first)] += c.second;

    return counts;
}

juce::String EmulatedSequencer::describeRequest (unsigned long request)
{
    switch (request)
    {
       // Makes one case per request from its bare name: CLIENT_ID becomes the case
       // SNDRV_SEQ_IOCTL_CLIENT_ID and returns "CLIENT_ID". A request handled above but not listed
       // here is still counted, under its hexadecimal number.
       #define KVU_SEQ_REQUEST(name) case SNDRV_SEQ_IOCTL_##name: return #name;
        KVU_SEQ_REQUEST (PVERSION)
        KVU_SEQ_REQUEST (USER_PVERSION)
        KVU_SEQ_REQUEST (CLIENT_ID)
        KVU_SEQ_REQUEST (SYSTEM_INFO)
        KVU_SEQ_REQUEST (RUNNING_MODE)
        KVU_SEQ_REQUEST (GET_CLIENT_INFO)
        KVU_SEQ_REQUEST (SET_CLIENT_INFO)
        KVU_SEQ_REQUEST (CREATE_PORT)
        KVU_SEQ_REQUEST (DELETE_PORT)
        KVU_SEQ_REQUEST (GET_PORT_INFO)
        KVU_SEQ_REQUEST (SET_PORT_INFO)
        KVU_SEQ_REQUEST (SUBSCRIBE_PORT)
        KVU_SEQ_REQUEST (UNSUBSCRIBE_PORT)
        KVU_SEQ_REQUEST (GET_SUBSCRIPTION)
        KVU_SEQ_REQUEST (QUERY_SUBS)
        KVU_SEQ_REQUEST (GET_CLIENT_POOL)
        KVU_SEQ_REQUEST (SET_CLIENT_POOL)
        KVU_SEQ_REQUEST (REMOVE_EVENTS)
        KVU_SEQ_REQUEST (QUERY_NEXT_CLIENT)
        KVU_SEQ_REQUEST (QUERY_NEXT_PORT)
       #undef KVU_SEQ_REQUEST
        default: return "0x" + juce::String::toHexString ((juce::int64) request);
    }
}
