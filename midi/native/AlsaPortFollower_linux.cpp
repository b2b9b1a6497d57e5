#include "midi/native/AlsaPortFollower_linux.h"

#if JUCE_LINUX
#include "midi/native/AlsaSequencer_linux.h"
#include "log/Logging.h"
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

//==============================================================================
class AlsaPortFollower::Client
{
public:
    /** The client subscribed to the announcements, its lists made; null when that fails. */
    static std::unique_ptr<Client> open (const juce::String& clientName, std::function<void()> listsChanged)
    {
        int wake[2];

        if (pipe2 (wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return {};

        auto* seq = AlsaSequencer::openClient (SND_SEQ_OPEN_INPUT, clientName);

        if (seq != nullptr)
        {
            // Write only, without subscription rights: no list shows it and nobody else connects to it.
            const auto port = snd_seq_create_simple_port (seq, "Port announcements",
                                                          SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                          SND_SEQ_PORT_TYPE_APPLICATION);

            if (port >= 0 && snd_seq_connect_from (seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) >= 0)
                return std::unique_ptr<Client> (new Client (seq, wake[0], wake[1], std::move (listsChanged)));

            kvu_log ("MIDI ports: the ALSA sequencer's announcements can't be followed; the ports are listed at each use");
            snd_seq_close (seq);
        }

        ::close (wake[0]);
        ::close (wake[1]);
        return {};
    }

    ~Client()
    {
        stopping = true;
        const char byte = 0;
        juce::ignoreUnused (::write (wakeWriter, &byte, 1));

        // The thread waits only in poll(), which the wake-up ends, and never blocks otherwise.
        thread.join();

        ::close (wakeReader);
        ::close (wakeWriter);
        snd_seq_close (seq);
    }

    juce::Array<juce::MidiDeviceInfo> getInputs()   { takePending(); const std::lock_guard<std::mutex> sl (listLock); return inputs; }
    juce::Array<juce::MidiDeviceInfo> getOutputs()  { takePending(); const std::lock_guard<std::mutex> sl (listLock); return outputs; }

private:
    Client (snd_seq_t* s, int wakeRead, int wakeWrite, std::function<void()> changed)
        : seq (s), ownClient (snd_seq_client_id (s)), wakeReader (wakeRead), wakeWriter (wakeWrite),
          listsChanged (std::move (changed))
    {
        const auto count = snd_seq_poll_descriptors_count (seq, POLLIN);
        descriptors.resize ((size_t) juce::jmax (0, count));

        if (count > 0)
            snd_seq_poll_descriptors (seq, descriptors.data(), (unsigned int) count, POLLIN);

        {
            // Subscribed first: a change made from here on is announced, so the lists miss none.
            const std::lock_guard<std::mutex> sl (seqLock);
            listAll();
        }

        thread = std::thread ([this] { run(); });
    }

    using Clock = std::chrono::steady_clock;

    /** Whether the client's descriptors show input now. */
    bool readable()
    {
        auto fds = descriptors;
        return ! fds.empty() && poll (fds.data(), (nfds_t) fds.size(), 0) > 0;
    }

    /** Announcements the thread has not taken yet are taken on the caller's thread: one poll()
        when there are none. The lock first: announcements the thread has read already may
        not be in the lists yet. */
    void takePending()
    {
        const std::lock_guard<std::mutex> sl (seqLock);

        if (readable())
            takeAnnouncements();
    }

    void run()
    {
        pthread_setname_np (pthread_self(), "ALSA MIDI ports");

        std::vector<pollfd> fds (descriptors);
        fds.push_back ({ wakeReader, POLLIN, 0 });
        bool backOff = false;

        while (! stopping)
        {
            const auto untilListing = std::chrono::duration_cast<std::chrono::milliseconds> (nextListing() - Clock::now()).count();
            const auto timeout = (int) juce::jlimit<juce::int64> (0, safetyListingMs, untilListing);

            // A descriptor that shows input this client doesn't have (one that several clients
            // share) must not make the loop spin: the next wait leaves it out for a moment.
            auto* watched = backOff ? &fds.back() : fds.data();
            const auto numWatched = backOff ? (nfds_t) 1 : (nfds_t) fds.size();

            if (poll (watched, numWatched, backOff ? juce::jmin (backOffMs, timeout) : timeout) < 0 && errno != EINTR)
                break;

            if (stopping)
                break;

            {
                const std::lock_guard<std::mutex> sl (seqLock);
                const bool took = takeAnnouncements();

                if (Clock::now() >= nextListing())
                    listAll();

                backOff = ! took && ! backOff && readable();
            }
        }
    }

    Clock::time_point nextListing() const
    {
        const std::lock_guard<std::mutex> sl (listLock);
        return lastListing + std::chrono::milliseconds (safetyListingMs);
    }

    /** Reads what the client holds and lists again if the lists may have changed; false when
        there was nothing. Under seqLock. */
    bool takeAnnouncements()
    {
        bool took = false, changed = false;

        for (int reads = 0; reads < maxEventsPerBatch; ++reads)
        {
            snd_seq_event_t* event = nullptr;
            const auto result = snd_seq_event_input (seq, &event);

            if (result == -ENOSPC)
            {
                // The queue overflowed: announcements were lost.
                took = changed = true;
                continue;
            }

            if (result < 0 || event == nullptr)
                break;

            took = true;
            changed = changed || mayChangeLists (*event);
        }

        // What a full batch left in alsa-lib's buffer shows on no descriptor: listed for now.
        if (snd_seq_event_input_pending (seq, 0) > 0)
            changed = true;

        if (changed)
            listAll();

        return took;
    }

    /** Whether this announcement can change what the lists show. Under seqLock. */
    bool mayChangeLists (const snd_seq_event_t& event)
    {
        const int clientId = event.data.addr.client, port = event.data.addr.port;

        if (clientId == ownClient)
            return false;

        switch (event.type)
        {
            case SND_SEQ_EVENT_PORT_START:
            case SND_SEQ_EVENT_PORT_CHANGE:
                return isListed (clientId, port) || isListable (clientId, port);

            case SND_SEQ_EVENT_PORT_EXIT:
                return isListed (clientId, port);

            // A client's ports may leave with it unannounced one by one.
            case SND_SEQ_EVENT_CLIENT_EXIT:
                return isListed (clientId, -1);

            // A new client has no ports yet; the lists show port names only.
            default:
                return false;
        }
    }

    /** Whether a port of the lists has this address (port -1: any port of the client). */
    bool isListed (int clientId, int port) const
    {
        const auto prefix = juce::String (clientId) + "-";
        const auto identifier = prefix + juce::String (port);
        const std::lock_guard<std::mutex> sl (listLock);

        for (auto* list : { &inputs, &outputs })
            for (auto& d : *list)
                if (port < 0 ? d.identifier.startsWith (prefix) : d.identifier == identifier)
                    return true;

        return false;
    }

    /** Whether the port is there and a list would show it. Under seqLock. */
    bool isListable (int clientId, int port)
    {
        snd_seq_port_info_t* info = nullptr;
        snd_seq_port_info_alloca (&info);

        return snd_seq_get_any_port_info (seq, clientId, port, info) == 0
                && (snd_seq_port_info_get_capability (info) & listedCapabilities) != 0;
    }

    /** Lists the ports through this client as JUCE lists them through one of its own: the
        clients after the System client, in id order, each port that allows reading from it
        (an input) or writing to it (an output) by subscription, named as the port is and
        identified as "client-port". Under seqLock. */
    void listAll()
    {
        juce::Array<juce::MidiDeviceInfo> newInputs, newOutputs;
        snd_seq_client_info_t* clientInfo = nullptr;
        snd_seq_port_info_t* portInfo = nullptr;
        snd_seq_client_info_alloca (&clientInfo);
        snd_seq_port_info_alloca (&portInfo);
        snd_seq_client_info_set_client (clientInfo, SND_SEQ_CLIENT_SYSTEM);

        while (snd_seq_query_next_client (seq, clientInfo) == 0)
        {
            const auto clientId = snd_seq_client_info_get_client (clientInfo);
            snd_seq_port_info_set_client (portInfo, clientId);
            snd_seq_port_info_set_port (portInfo, -1);

            while (snd_seq_query_next_port (seq, portInfo) == 0)
            {
                const auto capability = snd_seq_port_info_get_capability (portInfo);
                const juce::MidiDeviceInfo device (snd_seq_port_info_get_name (portInfo),
                                                   juce::String (clientId) + "-" + juce::String (snd_seq_port_info_get_port (portInfo)));

                if ((capability & SND_SEQ_PORT_CAP_SUBS_READ) != 0)
                    newInputs.add (device);

                if ((capability & SND_SEQ_PORT_CAP_SUBS_WRITE) != 0)
                    newOutputs.add (device);
            }
        }

        SystemMidiPortsPlatform::countListing();
        bool changed;

        {
            const std::lock_guard<std::mutex> sl (listLock);
            changed = newInputs != inputs || newOutputs != outputs;
            inputs = std::move (newInputs);
            outputs = std::move (newOutputs);
            lastListing = Clock::now();
        }

        if (changed && listsChanged)
            listsChanged();
    }

    static constexpr unsigned int listedCapabilities = SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_SUBS_WRITE;
    static constexpr int maxEventsPerBatch = 1024;
    static constexpr int backOffMs = 10;

    snd_seq_t* const seq;
    const int ownClient;
    const int wakeReader, wakeWriter;
    std::vector<pollfd> descriptors;
    const std::function<void()> listsChanged;

    // alsa-lib's handle is not for two threads at once: the thread and the callers that take
    // announcements share it. Taken before listLock when both are held.
    std::mutex seqLock;

    mutable std::mutex listLock;   // guards the lists and the time of the last listing
    juce::Array<juce::MidiDeviceInfo> inputs, outputs;
    Clock::time_point lastListing;

    std::atomic<bool> stopping { false };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (Client)
};

//==============================================================================
std::unique_ptr<AlsaPortFollower> AlsaPortFollower::open (const juce::String& clientName,
                                                         std::function<void()> listsChanged)
{
    if (auto client = Client::open (clientName, std::move (listsChanged)))
        return std::unique_ptr<AlsaPortFollower> (new AlsaPortFollower (std::move (client)));

    return {};
}

AlsaPortFollower::AlsaPortFollower (std::unique_ptr<Client> c) : client (std::move (c)) {}

AlsaPortFollower::~AlsaPortFollower() = default;

juce::Array<juce::MidiDeviceInfo> AlsaPortFollower::getInputs()   { return client->getInputs(); }
juce::Array<juce::MidiDeviceInfo> AlsaPortFollower::getOutputs()  { return client->getOutputs(); }

#endif
