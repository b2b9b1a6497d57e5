// The system ports' lists kept from the sequencer's announcements (AlsaPortFollower): they
// follow ports that come, go and are renamed and clients that leave, equal a fresh listing
// after a burst of changes, list nothing for the ports that no list shows, and leave no
// client, thread or descriptor behind.
#include "AlsaTestBed.h"
#include "midi/native/AlsaPortFollower_linux.h"
#include <gtest/gtest.h>
#include <alsa/asoundlib.h>
#include <atomic>
#include <functional>
#include <thread>

namespace
{
    using Model = EmulatedDevice::Model;

    /** A client of this process with ports of its own, as another program on the system. */
    struct ProgramClient
    {
        ProgramClient()     { snd_seq_open (&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK); }
        ~ProgramClient()    { close(); }

        void close()
        {
            if (seq != nullptr)
                snd_seq_close (std::exchange (seq, nullptr));
        }

        /** A port that both lists show. */
        int addPort (const juce::String& name)
        {
            return snd_seq_create_simple_port (seq, name.toRawUTF8(),
                                               SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ
                                                 | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                               SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        }

        void rename (int port, const juce::String& name)
        {
            snd_seq_port_info_t* info = nullptr;
            snd_seq_port_info_alloca (&info);
            ASSERT_EQ (snd_seq_get_port_info (seq, port, info), 0);
            snd_seq_port_info_set_name (info, name.toRawUTF8());
            ASSERT_EQ (snd_seq_set_port_info (seq, port, info), 0);
        }

        void removePort (int port)  { snd_seq_delete_simple_port (seq, port); }

        snd_seq_t* seq = nullptr;
    };

    juce::StringArray describe (const juce::Array<juce::MidiDeviceInfo>& devices)
    {
        juce::StringArray lines;

        for (auto& d : devices)
            lines.add (d.identifier + " " + d.name);

        return lines;
    }

    /** The followed lists and a fresh listing through JUCE, as "identifier name" lines. */
    struct Lists
    {
        juce::StringArray inputs, outputs;
        bool operator== (const Lists& o) const { return inputs == o.inputs && outputs == o.outputs; }
    };

    std::ostream& operator<< (std::ostream& s, const Lists& l)
    {
        return s << "inputs [" << l.inputs.joinIntoString (", ") << "], outputs [" << l.outputs.joinIntoString (", ") << "]";
    }

    Lists followed (AlsaPortFollower& f)    { return { describe (f.getInputs()), describe (f.getOutputs()) }; }
    Lists fresh()                           { return { describe (juce::MidiInput::getAvailableDevices()),
                                                       describe (juce::MidiOutput::getAvailableDevices()) }; }

    class AlsaPortFollowerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (bed.node.isReady()) << bed.node.getError();
            follower = AlsaPortFollower::open ("Port follower test", [this] { ++notices; });
            ASSERT_NE (follower, nullptr);
        }

        void TearDown() override
        {
            follower.reset();
            bed.sequencer.setAnnouncesChanges (true);
        }

        AlsaTestBed& bed = AlsaTestBed::get();
        std::atomic<int> notices { 0 };   // changes the follower told of
        std::unique_ptr<AlsaPortFollower> follower;
    };
}

// Each change is made, then the lists are read at once: a change made before the call shows.
TEST_F (AlsaPortFollowerTest, ListsFollowEachChangeAsAFreshListingShowsIt)
{
    ProgramClient program;
    ASSERT_NE (program.seq, nullptr);
    std::unique_ptr<SequencerDevice> orvane, other;
    int port = -1;

    struct Change
    {
        const char* what;
        std::function<void()> make;
        const char* expectedPort;   // a line of both lists after the change; empty: none expected
        const char* goneLine;       // a line no longer there
    };

    const std::vector<Change> changes
    {
        { "a device plugged in",  [&] { orvane = bed.plugIn (Model::orvane44, AlsaTestBed::orvaneClient); }, "24-0 Orvane 44 CV MIDI 1", "" },
        { "a second device in front of it", [&] { other = bed.plugIn (Model::otherMaker, AlsaTestBed::otherClient); }, "20-0 Other Maker Device MIDI 1", "" },
        { "a program's port appears", [&] { port = program.addPort ("Program Out"); }, "Program Out", "" },
        { "that port renamed",    [&] { program.rename (port, "Program Renamed"); }, "Program Renamed", "Program Out" },
        { "that port deleted",    [&] { program.removePort (port); }, "", "Program Renamed" },
        { "a port again, then its client exits", [&] { port = program.addPort ("Program Again"); program.close(); }, "", "Program Again" },
        { "a device unplugged",   [&] { orvane->getDevice().unplug(); ASSERT_TRUE (orvane->waitUntilInSequencer (false, 5000)); }, "", "Orvane 44 CV MIDI 1" },
        { "it comes back",        [&] { orvane->getDevice().plugIn(); ASSERT_TRUE (orvane->waitUntilInSequencer (true, 5000)); }, "24-0 Orvane 44 CV MIDI 1", "" },
    };

    auto previous = followed (*follower);

    for (auto& c : changes)
    {
        const auto noticesBefore = notices.load();
        c.make();
        const auto lists = followed (*follower);
        EXPECT_EQ (lists, fresh()) << c.what;

        // Told by the time the lists show it (a port that came and went may have been seen or not).
        if (! (lists == previous))
        {
            EXPECT_GT (notices.load(), noticesBefore) << c.what;
        }

        previous = lists;

        for (auto* list : { &lists.inputs, &lists.outputs })
        {
            const auto joined = list->joinIntoString ("\n");

            if (*c.expectedPort != 0)
            {
                EXPECT_TRUE (joined.contains (c.expectedPort)) << c.what << ": " << lists;
            }

            if (*c.goneLine != 0)
            {
                EXPECT_FALSE (joined.contains (c.goneLine)) << c.what << ": " << lists;
            }
        }
    }
}

// A sequencer that announces no renaming (kernels before 6.5): the next safety listing shows it.
TEST_F (AlsaPortFollowerTest, ARenamingLeftUnannouncedShowsAtTheNextListing)
{
    ProgramClient program;
    const auto port = program.addPort ("Quiet Port");
    ASSERT_GE (port, 0);
    EXPECT_TRUE (followed (*follower).outputs.joinIntoString (",").contains ("Quiet Port"));

    bed.sequencer.setAnnouncesChanges (false);
    program.rename (port, "Quietly Renamed");

    EXPECT_TRUE (test_support::pumpUntil ([&] { return followed (*follower).outputs.joinIntoString (",").contains ("Quietly Renamed"); },
                                          10 * AlsaPortFollower::safetyListingMs))
        << followed (*follower);
    EXPECT_EQ (followed (*follower), fresh());
}

// Devices, programs and renamings from several threads at once, while the lists are read.
TEST_F (AlsaPortFollowerTest, AfterABurstOfChangesTheListsEqualAFreshListing)
{
    std::vector<std::unique_ptr<ProgramClient>> programs;
    std::vector<std::thread> changers;

    for (int t = 0; t < 3; ++t)
        programs.push_back (std::make_unique<ProgramClient>());

    for (int t = 0; t < 3; ++t)
        changers.emplace_back ([t, &program = *programs[(size_t) t]]
        {
            for (int i = 0; i < 12; ++i)
            {
                const auto port = program.addPort ("Burst " + juce::String (t) + "." + juce::String (i));

                if (i % 3 == 1)
                    program.rename (port, "Burst renamed " + juce::String (t) + "." + juce::String (i));
                else if (i % 3 == 2)
                    program.removePort (port);
            }
        });

    auto lumenta = bed.plugIn (Model::lumenta, 28);
    std::vector<std::unique_ptr<SequencerDevice>> plugged;

    for (int i = 0; i < 4; ++i)
    {
        followed (*follower);
        plugged.push_back (bed.plugIn (Model::tarvex, 32 + i));
    }

    plugged.erase (plugged.begin() + 1);
    lumenta.reset();

    for (auto& c : changers)
        c.join();

    const auto afterBurst = followed (*follower);
    EXPECT_EQ (afterBurst, fresh());
    EXPECT_EQ (afterBurst.outputs.size(), 1 + 3 + 3 * 8) << afterBurst;   // Midi Through, the Tarvexes, 8 ports a program

    // One program leaves with its ports, the devices go.
    programs[1]->close();
    plugged.clear();
    EXPECT_EQ (followed (*follower), fresh());
}

// The system ports' own inputs come and go at every poll: their ports show in no list, and
// announcing them makes no listing.
TEST_F (AlsaPortFollowerTest, PortsThatNoListShowsMakeNoListing)
{
    auto ports = MidiPorts::createSystemPorts ("Follower test ports", MidiPorts::SystemListing::followed);
    const auto inputIndex = ports->getInputNames().indexOf ("Midi Through Port-0");
    ASSERT_GE (inputIndex, 0);

    struct Ignore : MidiPorts::InputCallback
    {
        void handleIncomingMidiMessage (const juce::String&, const juce::MidiMessage&) override {}
    } ignore;

    ASSERT_TRUE (ports->announcesChanges());
    std::atomic<int> portNotices { 0 };
    const MidiPorts::ChangeWatch watch (ports, [&] { ++portNotices; });
    const auto before = MidiPorts::getNumSystemListings();
    const auto names = ports->getInputNames();

    for (int i = 0; i < 100; ++i)
    {
        auto input = ports->openInput (inputIndex, ignore);
        ASSERT_NE (input, nullptr);
        EXPECT_EQ (ports->getInputNames(), names);
    }

    // Each open and close is announced twice; a listing a second besides is allowed for.
    EXPECT_LT (MidiPorts::getNumSystemListings() - before, 40);
    EXPECT_EQ (portNotices.load(), 0);   // nor any notice of a change
}

// Followers made and ended one after the other (each at the first listing of new system
// ports), also while the sequencer announces: no client, thread or descriptor stays.
TEST_F (AlsaPortFollowerTest, EndingAFollowerLeavesNothingBehind)
{
    follower.reset();
    ProgramClient program;

    const auto clients = bed.sequencer.getNumUserClients();
    const auto descriptors = AlsaTestBed::countSettledDescriptors();
    const auto threads = AlsaTestBed::countSettledThreads();

    for (int i = 0; i < 20; ++i)
    {
        auto ports = MidiPorts::createSystemPorts ("Follower test ports", MidiPorts::SystemListing::followed);
        EXPECT_TRUE (ports->getOutputNames().contains ("Midi Through Port-0"));
        program.removePort (program.addPort ("Coming and going"));
    }

    EXPECT_TRUE (test_support::pumpUntil ([&] { return bed.sequencer.getNumUserClients() == clients; }, 5000));
    EXPECT_EQ (AlsaTestBed::countSettledDescriptors(), descriptors);
    EXPECT_LE (AlsaTestBed::countSettledThreads(), threads);
}
