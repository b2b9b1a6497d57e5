// The system port layer (JUCE's ALSA code and the project's SysEx output) on the emulated
// sequencer: what the lists show, which port a scan pins, where the output connects, and
// what a thousand opens leave behind.
#include "AlsaTestBed.h"
#include "midi/MIDIPortsSelector.h"
#include "support/PollThread.h"
#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

namespace
{
    using Model = EmulatedDevice::Model;
    using Command = EmulatedDevice::Command;
    using R = MIDIPortsSelector::Result;
    using Address = EmulatedSequencer::Address;


    /** The ports a list shows, read from the sequencer as JUCE reads it: every client after
        the System client, each port that allows this kind of subscription, in id order. */
    juce::StringArray sequencerPorts (bool forInput, juce::StringArray* identifiers = nullptr)
    {
        const unsigned int subsRead = 1u << 5, subsWrite = 1u << 6;
        juce::StringArray names;

        for (auto& c : AlsaTestBed::get().sequencer.getClients())
        {
            if (c.id == 0)
                continue;

            for (auto& p : c.ports)
            {
                if ((p.capability & (forInput ? subsRead : subsWrite)) != 0)
                {
                    names.add (p.name);

                    if (identifiers != nullptr)
                        identifiers->add (juce::String (p.address.client) + "-" + juce::String (p.address.port));
                }
            }
        }

        return names;
    }

    /** The connections that end at a port of this client. */
    std::vector<std::pair<Address, Address>> connectionsTo (int client)
    {
        std::vector<std::pair<Address, Address>> found;

        for (auto& s : AlsaTestBed::get().sequencer.getSubscriptions())
            if (s.second.client == client)
                found.push_back (s);

        return found;
    }

    class AlsaPortTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (bed.node.isReady()) << bed.node.getError();
            MidiPorts::install (nullptr);   // the system's ports
        }

        R poll (std::function<R()> p)
        {
            SystemClock systemTime;   // the sequencer keeps the system's time
            test_support::PollThread thread (systemTime, std::move (p));
            thread.startThread();
            EXPECT_TRUE (test_support::pumpUntil ([&] { return thread.finished.load(); }, 60000)) << "the poll hangs";
            return thread.result;
        }

        void placeThreeDevices()
        {
            other = bed.plugIn (Model::otherMaker, AlsaTestBed::otherClient);
            orvane = bed.plugIn (Model::orvane44, AlsaTestBed::orvaneClient);
        }

        AlsaTestBed& bed = AlsaTestBed::get();
        std::unique_ptr<SequencerDevice> other, orvane;
    };
}

TEST_F (AlsaPortTest, ListsShowWhatTheSequencerHolds)
{
    auto ports = MidiPorts::createSystemPorts();
    EXPECT_EQ (ports->getInputNames(), juce::StringArray ("Midi Through Port-0"));

    placeThreeDevices();

    const juce::StringArray expected { "Midi Through Port-0", "Other Maker Device MIDI 1", "Orvane 44 CV MIDI 1" };
    juce::StringArray inputIds, outputIds;
    EXPECT_EQ (sequencerPorts (true, &inputIds), expected);
    EXPECT_EQ (sequencerPorts (false, &outputIds), expected);
    EXPECT_EQ (ports->getInputNames(), expected);
    EXPECT_EQ (ports->getOutputNames(), expected);

    juce::StringArray juceInputIds, juceOutputIds;
    for (auto& d : juce::MidiInput::getAvailableDevices())  juceInputIds.add (d.identifier);
    for (auto& d : juce::MidiOutput::getAvailableDevices()) juceOutputIds.add (d.identifier);
    EXPECT_EQ (juceInputIds, inputIds);
    EXPECT_EQ (juceOutputIds, outputIds);
    EXPECT_EQ (juceOutputIds, juce::StringArray ({ "14-0", "20-0", "24-0" }));

    // The client and port names as a user sees them in ALSA's own tools.
    juce::StringArray clients;
    for (auto& c : bed.sequencer.getClients())
        if (! c.user)
            clients.add (juce::String (c.id) + " " + c.name);
    EXPECT_EQ (clients, juce::StringArray ({ "0 System", "14 Midi Through", "20 Other Maker Device", "24 Orvane 44 CV" }));

    // A device that goes away leaves the lists at once.
    orvane->getDevice().unplug();
    ASSERT_TRUE (orvane->waitUntilInSequencer (false, 5000));
    EXPECT_EQ (ports->getOutputNames(), juce::StringArray ({ "Midi Through Port-0", "Other Maker Device MIDI 1" }));
}

TEST_F (AlsaPortTest, AutoScanPinsTheOrvaneAndItsOutputConnectsThereAlone)
{
    placeThreeDevices();
    SystemClock clock;
    MIDIPortsSelector selector { clock };

    EXPECT_EQ (poll ([&] { return selector.processMIDIDeviceInquiry (0x000c, false, 1000); }), R::deviceDetected);
    EXPECT_EQ (selector.getSelectedInputName(), "Orvane 44 CV MIDI 1");
    EXPECT_EQ (selector.getSelectedOutputName(), "Orvane 44 CV MIDI 1");
    EXPECT_EQ (selector.getSelectedInputIndex(), 2);
    EXPECT_EQ (selector.getSelectedOutputIndex(), 2);
    EXPECT_EQ (selector.getFirmwareVersion(), "1.0.0");

    // Every output was probed once through the real path; the other maker's answer was not taken.
    other->getDevice().flush();
    orvane->getDevice().flush();
    EXPECT_EQ (other->getDevice().countCommands (Command::identityRequest), 1);
    EXPECT_EQ (orvane->getDevice().countCommands (Command::identityRequest), 1);
    EXPECT_GE (orvane->getDevice().countCommands (Command::alternativeInquiry), 1);

    // No port stays open after the poll: no connection is left to any device.
    EXPECT_TRUE (connectionsTo (AlsaTestBed::otherClient).empty());
    EXPECT_TRUE (connectionsTo (AlsaTestBed::orvaneClient).empty());
    EXPECT_TRUE (connectionsTo (14).empty());

    // The selected output is one connection from a client of this process to the Orvane's port.
    std::unique_ptr<MidiPorts::Output> output;
    ASSERT_TRUE (test_support::pumpUntil ([&] { output = selector.getSelectedMidiOutput(); return output != nullptr; }, 2000));
    EXPECT_EQ (output->getName(), "Orvane 44 CV MIDI 1");

    const auto connections = connectionsTo (AlsaTestBed::orvaneClient);
    ASSERT_EQ (connections.size(), 1u);
    EXPECT_EQ (connections[0].second, (Address { AlsaTestBed::orvaneClient, 0 }));
    EXPECT_GE (connections[0].first.client, 128);
    EXPECT_TRUE (connectionsTo (AlsaTestBed::otherClient).empty());
    EXPECT_TRUE (connectionsTo (14).empty());

    const auto before = orvane->getArrivals().size();
    const juce::uint8 packet[] = { 0xf0, 0x00, 0x20, 0x30, 0x01, 0x02 };
    output->sendBytesNow (packet, sizeof (packet));
    EXPECT_EQ (orvane->getArrivals().size(), before + 1);
    EXPECT_EQ (orvane->getArrivals().back().bytes, sizeof (packet));
    output.reset();

    // umockdev learns of a closed handle a moment after close() has returned.
    EXPECT_TRUE (test_support::pumpUntil ([] { return connectionsTo (AlsaTestBed::orvaneClient).empty(); }, 2000));
}

TEST_F (AlsaPortTest, AClientComingOrGoingDuringAScanDoesNotMisplaceThePins)
{
    placeThreeDevices();
    SystemClock clock;
    MIDIPortsSelector selector { clock };

    // While the first outputs are probed, a device appears in front of the Orvane (a lower
    // client id puts it before the Orvane in both lists) and the other maker's device leaves.
    std::unique_ptr<SequencerDevice> tarvex;
    {
        test_support::PollThread thread (clock, [&] { return selector.processMIDIDeviceInquiry (0x000c, false, 1000); });
        thread.startThread();

        ASSERT_TRUE (test_support::pumpUntil ([&] { return other->getDevice().countCommands (Command::identityRequest) > 0; }, 10000));
        tarvex = bed.plugIn (Model::tarvex, 16);
        other->getDevice().unplug();
        ASSERT_TRUE (other->waitUntilInSequencer (false, 5000));

        ASSERT_TRUE (test_support::pumpUntil ([&] { return thread.finished.load(); }, 60000));
        EXPECT_EQ (thread.result.load(), R::deviceDetected);
    }

    // Whatever the positions, the pins name the Orvane and the ports behind them are the Orvane's.
    auto ports = MidiPorts::createSystemPorts();
    const auto inputs = ports->getInputNames();
    const auto outputs = ports->getOutputNames();
    EXPECT_EQ (selector.getSelectedInputName(), "Orvane 44 CV MIDI 1");
    EXPECT_EQ (selector.getSelectedOutputName(), "Orvane 44 CV MIDI 1");
    EXPECT_EQ (inputs[selector.getSelectedInputIndex()], "Orvane 44 CV MIDI 1");
    EXPECT_EQ (outputs[selector.getSelectedOutputIndex()], "Orvane 44 CV MIDI 1") << outputs.joinIntoString (", ");
    EXPECT_EQ (poll ([&] { return selector.checkMIDIPorts(); }), R::deviceDetected);

    std::unique_ptr<MidiPorts::Output> output;
    ASSERT_TRUE (test_support::pumpUntil ([&] { output = selector.getSelectedMidiOutput(); return output != nullptr; }, 2000));
    const auto connections = connectionsTo (AlsaTestBed::orvaneClient);
    EXPECT_EQ (connections.size(), 1u);
    EXPECT_TRUE (connectionsTo (16).empty());
}

TEST_F (AlsaPortTest, AThousandOutputOpensLeaveNoClientAndNoDescriptor)
{
    placeThreeDevices();
    SystemClock clock;
    MIDIPortsSelector selector { clock };
    auto name = orvane->getDevice().getPortName();
    ASSERT_TRUE (selector.selectMidiOutputByName (name));

    // One open first, so that JUCE's and alsa-lib's lasting state exists before counting.
    // Its client leaves a moment after the close returns: counted before it has gone, it
    // would be missing from the count after the loop. The system ports' own client, which
    // follows the sequencer's announcements, stays open.
    EXPECT_NE (selector.getSelectedMidiOutput(), nullptr);
    const int followerHandles = 1;
    ASSERT_TRUE (test_support::pumpUntil ([&] { return connectionsTo (AlsaTestBed::orvaneClient).empty()
                                                        && bed.node.getNumOpenHandles() == followerHandles; }, 5000));

    const auto clients = bed.sequencer.getNumUserClients();
    const auto handles = bed.node.getNumOpenHandles();
    const auto descriptors = AlsaTestBed::countSettledDescriptors();

    // As the engine's polls make them: found by name in a fresh list, opened, used, closed.
    int opened = 0;

    for (int i = 0; i < 1000; ++i)
    {
        if (auto output = selector.getSelectedMidiOutput())
        {
            ++opened;
            output->sendMessageNow (juce::MidiMessage::controllerEvent (1, 7, i % 128));
        }
    }

    EXPECT_EQ (opened, 1000);
    // A closed handle's client leaves a moment after the close returns.
    EXPECT_TRUE (test_support::pumpUntil ([&] { return bed.node.getNumOpenHandles() == handles && connectionsTo (AlsaTestBed::orvaneClient).empty()
                                                         && bed.sequencer.getNumUserClients() == clients; }, 5000))
        << bed.node.getNumOpenHandles() << " handles open, " << handles << " before";
    EXPECT_EQ (bed.sequencer.getNumUserClients(), clients);
    EXPECT_EQ (AlsaTestBed::countSettledDescriptors(), descriptors);

    orvane->getDevice().flush();
    EXPECT_GE (orvane->getArrivals().size(), 1000u);
}
