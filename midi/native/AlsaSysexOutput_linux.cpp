/*
 * Turns MIDI bytes into ALSA sequencer events and writes them straight to one connected
 * destination. open() parses the address, takes the shared client and makes a connected port on
 * it. Both send calls then build events, send() addresses them, and write() hands each one over
 * under the client's lock. A failed raw packet sets packetLost, which stops later raw packets but
 * not complete messages.
 */
#include "midi/native/AlsaSysexOutput_linux.h"

#if JUCE_LINUX
#include "midi/native/AlsaSequencer_linux.h"
#include "log/Logging.h"
#include <juce_events/juce_events.h>
#include <cerrno>

std::vector<snd_seq_event_t> AlsaSysexOutput::buildPacketEvents (const juce::uint8* data, size_t numBytes)
{
    if (numBytes == 0)
        return {};

    snd_seq_event_t event;
    snd_seq_ev_clear (&event);
   JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wsign-conversion")
    snd_seq_ev_set_sysex (&event, (unsigned int) numBytes, const_cast<juce::uint8*> (data));
   JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    return { event };
}

std::vector<snd_seq_event_t> AlsaSysexOutput::buildMessageEvents (const juce::uint8* data, size_t numBytes)
{
    // The empty check comes first, so data[0] is never read from an empty message.
    if (numBytes == 0 || data[0] == 0xF0)
        return buildPacketEvents (data, numBytes);

    // A fresh encoder per message: a short message needs no state from the one before.
    snd_midi_event_t* encoder = nullptr;

    if (snd_midi_event_new (numBytes, &encoder) < 0)
        return buildPacketEvents (data, numBytes);

    std::vector<snd_seq_event_t> events;
    size_t done = 0;

    // For 90 3C 64 the third byte completes an event and done becomes 3, equal to numBytes. With a
    // stray fourth byte done stays 3, so the collected event is dropped and all four bytes go out
    // raw.
    for (size_t i = 0; i < numBytes; ++i)
    {
        snd_seq_event_t event;
        snd_seq_ev_clear (&event);

        if (snd_midi_event_encode_byte (encoder, data[i], &event) == 1)
        {
            events.push_back (event);
            done = i + 1;
        }
    }

    snd_midi_event_free (encoder);

    // Bytes that make no whole event still go out, exactly as given.
    if (done != numBytes)
        return buildPacketEvents (data, numBytes);

    return events;
}

//==============================================================================
class AlsaSysexOutput::Client
{
public:
    /** The process's client, opened under this name when no output holds it; null when
        the sequencer can't be opened. */
    static std::shared_ptr<Client> get (const juce::String& clientName)
    {
        // shared() runs this lambda, if at all, before it returns, so clientName may be captured
        // by reference.
        return AlsaSequencer::shared<Client> ([&]() -> std::shared_ptr<Client>
        {
            if (auto* opened = AlsaSequencer::openClient (SND_SEQ_OPEN_OUTPUT, clientName))
                return std::make_shared<Client> (opened);

            // An empty result leaves nothing for shared() to hand out again, so the next open
            // tries afresh.
            return {};
        });
    }

    explicit Client (snd_seq_t* s) : seq (s) {}
    ~Client()   { snd_seq_close (seq); }

    snd_seq_t* const seq;

    /** alsa-lib's handle is not for two threads at once: the senders and the polls share it. */
    std::mutex lock;

    JUCE_DECLARE_NON_COPYABLE (Client)
};

//==============================================================================
std::unique_ptr<AlsaSysexOutput> AlsaSysexOutput::open (const juce::String& destinationIdentifier,
                                                        const juce::String& portName,
                                                        const juce::String& clientName)
{
    const auto destination = AlsaSequencer::PortAddress::fromIdentifier (destinationIdentifier);

    if (! destination.has_value())
        return {};

    auto client = Client::get (clientName);

    if (client == nullptr)
    {
        kvu_log ("MIDI output " + portName + ": the ALSA sequencer can't be opened");
        return {};
    }

    // Declared after client, so a failed return releases the mutex before the client that contains
    // it can close.
    const std::lock_guard<std::mutex> sl (client->lock);

    const auto port = snd_seq_create_simple_port (client->seq, portName.toRawUTF8(),
                                                  SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                  SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);

    if (port < 0 || snd_seq_connect_to (client->seq, port, destination->client, destination->port) < 0)
    {
        kvu_log ("MIDI output " + portName + ": can't connect to " + destinationIdentifier);

        // Other outputs may keep the client alive, so a port left behind here would stay on it.
        if (port >= 0)
            snd_seq_delete_simple_port (client->seq, port);

        return {};
    }

    return std::unique_ptr<AlsaSysexOutput> (new AlsaSysexOutput (std::move (client), port, portName));
}

AlsaSysexOutput::AlsaSysexOutput (std::shared_ptr<Client> c, int p, const juce::String& n)
    : client (std::move (c)), port (p), name (n)
{
}

AlsaSysexOutput::~AlsaSysexOutput()
{
    if (bytesHeldBack > 0)
        kvu_log ("MIDI output " + name + ": " + juce::String ((juce::int64) bytesHeldBack)
                 + " bytes held back after a lost packet");

    // The guard ends with this body, before the client member is released, so the last output
    // never destroys a locked mutex.
    const std::lock_guard<std::mutex> sl (client->lock);
    snd_seq_delete_simple_port (client->seq, port);
}

// Neither reads nor sets packetLost: a message that fails is logged by write() and later sends
// carry on.
void AlsaSysexOutput::sendMessageNow (const juce::MidiMessage& message)
{
    send (buildMessageEvents (message.getRawData(), (size_t) message.getRawDataSize()));
}

void AlsaSysexOutput::sendBytesNow (const void* data, size_t numBytes)
{
    // With three 64-byte packets and the second refused, write() logs the second and only the
    // third's 64 bytes are counted here. The flag stays set for the life of the output.
    if (packetLost)
    {
        bytesHeldBack += numBytes;
        return;
    }

    packetLost = ! send (buildPacketEvents (static_cast<const juce::uint8*> (data), numBytes));
}

// Stops at the first event that fails, leaving the rest unsent. An empty list counts as success,
// so an empty packet doesn't set packetLost.
bool AlsaSysexOutput::send (std::vector<snd_seq_event_t> events)
{
    for (auto& event : events)
    {
        snd_seq_ev_set_source (&event, (unsigned char) port);
        snd_seq_ev_set_subs (&event);
        snd_seq_ev_set_direct (&event);

        if (! write (event))
            return false;
    }

    return true;
}

bool AlsaSysexOutput::write (snd_seq_event_t& event)
{
    // The kernel's pool may be full for a moment while the port drains: retry briefly,
    // giving up early only when the calling thread is being stopped.
    // The high-resolution counter: a 32-bit millisecond deadline wraps after 49.7 days up.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + retryLimitMs;
    int result = 0;

    for (;;)
    {
        {
            // Held for one attempt only and released before the sleep, so other outputs on the
            // client can send meanwhile.
            const std::lock_guard<std::mutex> sl (client->lock);
            result = snd_seq_event_output_direct (client->seq, &event);
        }

        if (result >= 0)
            return true;

        // Checked after an attempt, so each event is tried at least once, even with the thread
        // already stopping. Errors other than a lack of room end the loop at once.
        if ((result != -EAGAIN && result != -ENOMEM)
            || juce::Time::getMillisecondCounterHiRes() >= deadline
            || juce::Thread::currentThreadShouldExit())
            break;

        juce::Thread::sleep (2);
    }

    kvu_log ("MIDI output " + name + ": " + juce::String (event.type == SND_SEQ_EVENT_SYSEX ? (int) event.data.ext.len : 1)
             + " bytes not sent (" + juce::String (snd_strerror (result)) + ")");
    return false;
}

#endif
