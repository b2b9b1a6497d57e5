/*
 * Exercises the in-memory MIDI ports through the same handles a program would open: add a port,
 * open it by its position in the list, start it if it is an input, then push bytes and compare
 * what comes out. Output sends reach their receiver at once on the caller's thread, while input
 * messages arrive on another thread, so the tests call waitUntilDelivered() before they check for
 * results. Later tests cover ports and handles that disappear in awkward orders, including from
 * inside a callback. The last two cover swapping the current side and the system side on a machine
 * without MIDI ports.
 */
#include "emulator/VirtualMidiPorts.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    // Copies the raw bytes out, so that messages can be compared with == and outlive the
    // MidiMessage passed to a callback.
    Bytes messageBytes (const juce::MidiMessage& m)
    {
        return Bytes (m.getRawData(), m.getRawData() + m.getRawDataSize());
    }

    // Takes a by value and appends to that copy, so the caller's vector stays as it was.
    Bytes concat (Bytes a, const Bytes& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    /** Records what an input delivers, from whichever thread it comes. */
    struct Recorder : public MidiPorts::InputCallback
    {
        // Runs on the delivering thread. One lock covers the three appends, so entry i of each
        // list belongs to the same delivery.
        void handleIncomingMidiMessage (const juce::String& source, const juce::MidiMessage& m) override
        {
            const juce::ScopedLock sl (lock);
            sources.add (source);
            messages.push_back (messageBytes (m));
            threads.push_back (std::this_thread::get_id());
        }

        // Returns a copy made under the lock, so the caller can compare it without holding
        // anything.
        std::vector<Bytes> received() const { const juce::ScopedLock sl (lock); return messages; }

        juce::CriticalSection lock;
        // Read directly by the tests, without the lock, so only after waitUntilDelivered() has
        // returned. The same goes for threads.
        juce::StringArray sources;
        std::vector<Bytes> messages;
        std::vector<std::thread::id> threads;
    };

    struct VirtualMidiPortsTest : public ::testing::Test
    {
        // Googletest builds a new fixture for each test, so every test starts with empty port
        // lists. It is a shared_ptr because a ChangeWatch is given shared ownership, and one test
        // drops it early to see how the open handles cope.
        std::shared_ptr<VirtualMidiPorts> ports = std::make_shared<VirtualMidiPorts>();
    };
}

TEST_F (VirtualMidiPortsTest, PortsEnterAndLeaveTheListsAtTheirPositions)
{
    // The optional last argument is the position to insert at. A, B gives [A, B]; C at 0 gives [C,
    // A, B]; D at 2 gives [C, A, D, B]; E at 99 lies past the end and is appended.
    const auto a = ports->addInput ("A");
    const auto b = ports->addInput ("B");
    const auto c = ports->addInput ("C", 0);
    const auto d = ports->addInput ("D", 2);
    const auto e = ports->addInput ("E", 99);
    EXPECT_EQ (ports->getInputNames(), juce::StringArray ({ "C", "A", "D", "B", "E" }));

    const auto x = ports->addOutput ("X");
    const auto y = ports->addOutput ("Y", {}, 0);
    EXPECT_EQ (ports->getOutputNames(), juce::StringArray ({ "Y", "X" }));

    EXPECT_TRUE (ports->removePort (a));
    EXPECT_TRUE (ports->removePort (y));
    EXPECT_FALSE (ports->removePort (a));
    EXPECT_EQ (ports->getInputNames(), juce::StringArray ({ "C", "D", "B", "E" }));
    EXPECT_EQ (ports->getOutputNames(), juce::StringArray ({ "X" }));
    // Positions shift as ports leave: B was at 3 in [C, A, D, B, E] and is at 2 once A is gone.
    // The id stays the same, so keep the id rather than the index.
    EXPECT_EQ (ports->getPosition (b), 2);
    EXPECT_EQ (ports->getPosition (x), 0);
    // The id of a removed port yields -1.
    EXPECT_EQ (ports->getPosition (a), -1);

    // A port that returns is a new port, wherever it is put.
    const auto a2 = ports->addInput ("A", 1);
    EXPECT_NE (a2, a);
    EXPECT_EQ (ports->getInputNames(), juce::StringArray ({ "C", "A", "D", "B", "E" }));
    juce::ignoreUnused (c, d, e);
}

// Each change of the lists is told to the listeners; nothing else is, nor anything after a
// listener's removal.
TEST_F (VirtualMidiPortsTest, ListenersHearOfEachChangeOfTheLists)
{
    ASSERT_TRUE (ports->announcesChanges());
    std::atomic<int> notices { 0 };
    auto watch = std::make_unique<MidiPorts::ChangeWatch> (ports, [&] { ++notices; });

    const auto a = ports->addInput ("A");
    const auto x = ports->addOutput ("X");
    EXPECT_TRUE (ports->removePort (a));
    // Two additions and one removal make three. The count is read without any wait, so the notices
    // must arrive before the calls that cause them return.
    EXPECT_EQ (notices, 3);

    EXPECT_FALSE (ports->removePort (a));
    // Adding B brings the fourth notice. The failed removal above and the byte sent here must
    // bring none.
    ports->sendToInput (ports->addInput ("B"), { 0xf8 });
    ASSERT_TRUE (ports->waitUntilDelivered());
    EXPECT_EQ (notices, 4);

    watch.reset();
    EXPECT_TRUE (ports->removePort (x));
    EXPECT_EQ (notices, 4);
}

TEST_F (VirtualMidiPortsTest, OutputReceiverGetsEachSendExactlyAsHandedOver)
{
    // Needs no lock, because the receiver runs inside the send call on this thread.
    std::vector<Bytes> received;
    std::vector<std::thread::id> threads;
    ports->addOutput ("Other");
    ports->addOutput ("Device", [&] (const juce::uint8* data, size_t n)
    {
        received.emplace_back (data, data + n);
        threads.push_back (std::this_thread::get_id());
    });

    // Handles are opened by list position: "Other" holds 0, so "Device" is 1.
    auto out = ports->openOutput (1);
    ASSERT_NE (out, nullptr);
    EXPECT_EQ (out->getName(), "Device");

    // Only the first packet is a complete message. The others check that an output neither
    // reassembles, splits nor drops bytes: each send must give exactly one receiver call with the
    // same bytes.
    const std::vector<Bytes> packets {
        { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 },   // a whole message
        { 0x12, 0x34, 0xF7, 0xF0, 0x00 },         // cut through two SysEx messages
        { 0xF0, 0x01 },                           // an unterminated start
        { 0x55 },
    };

    out->sendMessageNow (juce::MidiMessage (packets[0].data(), (int) packets[0].size()));

    for (size_t i = 1; i < packets.size(); ++i)
        out->sendBytesNow (packets[i].data(), packets[i].size());

    out->sendMessageNow (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));

    // The note-on for channel 1, note 60, velocity 100 must arrive as the bytes 0x90, 60, 100,
    // after the four packets.
    auto expected = packets;
    expected.push_back ({ 0x90, 60, 100 });
    EXPECT_EQ (received, expected);

    for (auto& t : threads)
        EXPECT_EQ (t, std::this_thread::get_id());   // synchronous, on the sender's thread
}

TEST_F (VirtualMidiPortsTest, InjectedMessagesReachEveryStartedInputInOrderOnTheirOwnThread)
{
    ports->addInput ("Other");
    const auto device = ports->addInput ("Device");

    // Four handles on one port, each with its own recorder: two started, one never started, and
    // one stopped again before anything is sent. Opening alone must not lead to delivery.
    Recorder started1, started2, neverStarted, stoppedAgain;
    auto in1 = ports->openInput (1, started1);
    auto in2 = ports->openInput (1, started2);
    auto in3 = ports->openInput (1, neverStarted);
    auto in4 = ports->openInput (1, stoppedAgain);
    ASSERT_TRUE (in1 && in2 && in3 && in4);
    EXPECT_EQ (in1->getName(), "Device");
    EXPECT_EQ (ports->getNumOpenHandles (device), 4);

    in1->start();
    in2->start();
    in4->start();
    in4->stop();

    // 600 bytes in all: 0xF0, then 598 data bytes, then 0xF7. It must arrive as one message, not
    // in pieces.
    Bytes longSysex (600, 0x11);
    longSysex.front() = 0xF0;
    longSysex.back() = 0xF7;

    const std::vector<Bytes> messages {
        { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0xF7 },
        { 0x90, 0x3C, 0x64 },
        { 0xFE },
        longSysex,
        { 0xC0, 0x05 },
    };

    for (auto& m : messages)
        EXPECT_TRUE (ports->sendToInput (device, m));

    ASSERT_TRUE (ports->waitUntilDelivered());

    EXPECT_EQ (started1.received(), messages);
    EXPECT_EQ (started2.received(), messages);
    EXPECT_TRUE (neverStarted.received().empty());
    EXPECT_TRUE (stoppedAgain.received().empty());
    EXPECT_EQ (started1.sources, juce::StringArray ({ "Device", "Device", "Device", "Device", "Device" }));
    EXPECT_NE (started1.threads.front(), std::this_thread::get_id());
}

// The bytes a device sends are read as the system's MIDI input reads them: one stream,
// of which only complete messages are handed on.
TEST_F (VirtualMidiPortsTest, SentBytesArriveAsTheCompleteMessagesTheyMake)
{
    const Bytes note { 0x90, 0x3C, 0x64 }, reply { 0xF0, 0x7E, 0x00, 0x06, 0x02, 0xF7 };

    // Each entry of sends is one sendToInput call, and delivered lists the messages expected from
    // the whole series. In the running status case, 0x3E 0x00 reuses the earlier 0x90 and becomes
    // 0x90 0x3E 0x00. A clock byte inside a SysEx is delivered first, since the SysEx is complete
    // only at its 0xF7; any other status byte here drops the unfinished SysEx.
    const struct
    {
        const char* name;
        std::vector<Bytes> sends;
        std::vector<Bytes> delivered;
    } cases[] {
        { "nothing sent",                  { {} },                                      {} },
        { "no status byte",                { { 0x3C, 0x64 }, { 0x11 } },                {} },
        { "a lone SysEx end",              { { 0xF7 } },                                {} },
        { "SysEx ended in the next send",  { { 0xF0, 0x7E, 0x00, 0x06, 0x02 }, { 0xF7 } }, { reply } },
        { "note split over two sends",     { { 0x90, 0x3C }, { 0x64 } },                { note } },
        { "running status",                { { 0x90, 0x3C, 0x64, 0x3E, 0x00 } },        { note, { 0x90, 0x3E, 0x00 } } },
        { "SysEx cut short by a SysEx",    { { 0xF0, 0x01, 0x02 }, reply },             { reply } },
        { "SysEx cut short by a note",     { { 0xF0, 0x01, 0x02 }, note },              { note } },
        { "clock inside a SysEx",          { { 0xF0, 0x7E, 0x00, 0xF8, 0x06, 0x02, 0xF7 } }, { { 0xF8 }, reply } },
        { "two messages in one send",      { concat (reply, note) },                    { reply, note } },
    };

    for (auto& c : cases)
    {
        // A new port for each case, so that bytes left over from one, such as an unfinished
        // message, cannot complete a message in the next.
        const auto id = ports->addInput ("Device");
        Recorder recorder;
        // The recorder is declared before the handle, so it is destroyed after it, even when an
        // assertion leaves the loop body early.
        auto in = ports->openInput (ports->getPosition (id), recorder);
        ASSERT_NE (in, nullptr);
        in->start();

        for (auto& bytes : c.sends)
            ports->sendToInput (id, bytes);

        ASSERT_TRUE (ports->waitUntilDelivered());
        EXPECT_EQ (recorder.received(), c.delivered) << c.name;

        in.reset();
        ports->removePort (id);
    }
}

TEST_F (VirtualMidiPortsTest, VanishedPortsLeaveTheirHandlesInert)
{
    int outputCalls = 0;
    const auto inId = ports->addInput ("Device");
    const auto outId = ports->addOutput ("Device", [&] (const juce::uint8*, size_t) { ++outputCalls; });

    Recorder recorder;
    auto in = ports->openInput (0, recorder);
    auto out = ports->openOutput (0);
    in->start();

    // Both ports go while their handles are still open. From here on, sends, stop and start must
    // do nothing, yet the handle still knows its name.
    ports->removePort (inId);
    ports->removePort (outId);

    const juce::uint8 byte = 0xFE;
    out->sendBytesNow (&byte, 1);
    out->sendMessageNow (juce::MidiMessage (0xFE));
    EXPECT_FALSE (ports->sendToInput (inId, &byte, 1));
    in->stop();
    in->start();
    EXPECT_EQ (in->getName(), "Device");

    EXPECT_EQ (outputCalls, 0);
    EXPECT_TRUE (recorder.received().empty());
    // Both lists are now empty, so position 0 is out of range.
    EXPECT_EQ (ports->openInput (0, recorder), nullptr);
    EXPECT_EQ (ports->openOutput (0), nullptr);

    // Handles may even outlive the whole side.
    ports.reset();
    out->sendBytesNow (&byte, 1);
    in.reset();
    out.reset();
}

TEST_F (VirtualMidiPortsTest, OpeningFailsOnRequestOrOutOfRange)
{
    Recorder recorder;
    const auto in = ports->addInput ("In");
    const auto out = ports->addOutput ("Out");

    ports->setOpenFails (in, true);
    ports->setOpenFails (out, true);
    EXPECT_EQ (ports->openInput (0, recorder), nullptr);
    EXPECT_EQ (ports->openOutput (0), nullptr);

    ports->setOpenFails (in, false);
    ports->setOpenFails (out, false);
    // The handle is a temporary that closes at the end of the statement. Hence the counts below:
    // opened once, since the refused attempt does not count, and no handle open now.
    EXPECT_NE (ports->openInput (0, recorder), nullptr);
    EXPECT_NE (ports->openOutput (0), nullptr);
    EXPECT_EQ (ports->getNumTimesOpened (in), 1);
    EXPECT_EQ (ports->getNumOpenHandles (in), 0);

    // With one port in each list, 1 is the first position past the end.
    for (int index : { -1, 1, 1000 })
    {
        EXPECT_EQ (ports->openInput (index, recorder), nullptr) << index;
        EXPECT_EQ (ports->openOutput (index), nullptr) << index;
    }
}

TEST_F (VirtualMidiPortsTest, ClosingAnInputWaitsForItsDeliveryInProgress)
{
    struct Blocking : public MidiPorts::InputCallback
    {
        void handleIncomingMidiMessage (const juce::String&, const juce::MidiMessage&) override
        {
            ++calls;
            entered.signal();
            // Holds the delivery open until the test lets go. The timeout keeps a failed test from
            // hanging for good.
            release.wait (5000);
            // Sampled as the callback's last act: it would be true if the closing thread had got
            // past the handle's destructor while this call was still running.
            closedWhileInCallback = closed.load();
        }

        juce::WaitableEvent entered, release;
        std::atomic<int> calls { 0 };
        std::atomic<bool> closed { false }, closedWhileInCallback { false };
    } callback;

    const auto id = ports->addInput ("Device");
    auto in = ports->openInput (0, callback);
    in->start();
    ports->sendToInput (id, Bytes { 0xF8 });
    // The second message waits behind the blocked first one, and must be dropped once the input is
    // closed.
    ports->sendToInput (id, Bytes { 0xFA });
    ASSERT_TRUE (callback.entered.wait (5000));

    // Closing has to happen on another thread, because the destructor blocks until the callback
    // returns and this thread is the one that releases it.
    std::thread closer ([&] { in.reset(); callback.closed = true; });
    juce::Thread::sleep (50);   // lets the closer reach the destructor
    callback.release.signal();
    closer.join();

    EXPECT_FALSE (callback.closedWhileInCallback.load());
    ASSERT_TRUE (ports->waitUntilDelivered());
    EXPECT_EQ (callback.calls.load(), 1);   // nothing after the close
}

TEST_F (VirtualMidiPortsTest, AnInputMayCloseItselfOrItsPortFromItsCallback)
{
    struct SelfClosing : public MidiPorts::InputCallback
    {
        void handleIncomingMidiMessage (const juce::String&, const juce::MidiMessage&) override
        {
            ++calls;
            ports->removePort (id);
            // Destroys the handle on the very thread that is delivering to it. A destructor that
            // waited here for the delivery in progress, as it does for other threads, would wait
            // for itself forever.
            input.reset();
            closed.signal();
            juce::Thread::sleep (100);   // still in the callback: delivery is not done yet
            returned = true;
        }

        std::shared_ptr<VirtualMidiPorts> ports;
        VirtualMidiPorts::PortId id = 0;
        std::unique_ptr<MidiPorts::Input> input;
        std::atomic<int> calls { 0 };
        std::atomic<bool> returned { false };
        juce::WaitableEvent closed;
    } callback;

    callback.ports = ports;
    callback.id = ports->addInput ("Device");
    callback.input = ports->openInput (0, callback);
    // Started only after ports, id and input are set, because the callback uses all three from the
    // delivery thread.
    callback.input->start();
    ports->sendToInput (callback.id, Bytes { 0xF8 });
    ports->sendToInput (callback.id, Bytes { 0xF8 });

    // Asked once the port has gone from the lists, while the callback still runs.
    ASSERT_TRUE (callback.closed.wait (5000));
    ASSERT_TRUE (ports->waitUntilDelivered());
    EXPECT_TRUE (callback.returned.load());   // the callback that closed its port has ended
    // The second 0xF8 was meant for a port and handle that the first callback had already closed,
    // so it is never delivered.
    EXPECT_EQ (callback.calls.load(), 1);
    EXPECT_TRUE (ports->getInputNames().isEmpty());
    callback.ports.reset();
}

TEST (MidiPortsInstall, InstalledSideIsCurrentUntilTheSystemReturns)
{
    auto virtualPorts = std::make_shared<VirtualMidiPorts>();
    MidiPorts::install (virtualPorts);
    EXPECT_EQ (MidiPorts::getCurrent(), virtualPorts);

    // Installing null brings the system side back, which also keeps the virtual ports from staying
    // current for later tests.
    MidiPorts::install (nullptr);
    auto system = MidiPorts::getCurrent();
    ASSERT_NE (system, nullptr);
    EXPECT_NE (system, virtualPorts);
    // Asking twice must give the same system object, not a new one for each call.
    EXPECT_EQ (MidiPorts::getCurrent(), system);
}

TEST (SystemMidiPorts, WithoutSoundDevicesTheListsAreEmptyAndNothingOpens)
{
    // This machine has no sound devices: the system side must degrade quietly.
    auto system = MidiPorts::createSystemPorts();
    ASSERT_NE (system, nullptr);

    // With real ports present, position 0 could open an actual device, so the test steps aside.
    if (! system->getInputNames().isEmpty() || ! system->getOutputNames().isEmpty())
        GTEST_SKIP() << "this machine has MIDI ports";

    struct Ignore : public MidiPorts::InputCallback
    {
        void handleIncomingMidiMessage (const juce::String&, const juce::MidiMessage&) override {}
    } ignore;

    // With empty lists all three positions are out of range, and each must give a null handle.
    for (int index : { -1, 0, 1 })
    {
        EXPECT_EQ (system->openInput (index, ignore), nullptr);
        EXPECT_EQ (system->openOutput (index), nullptr);
    }
}
