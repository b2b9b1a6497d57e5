#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

/**
    The kernel's ALSA sequencer as user space meets it through /dev/snd/seq, for tests.

    One object is one sequencer. Every open of the device node is a user client (ids from
    128, named "Client-<id>" until it names itself); ioctl, read and write take and give
    the kernel's own structures and event layout, so the unmodified alsa-lib works on top.
    Inside it live kernel clients: the System client (0) with its Timer and Announce ports,
    which announces every client and port that comes or goes, and whatever the tests place
    (Midi Through, hardware devices; see SequencerDevice).

    What it models: clients and ports with names, capabilities and types; the queries that
    list them; subscriptions (connections) and direct delivery to a port or to a port's
    subscribers; fixed-length and variable-length (SysEx) events laid out as the kernel
    writes and reads them; client pools; input readiness. It has no queues and no timers:
    every event is delivered at once, as direct events are.

    Events are handed around in the kernel's layout (Event): the 28-byte header and, for a
    variable-length event, its data. This header declares no ALSA type, so that it can be
    used beside either the kernel's or alsa-lib's declarations of the same structures.

    Thread-safe. Kernel clients receive their events on the writer's thread, after the
    sequencer's lock has been released, so they may emit events in turn.
*/
class EmulatedSequencer
{
public:
    static constexpr size_t eventSize = 28;

    /** One event in the kernel's layout. */
    struct Event
    {
        std::array<juce::uint8, eventSize> header {};
        std::vector<juce::uint8> data;     // the bytes of a variable-length event
    };

    /** A client inside the sequencer: it gets the events addressed to its ports. */
    class KernelClient
    {
    public:
        virtual ~KernelClient() = default;
        virtual void receive (int port, const Event& event) = 0;
    };

    struct PortSpec
    {
        int port;
        juce::String name;
        unsigned int capability;
        unsigned int type;
    };

    struct Address
    {
        int client, port;
        bool operator< (const Address& o) const { return client != o.client ? client < o.client : port < o.port; }
        bool operator== (const Address& o) const { return client == o.client && port == o.port; }
    };

    struct PortState
    {
        Address address;
        juce::String name;
        unsigned int capability;
    };

    struct ClientState
    {
        int id;
        juce::String name;
        bool user;
        std::vector<PortState> ports;
    };

    EmulatedSequencer();
    ~EmulatedSequencer();

    //==============================================================================
    // The device node: each open is a client of its own.

    /** A new user client; returns its id, or -errno. */
    int open();
    void close (int client);

    /** One ioctl of this client; arg holds _IOC_SIZE(request) bytes, changed in place.
        Returns 0 or -errno. */
    int ioctl (int client, unsigned long request, void* arg);

    /** Events in the kernel's write layout. Returns the bytes taken or -errno. */
    long write (int client, const juce::uint8* data, size_t size);

    /** Events in the kernel's read layout (variable data padded to whole events).
        Returns the bytes given or -errno (-EAGAIN when there is nothing). */
    long read (int client, juce::uint8* buffer, size_t size);

    /** Called, under the sequencer's lock, whenever "some user client has events to read"
        changes: the device node's poll readiness. */
    void setReadinessListener (std::function<void (bool)> listener);

    /** Called, under the sequencer's lock, each time an event is queued for a user client:
        the readiness of one open, for a node that shows it to each open apart. */
    void setInputListener (std::function<void (int client)> listener);

    /** Whether this user client has events to read. */
    bool hasInput (int client) const;

    //==============================================================================
    // Kernel clients.

    /** The lowest free client id from this one up. */
    int findFreeClient (int from) const;

    /** Adds a kernel client with these ports; false when the id is taken. */
    bool addKernelClient (int client, const juce::String& name, const std::vector<PortSpec>& ports,
                          KernelClient* receiver);

    /** Takes a kernel client away with its ports and connections; no call of its
        receiver is in progress once this returns. */
    void removeKernelClient (int client);

    /** Sends an event from a kernel client's port to that port's subscribers. */
    void emit (int client, int port, Event event);

    /** Adds "Midi Through" (client 14) with "Midi Through Port-0", which passes on to its
        subscribers whatever is written to it, as the kernel's dummy client does. */
    void addMidiThrough();

    //==============================================================================
    // The test's controls and view.

    /** Whether a client or port that changes its name or capabilities is announced
        (CLIENT_CHANGE, PORT_CHANGE), as kernels since 6.5 do; older ones announce only what
        comes and goes. On by default. */
    void setAnnouncesChanges (bool shouldAnnounce);

    /** How many user clients have been opened so far (each open of the node). */
    int getNumClientsOpened() const;

    /** Every write from a user client is refused (-EAGAIN) until this much time has passed. */
    void refuseWritesFor (int milliseconds);
    int getNumRefusedWrites() const;

    std::vector<ClientState> getClients() const;
    int getNumUserClients() const;
    std::vector<std::pair<Address, Address>> getSubscriptions() const;

    /** The ioctl requests served so far and how often, by name; unknown ones as hex. */
    std::map<juce::String, int> getIoctlCounts() const;

    static juce::String describeRequest (unsigned long request);

private:
    struct Port;
    struct Client;
    class MidiThrough;
    struct Delivery;

    using Lock = std::unique_lock<std::recursive_mutex>;

    Client* findClient (int id) const;
    Port* findPort (Address a) const;
    int route (Client& sender, Event& event, std::vector<Delivery>& deliveries);
    int deliverTo (Address target, const Event& event, bool single, std::vector<Delivery>& deliveries);
    void announce (int type, Address address, std::vector<Delivery>& deliveries);
    void removePort (Client& client, int port, std::vector<Delivery>& deliveries);
    void removeClient (int id, std::vector<Delivery>& deliveries);
    void updateReadiness();
    void runDeliveries (std::vector<Delivery>& deliveries);
    int handleIoctl (Client& caller, unsigned long request, void* arg, std::vector<Delivery>& deliveries);

    mutable std::recursive_mutex lock;
    std::map<int, std::unique_ptr<Client>> clients;
    std::set<std::pair<Address, Address>> subscriptions;   // sender, destination
    std::function<void (bool)> readinessListener;
    std::function<void (int)> inputListener;
    bool ready = false;
    std::chrono::steady_clock::time_point refuseUntil {};
    int refusedWrites = 0;
    bool announcesChanges = true;
    int clientsOpened = 0;
    std::map<unsigned long, int> ioctlCounts;
    std::unique_ptr<MidiThrough> midiThrough;

    // Kernel deliveries in progress, so that a client being removed can wait for them.
    std::mutex deliveryLock;
    std::condition_variable deliveryDone;
    std::map<KernelClient*, int> deliveriesInProgress;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmulatedSequencer)
};
