#include "midi/native/AlsaInput_linux.h"

#if JUCE_LINUX
#include "midi/native/AlsaSequencer_linux.h"
#include "log/Logging.h"
#include "midi/MidiDataConcatenator.h"
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

//==============================================================================
class AlsaInput::Client : private juce::Thread
{
public:
    /** The process's input client, opened under this name when no input holds it; null
        when the sequencer can't be opened. */
    static std::shared_ptr<Client> get (const juce::String& clientName)
    {
        return AlsaSequencer::shared<Client> ([&]() -> std::shared_ptr<Client>
        {
            int wake[2];

            if (pipe2 (wake, O_CLOEXEC | O_NONBLOCK) != 0)
                return {};

            if (auto* opened = AlsaSequencer::openClient (SND_SEQ_OPEN_INPUT, clientName))
                return std::make_shared<Client> (opened, wake[0], wake[1]);

            ::close (wake[0]);
            ::close (wake[1]);
            return {};
        });
    }

    Client (snd_seq_t* s, int wakeRead, int wakeWrite)
        : juce::Thread ("ALSA MIDI input"), seq (s), wakeReader (wakeRead), wakeWriter (wakeWrite)
    {
        startThread();
    }

    // Never on the reading thread, which holds no reference to its client.
    ~Client() override
    {
        signalThreadShouldExit();
        wake();

        // Unbounded on purpose: the thread waits only in poll(), which the wake-up ends,
        // and reads without blocking, so it is never killed.
        waitForThreadToExit (-1);

        ::close (wakeReader);
        ::close (wakeWriter);
        snd_seq_close (seq);
    }

    /** A new port of this client connected from the source; -1 when that fails. */
    int connectFrom (const AlsaSequencer::PortAddress& source, const juce::String& portName)
    {
        const std::lock_guard<std::mutex> sl (seqLock);

        const auto created = snd_seq_create_simple_port (seq, portName.toRawUTF8(), SND_SEQ_PORT_CAP_WRITE,
                                                         SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);

        if (created >= 0 && snd_seq_connect_from (seq, created, source.client, source.port) < 0)
        {
            snd_seq_delete_simple_port (seq, created);
            return -1;
        }

        return created;
    }

    void deletePort (int portId)
    {
        const std::lock_guard<std::mutex> sl (seqLock);
        snd_seq_delete_simple_port (seq, portId);
    }

    void add (int portId, AlsaInput& newInput)
    {
        const juce::ScopedLock sl (deliveryLock);
        receivers[portId] = std::make_unique<Receiver> (newInput);
    }

    /** Waits for a delivery in progress: none reaches this input once it returns. */
    void remove (int portId)
    {
        const juce::ScopedLock sl (deliveryLock);
        receivers.erase (portId);
    }

    /** As remove(), for starting and stopping; a start begins with no message under way. */
    void setStarted (int portId, bool shouldDeliver)
    {
        const juce::ScopedLock sl (deliveryLock);
        const auto it = receivers.find (portId);

        if (it == receivers.end())
            return;

        if (shouldDeliver && ! it->second->started)
            it->second->parser.reset();

        it->second->started = shouldDeliver;
    }

private:
    /** One input's end of the client; the parser completes messages across events. */
    struct Receiver
    {
        explicit Receiver (AlsaInput& i) : input (i) {}

        // Called by the parser, on the reading thread, under the delivery lock.
        void handleIncomingMidiMessage (AlsaInput*, const juce::MidiMessage& message)
        {
            input.callback.handleIncomingMidiMessage (input.name, message);
        }

        void handlePartialSysexMessage (AlsaInput*, const juce::uint8*, int, double) {}

        AlsaInput& input;
        juce::MidiDataConcatenator parser { 256 };
        bool started = false;

        JUCE_DECLARE_NON_COPYABLE (Receiver)
    };

    /** What one event brought for one port. */
    struct Arrival
    {
        int port;
        std::vector<juce::uint8> bytes;
    };

    void wake()
    {
        const char byte = 0;
        juce::ignoreUnused (::write (wakeWriter, &byte, 1));
    }

    void run() override
    {
        std::vector<pollfd> fds;
        snd_midi_event_t* decoder = nullptr;

        {
            const std::lock_guard<std::mutex> sl (seqLock);
            const auto count = snd_seq_poll_descriptors_count (seq, POLLIN);

            if (count <= 0 || snd_midi_event_new (decodeBufferSize, &decoder) < 0)
            {
                kvu_log ("MIDI input: the ALSA sequencer can't be read");
                return;
            }

            fds.resize ((size_t) count + 1);
            snd_seq_poll_descriptors (seq, fds.data(), (unsigned int) count, POLLIN);
        }

        fds.back() = { wakeReader, POLLIN, 0 };
        bool backOff = false, more = false;

        while (! threadShouldExit())
        {
            // Events already in alsa-lib's buffer show on no descriptor: they are read at once.
            // A descriptor that shows input when this client has none (one that several
            // clients share) must not make the loop spin: the next wait then leaves it out
            // for a moment. Only the wake-up for the end can end a wait for input.
            if (! more)
            {
                auto* watched = backOff ? &fds.back() : fds.data();
                const auto numWatched = backOff ? (nfds_t) 1 : (nfds_t) fds.size();

                if (poll (watched, numWatched, backOff ? backOffMs : -1) < 0 && errno != EINTR)
                    break;

                if (threadShouldExit())
                    break;
            }

            const auto arrivals = readAvailable (decoder, more);
            backOff = arrivals.empty() && ! backOff && ! more;
            deliver (arrivals);
        }

        snd_midi_event_free (decoder);
    }

    /** What the sequencer holds for this client, up to a batch; more tells whether alsa-lib
        holds events beyond it. */
    std::vector<Arrival> readAvailable (snd_midi_event_t* decoder, bool& more)
    {
        std::vector<Arrival> arrivals;
        bool overrun = false;

        {
            const std::lock_guard<std::mutex> sl (seqLock);
            std::vector<juce::uint8> buffer ((size_t) decodeBufferSize);

            // A bounded batch, so that opening and closing ports is never held up for long.
            for (size_t reads = 0; reads < maxEventsPerBatch; ++reads)
            {
                snd_seq_event_t* event = nullptr;
                const auto result = snd_seq_event_input (seq, &event);

                if (result == -ENOSPC)
                {
                    overrun = true;
                    continue;
                }

                if (result < 0 || event == nullptr)
                    break;

                Arrival a { event->dest.port, {} };

                if (event->type == SND_SEQ_EVENT_SYSEX)
                {
                    // All of it, whatever its length: the decoder would refuse one longer than its buffer.
                    const auto* data = static_cast<const juce::uint8*> (event->data.ext.ptr);
                    a.bytes.assign (data, data + event->data.ext.len);
                }
                else
                {
                    const auto numBytes = snd_midi_event_decode (decoder, buffer.data(), decodeBufferSize, event);
                    snd_midi_event_reset_decode (decoder);

                    if (numBytes > 0)
                        a.bytes.assign (buffer.data(), buffer.data() + numBytes);
                }

                if (! a.bytes.empty())
                    arrivals.push_back (std::move (a));
            }

            more = snd_seq_event_input_pending (seq, 0) > 0;
        }

        if (overrun)
            kvu_log ("MIDI input: the ALSA sequencer dropped events that came in faster than they were read");

        return arrivals;
    }

    void deliver (const std::vector<Arrival>& arrivals)
    {
        const auto time = juce::Time::getMillisecondCounterHiRes() * 0.001;

        for (auto& a : arrivals)
        {
            const juce::ScopedLock sl (deliveryLock);
            const auto it = receivers.find (a.port);

            if (it != receivers.end() && it->second->started)
                it->second->parser.pushMidiData (a.bytes.data(), (int) a.bytes.size(), time,
                                                 &it->second->input, *it->second);
        }
    }

    static constexpr long decodeBufferSize = 64;
    static constexpr size_t maxEventsPerBatch = 256;
    static constexpr int backOffMs = 10;

    snd_seq_t* const seq;
    const int wakeReader, wakeWriter;

    // alsa-lib's handle is not for two threads at once: the reading thread and the
    // threads that open and close inputs share it.
    std::mutex seqLock;

    // Held while a message is handed on, so that removing or stopping an input waits for it.
    juce::CriticalSection deliveryLock;
    std::map<int, std::unique_ptr<Receiver>> receivers;

    JUCE_DECLARE_NON_COPYABLE (Client)
};

//==============================================================================
std::unique_ptr<AlsaInput> AlsaInput::open (const juce::String& sourceIdentifier, const juce::String& portName,
                                            const juce::String& clientName, MidiPorts::InputCallback& callback)
{
    const auto source = AlsaSequencer::PortAddress::fromIdentifier (sourceIdentifier);

    if (! source.has_value())
        return {};

    auto client = Client::get (clientName);

    if (client == nullptr)
    {
        kvu_log ("MIDI input " + portName + ": the ALSA sequencer can't be opened");
        return {};
    }

    const auto port = client->connectFrom (*source, portName);

    if (port < 0)
    {
        kvu_log ("MIDI input " + portName + ": can't connect from " + sourceIdentifier);
        return {};
    }

    return std::unique_ptr<AlsaInput> (new AlsaInput (std::move (client), port, portName, callback));
}

AlsaInput::AlsaInput (std::shared_ptr<Client> c, int p, const juce::String& n, MidiPorts::InputCallback& cb)
    : client (std::move (c)), port (p), name (n), callback (cb)
{
    client->add (port, *this);
}

AlsaInput::~AlsaInput()
{
    client->remove (port);
    client->deletePort (port);
}

void AlsaInput::start()
{
    client->setStarted (port, true);
}

void AlsaInput::stop()
{
    client->setStarted (port, false);
}

#endif
