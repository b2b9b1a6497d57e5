// The emulated sequencer as alsa-lib and JUCE's input thread meet it: announcements, poll
// readiness, and variable-length events read back in the kernel's layout.
#include "AlsaTestBed.h"
#include <gtest/gtest.h>
#include <alsa/asoundlib.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <poll.h>
#include <atomic>
#include <thread>

namespace
{
    using Model = EmulatedDevice::Model;

    /** A client of this process, opened with alsa-lib as any application opens one. */
    struct AlsaClient
    {
        AlsaClient()
        {
            snd_seq_open (&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);

            if (seq != nullptr)
                port = snd_seq_create_simple_port (seq, "listener", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                   SND_SEQ_PORT_TYPE_APPLICATION);
        }

        ~AlsaClient()
        {
            if (seq != nullptr)
                snd_seq_close (seq);
        }

        /** Whether poll() on the client's descriptors says there is something to read. */
        bool readable (int timeoutMs)
        {
            pollfd fds[4];
            const auto n = snd_seq_poll_descriptors (seq, fds, 4, POLLIN);
            return poll (fds, (nfds_t) n, timeoutMs) > 0;
        }

        /** Every event there is now, as "type client:port" of the address it carries. */
        juce::StringArray readAll()
        {
            juce::StringArray events;
            snd_seq_event_t* ev = nullptr;

            while (snd_seq_event_input (seq, &ev) >= 0 && ev != nullptr)
                events.add (juce::String (ev->type) + " " + juce::String (ev->data.addr.client) + ":" + juce::String (ev->data.addr.port));

            return events;
        }

        snd_seq_t* seq = nullptr;
        int port = -1;
    };

    /** Complete messages an input delivers (JUCE's or the system ports'), as its own thread hands them over. */
    struct Collector : public juce::MidiInputCallback,
                       public MidiPorts::InputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m) override
        {
            add (m);
        }

        void handleIncomingMidiMessage (const juce::String&, const juce::MidiMessage& m) override
        {
            add (m);
        }

        void add (const juce::MidiMessage& m)
        {
            const std::lock_guard<std::mutex> sl (lock);
            messages.emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize());
        }

        std::vector<std::vector<juce::uint8>> get()
        {
            const std::lock_guard<std::mutex> sl (lock);
            return messages;
        }

        std::mutex lock;
        std::vector<std::vector<juce::uint8>> messages;
    };

    std::vector<juce::uint8> sysex (size_t size, int seed)
    {
        std::vector<juce::uint8> m (size);
        juce::Random random (seed);

        for (auto& b : m)
            b = (juce::uint8) random.nextInt (0x80);

        m.front() = 0xf0;
        m.back() = 0xf7;
        return m;
    }
}

TEST (AlsaSequencer, TheSystemAnnouncesDevicesToItsSubscribersAndPollShowsIt)
{
    auto& bed = AlsaTestBed::get();
    ASSERT_TRUE (bed.node.isReady()) << bed.node.getError();

    AlsaClient listener;
    ASSERT_NE (listener.seq, nullptr);
    ASSERT_GE (listener.port, 0);
    ASSERT_EQ (snd_seq_connect_from (listener.seq, listener.port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE), 0);
    listener.readAll();
    EXPECT_FALSE (listener.readable (100));

    {
        auto lumenta = bed.plugIn (Model::lumenta, 28);
        ASSERT_TRUE (listener.readable (2000));
        EXPECT_EQ (listener.readAll().joinIntoString (", "),
                   juce::String (SND_SEQ_EVENT_CLIENT_START) + " 28:0, " + juce::String (SND_SEQ_EVENT_PORT_START) + " 28:0");
        EXPECT_FALSE (listener.readable (100));
    }

    ASSERT_TRUE (listener.readable (2000));
    EXPECT_EQ (listener.readAll().joinIntoString (", "),
               juce::String (SND_SEQ_EVENT_PORT_EXIT) + " 28:0, " + juce::String (SND_SEQ_EVENT_CLIENT_EXIT) + " 28:0");
}

TEST (AlsaSequencer, LongSysexReachesJucesInputAndTheSystemInputWhole)
{
    auto& bed = AlsaTestBed::get();
    ASSERT_TRUE (bed.node.isReady()) << bed.node.getError();
    MidiPorts::install (nullptr);

    // Through Midi Through, which passes each event on as it came: each input's thread reads
    // them in the kernel's layout, variable data padded, and puts the messages together again.
    Collector juceCollector, systemCollector;
    auto juceInput = juce::MidiInput::openDevice ("14-0", &juceCollector);
    ASSERT_NE (juceInput, nullptr);
    juceInput->start();

    auto ports = MidiPorts::createSystemPorts();
    auto systemInput = ports->openInput (ports->getInputNames().indexOf ("Midi Through Port-0"), systemCollector);
    ASSERT_NE (systemInput, nullptr);
    systemInput->start();

    auto output = ports->openOutput (ports->getOutputNames().indexOf ("Midi Through Port-0"));
    ASSERT_NE (output, nullptr);

    const std::vector<std::vector<juce::uint8>> sent { sysex (6, 1), sysex (300, 2), sysex (5000, 3), sysex (29, 4) };

    for (auto& m : sent)
        output->sendMessageNow (juce::MidiMessage (m.data(), (int) m.size()));

    EXPECT_TRUE (test_support::pumpUntil ([&] { return juceCollector.get().size() >= sent.size()
                                                        && systemCollector.get().size() >= sent.size(); }, 5000));
    juceInput->stop();
    systemInput->stop();
    EXPECT_EQ (juceCollector.get(), sent);
    EXPECT_EQ (systemCollector.get(), sent);
}

// The selector opens its inputs for every poll and closes them after: the input client and
// its reading thread come and go each time, also while messages keep arriving, and each
// new input hears from the first message on.
TEST (AlsaSequencer, InputsOpenedAndClosedInAFloodHearEveryTimeAndLeaveNothingBehind)
{
    auto& bed = AlsaTestBed::get();
    ASSERT_TRUE (bed.node.isReady()) << bed.node.getError();
    MidiPorts::install (nullptr);

    auto ports = MidiPorts::createSystemPorts();
    const auto inputIndex = ports->getInputNames().indexOf ("Midi Through Port-0");
    auto output = ports->openOutput (ports->getOutputNames().indexOf ("Midi Through Port-0"));
    ASSERT_NE (output, nullptr);

    std::atomic<bool> flooding { true };
    std::thread flood ([&]
    {
        for (int i = 0; flooding; ++i)
        {
            output->sendMessageNow (juce::MidiMessage (sysex (40, i).data(), 40));
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    const auto clients = bed.sequencer.getNumUserClients();
    const auto descriptors = AlsaTestBed::countSettledDescriptors();
    const auto threads = AlsaTestBed::countSettledThreads();

    int heard = 0;

    for (int i = 0; i < 200; ++i)
    {
        Collector collector;
        auto input = ports->openInput (inputIndex, collector);
        EXPECT_NE (input, nullptr);

        if (input == nullptr)
            break;   // the flood must still be stopped

        input->start();

        // Every input hears; how soon depends on the machine: at a load of 4 with the address
        // sanitizer, one input of 200 once waited over 2 s for the emulated node.
        if (test_support::pumpUntil ([&] { return ! collector.get().empty(); }, 10000))
            ++heard;
        else
            ADD_FAILURE() << "input " << i << " heard nothing in 10 s";

        input.reset();

        // Nothing is handed on once the input has gone.
        const auto count = collector.get().size();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        EXPECT_EQ (collector.get().size(), count);
    }

    flooding = false;
    flood.join();

    EXPECT_EQ (heard, 200);
    EXPECT_TRUE (test_support::pumpUntil ([&] { return bed.sequencer.getNumUserClients() == clients; }, 5000));
    EXPECT_EQ (AlsaTestBed::countSettledDescriptors(), descriptors);
    // Threads of the test bed's own may have ended meanwhile; none of the inputs' is left.
    EXPECT_LE (AlsaTestBed::countSettledThreads(), threads);
}

// The engine's polls, the window's port lists and an input's thread handing on a reply all
// list the ports, at times at once; JUCE's listing makes and drops a client each time.
TEST (AlsaSequencer, PortsListedFromSeveralThreadsAtOnceShowTheSameLists)
{
    auto& bed = AlsaTestBed::get();
    ASSERT_TRUE (bed.node.isReady()) << bed.node.getError();
    MidiPorts::install (nullptr);

    auto ports = MidiPorts::createSystemPorts();
    const auto inputs = ports->getInputNames();
    const auto outputs = ports->getOutputNames();
    ASSERT_TRUE (inputs.contains ("Midi Through Port-0"));

    std::atomic<int> wrongLists { 0 };
    std::vector<std::thread> listers;

    for (int t = 0; t < 4; ++t)
        listers.emplace_back ([&, t]
        {
            for (int i = 0; i < 100; ++i)
                if ((t % 2 == 0 ? ports->getInputNames() : ports->getOutputNames()) != (t % 2 == 0 ? inputs : outputs))
                    ++wrongLists;
        });

    for (auto& l : listers)
        l.join();

    EXPECT_EQ (wrongLists, 0);
}
