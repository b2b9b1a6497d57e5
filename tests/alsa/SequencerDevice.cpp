/*
 * A watcher thread follows the emulated device's presence and mirrors it as a kernel client of the
 * emulated sequencer. While attached, events for the client go through receive() and the codec's
 * decoder to the device's input port, and the device's answers go through
 * handleIncomingMidiMessage() and the encoder back out as events. handleLock guards the port
 * handles, the presence flag, the removal time and the arrivals; presenceChanged wakes whoever
 * waits for the flag.
 */
#include "SequencerDevice.h"
#include <alsa/asoundlib.h>
#include <cstring>

static_assert (sizeof (snd_seq_event_t) == EmulatedSequencer::eventSize, "alsa-lib's event is the kernel's");

/** alsa-lib's MIDI encoder and decoder, as the kernel's MIDI driver uses them. */
struct SequencerDevice::Codec
{
    Codec()
    {
        snd_midi_event_new (256, &encoder);
        snd_midi_event_new (256, &decoder);
        // Turns running status off, so each decoded message has its own status byte: two note-ons
        // on one channel give 6 bytes, not 5.
        snd_midi_event_no_status (decoder, 1);
    }

    ~Codec()
    {
        snd_midi_event_free (encoder);
        snd_midi_event_free (decoder);
    }

    std::vector<juce::uint8> toBytes (const EmulatedSequencer::Event& e)
    {
        snd_seq_event_t ev;
        std::memcpy (&ev, e.header.data(), sizeof (ev));

        // The payload of a variable-length event is in e.data, not behind the pointer in the
        // header.
        if (snd_seq_ev_is_variable (&ev))
            return e.data;

        unsigned char buffer[16];
        const auto n = snd_midi_event_decode (decoder, buffer, sizeof (buffer), &ev);
        // A negative count, from an event with no MIDI form, becomes an empty vector, which
        // receive() drops.
        return n > 0 ? std::vector<juce::uint8> (buffer, buffer + n) : std::vector<juce::uint8>();
    }

    std::vector<EmulatedSequencer::Event> toEvents (const juce::uint8* data, int size)
    {
        std::vector<EmulatedSequencer::Event> events;

        for (int i = 0; i < size; ++i)
        {
            snd_seq_event_t ev;
            snd_seq_ev_clear (&ev);

            // The encoder returns 1 only on the byte that completes an event: 90 3C 40 yields
            // nothing twice, then a note-on. A SysEx of 300 bytes yields events of 256 and 44
            // bytes. A partial message stays in the encoder for the next call.
            if (snd_midi_event_encode_byte (encoder, data[i], &ev) != 1)
                continue;

            EmulatedSequencer::Event e;

            if (snd_seq_ev_is_variable (&ev))
            {
                // ext.ptr points into the encoder's own buffer, which later bytes overwrite, so
                // the payload is copied now and the pointer cleared.
                auto* bytes = static_cast<const juce::uint8*> (ev.data.ext.ptr);
                e.data.assign (bytes, bytes + ev.data.ext.len);
                ev.data.ext.ptr = nullptr;
            }

            std::memcpy (e.header.data(), &ev, sizeof (ev));
            events.push_back (std::move (e));
        }

        return events;
    }

    snd_midi_event_t* encoder = nullptr;
    snd_midi_event_t* decoder = nullptr;
};

//==============================================================================
SequencerDevice::SequencerDevice (EmulatedSequencer& s, EmulatedDevice::Model model, int id)
    : sequencer (s),
      clientId (id),
      clientName (DeviceProtocol::facts (model).name),
      ports (std::make_shared<VirtualMidiPorts>()),
      device (std::make_unique<EmulatedDevice> (ports, model)),
      codec (std::make_unique<Codec>())
{
    watcher = std::thread ([this] { watch(); });
}

SequencerDevice::~SequencerDevice()
{
    // The watcher has to end first, or it could attach again after this detach().
    stopping = true;
    watcher.join();
    detach();
    device.reset();
}

bool SequencerDevice::isInSequencer() const
{
    const std::lock_guard<std::mutex> sl (handleLock);
    return inSequencer;
}

std::vector<SequencerDevice::Arrival> SequencerDevice::getArrivals() const
{
    const std::lock_guard<std::mutex> sl (handleLock);
    return arrivals;
}

double SequencerDevice::getRemovalTime() const
{
    const std::lock_guard<std::mutex> sl (handleLock);
    return removalTime;
}

bool SequencerDevice::waitUntilInSequencer (bool present, int timeoutMs)
{
    std::unique_lock<std::mutex> sl (handleLock);
    // The predicate is checked before waiting and again at time-out, so a state that already
    // matches returns at once.
    return presenceChanged.wait_for (sl, std::chrono::milliseconds (timeoutMs), [&] { return inSequencer == present; });
}

// Follows the device's presence; the wait is bounded so that the end is seen too.
void SequencerDevice::watch()
{
    bool attached = false;

    while (! stopping)
    {
        const bool present = device->isPresent();

        if (present != attached)
        {
            if (present)
                attach();
            else
                detach();

            attached = present;
        }

        device->waitUntilPresent (! attached, 50);
    }
}

void SequencerDevice::attach()
{
    auto in = ports->openInput (0, *this);
    auto out = ports->openOutput (0);

    if (in == nullptr || out == nullptr)
        return;

    {
        // The output is in place before the client is announced, because receive() drops events
        // while it is null. The lock is released again before addKernelClient(), as receive()
        // takes it too.
        const std::lock_guard<std::mutex> sl (handleLock);
        output = std::move (out);
    }

    const unsigned int caps = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_DUPLEX
                            | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_SUBS_WRITE;
    const unsigned int type = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE | SND_SEQ_PORT_TYPE_PORT;
    sequencer.addKernelClient (clientId, clientName, { { 0, device->getPortName(), caps, type } }, this);

    in->start();

    // The flag is set last, so a waiter that sees it finds both directions running.
    const std::lock_guard<std::mutex> sl (handleLock);
    input = std::move (in);
    inSequencer = true;
    presenceChanged.notify_all();
}

// Moves the input out under the lock but destroys it outside, so that waiting for a running
// callback doesn't hold handleLock.
void SequencerDevice::detach()
{
    std::unique_ptr<MidiPorts::Input> in;

    {
        const std::lock_guard<std::mutex> sl (handleLock);
        in = std::move (input);
    }

    // Waits for an answer being delivered, so none is emitted after the client has gone.
    in.reset();
    // Read once, so that both tests below agree even if the setting changes meanwhile.
    const bool stays = staysInSequencer;

    if (! stays)
        sequencer.removeKernelClient (clientId);

    const auto removed = juce::Time::getMillisecondCounterHiRes();

    const std::lock_guard<std::mutex> sl (handleLock);
    // If the client stays, receive() now finds no output and drops the event without recording an
    // arrival.
    output.reset();

    if (! stays)
    {
        removalTime = removed;
        inSequencer = false;
    }

    presenceChanged.notify_all();
}

void SequencerDevice::receive (int, const EmulatedSequencer::Event& event)
{
    const std::lock_guard<std::mutex> sl (handleLock);
    const auto bytes = codec->toBytes (event);

    if (output != nullptr && ! bytes.empty())
    {
        // Stamped before the bytes are passed on, so the time leaves out the device's handling. An
        // event of 31 bytes fills both vectors, one of 32 only the second.
        arrivals.push_back ({ juce::Time::getMillisecondCounterHiRes(), bytes.size(),
                              bytes.size() < 32 ? bytes : std::vector<juce::uint8>(), bytes });
        output->sendBytesNow (bytes.data(), bytes.size());
    }
}

void SequencerDevice::handleIncomingMidiMessage (const juce::String&, const juce::MidiMessage& message)
{
    // Needs no handleLock for the codec: only this path uses the encoder, and only receive() the
    // decoder.
    for (auto& e : codec->toEvents (message.getRawData(), message.getRawDataSize()))
        sequencer.emit (clientId, 0, std::move (e));
}
