// The device emulator, driven directly through the virtual ports as the updater would
// drive a real device: its answers byte for byte, its recording of firmware streams,
// its restarts and its misbehaviours.
#include <gtest/gtest.h>
#include "emulator/EmulatedDevice.h"
#include <condition_variable>
#include <mutex>

namespace
{
    using Bytes = std::vector<juce::uint8>;
    using Model = EmulatedDevice::Model;
    using Boot = EmulatedDevice::Boot;
    using Mode = EmulatedDevice::Mode;
    using Version = EmulatedDevice::Version;
    using StreamKind = EmulatedDevice::StreamKind;

    // A MIDI identity request. Its third byte, 7F, addresses every device; the same request with
    // 00 there gets no answer from the emulator, which the inquiry cases below check.
    const Bytes identityRequest { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 };
    const Bytes alternativeInquiry { 0xf0, 0x04, 0x0c, 0x16, 0x01, 0xf7 };

    // Builds the 17-byte form of the inquiry: F0 04, the device ID, 31, twelve zeros and F7. The
    // ID has to be the device's own to get an answer: the Orvane answers to 0C and stays silent
    // for 0B.
    Bytes panelStateInquiry (juce::uint8 deviceId)
    {
        Bytes m { 0xf0, 0x04, deviceId, 0x31 };
        m.insert (m.end(), 12, 0x00);
        m.push_back (0xf7);
        return m;
    }

    /** A firmware member as the packages hold them: complete SysEx messages of the
        given sizes with made-up content, the last one ending 01 F7. */
    Bytes makeMember (std::initializer_list<size_t> messageSizes, juce::int64 seed)
    {
        // A given seed yields the same content on each run, so a failing comparison can be
        // repeated.
        juce::Random random (seed);
        Bytes member;

        for (auto size : messageSizes)
        {
            member.push_back (0xf0);
            member.push_back (0x04);

            // Fills size - 3 bytes, which with F0, 04 and F7 make up the size: 297 for a message
            // of 300. Values stay below 80, so no content byte can pass for a SysEx start or end.
            // Sizes below 3 would still give three bytes.
            for (size_t i = 2; i + 1 < size; ++i)
                member.push_back ((juce::uint8) random.nextInt (0x80));

            member.push_back (0xf7);
        }

        // Overwrites the last content byte, so the length stays as asked. At least one message
        // size must be given, as an empty member has no such byte.
        member[member.size() - 2] = 0x01;
        return member;
    }

    /** The updater's end of the cable: listens on inputs and sends to outputs by name. */
    class Host : public MidiPorts::InputCallback
    {
    public:
        explicit Host (std::shared_ptr<VirtualMidiPorts> p) : ports (std::move (p)) {}

        // Opens the input by its current place in the list and keeps it for the host's life. A
        // failed assertion leaves only this method; the calling test goes on. After a restart a
        // test must call this again before it can hear the device.
        void listenTo (const juce::String& inputName)
        {
            auto input = ports->openInput (ports->getInputNames().indexOf (inputName), *this);
            ASSERT_NE (input, nullptr);
            input->start();
            inputs.push_back (std::move (input));
        }

        /** Sends the bytes in packets cut at these sizes, repeated until all are sent;
            with no sizes, in one packet. */
        void send (const juce::String& outputName, const Bytes& bytes, std::vector<size_t> cuts = {})
        {
            // Looked up by name on each call, since a device's place in the list changes as others
            // are plugged in or it is replugged elsewhere.
            auto output = ports->openOutput (ports->getOutputNames().indexOf (outputName));
            ASSERT_NE (output, nullptr);

            if (cuts.empty())
                cuts.push_back (bytes.size());

            // The cuts are used in turn and start over, and the last packet is shortened to what
            // is left. With 3, 250, 1, 19, 64, 2, 300 and 1014 bytes, one round sends 639, the
            // next six packets reach 978, and the last carries 36 instead of 300. The cuts must
            // not all be zero, or the offset would never advance. Empty input sends nothing.
            for (size_t offset = 0, i = 0; offset < bytes.size(); ++i)
            {
                const auto length = std::min (cuts[i % cuts.size()], bytes.size() - offset);
                output->sendBytesNow (bytes.data() + offset, length);
                offset += length;
            }
        }

        /** Everything that arrived so far, and forgets it. */
        std::vector<std::pair<juce::String, Bytes>> take()
        {
            // The list is swapped for an empty one under the lock, so a message that arrives
            // meanwhile lands either in the result or in the next one, and is neither lost nor
            // seen twice.
            const std::lock_guard<std::mutex> sl (lock);
            return std::exchange (received, {});
        }

        // Counts what has arrived since the last take(), including messages that came before this
        // call, so it returns at once if enough are there. It removes nothing, and gives false
        // when the real time runs out first.
        bool waitForMessages (size_t count, int timeoutMs)
        {
            std::unique_lock<std::mutex> sl (lock);
            return arrived.wait_for (sl, std::chrono::milliseconds (timeoutMs),
                                     [&] { return received.size() >= count; });
        }

        /** Sends one request and returns the answers it got. */
        std::vector<Bytes> ask (EmulatedDevice& device, const Bytes& request)
        {
            // Drops earlier messages, so that what is returned belongs to this request. The flush
            // then lets the device do what is due now, which makes an empty result meaningful
            // without waiting. An answer that the device delays is not in the result;
            // waitForMessages() is for those.
            take();
            send (device.getPortName(), request);
            device.flush();

            std::vector<Bytes> answers;
            for (auto& [source, bytes] : take())
            {
                // A message from another device's port in the meantime fails the test, yet is
                // still counted among the answers.
                EXPECT_EQ (source, device.getPortName());
                answers.push_back (bytes);
            }

            return answers;
        }

        void handleIncomingMidiMessage (const juce::String& source, const juce::MidiMessage& message) override
        {
            const std::lock_guard<std::mutex> sl (lock);
            // The bytes are copied, so they outlast the message, which is only lent for the call.
            received.emplace_back (source, Bytes (message.getRawData(), message.getRawData() + message.getRawDataSize()));
            arrived.notify_all();
        }

        std::shared_ptr<VirtualMidiPorts> ports;

    private:
        std::mutex lock;
        std::condition_variable arrived;
        std::vector<std::pair<juce::String, Bytes>> received;
        // Declared last and so destroyed first: the inputs, which call back into this host, close
        // while the lock, the condition and the list are still there.
        std::vector<std::unique_ptr<MidiPorts::Input>> inputs;
    };

    /** Fast device timings, so the tests wait only briefly. */
    EmulatedDevice::Timing quickTiming()
    {
        // The timings not set here keep their defaults. A test that sends one stream in several
        // calls must do so with gaps shorter than the 150 ms pause, or the device takes the stream
        // as ended.
        EmulatedDevice::Timing t;
        t.restartMs = 300;
        t.eraseMs = 300;
        t.streamPauseMs = 150;
        return t;
    }

    struct EmulatorTest : public ::testing::Test
    {
        std::shared_ptr<VirtualMidiPorts> ports = std::make_shared<VirtualMidiPorts>();
        // Must stay below the ports, as it is initialised with them. Devices are local to the
        // tests, so they are gone before the host is.
        Host host { ports };

        // Makes a device, configures it and only then plugs it in, so it starts with these
        // settings; the host can listen only after that, when the ports exist. The caller owns the
        // device. Its bootloader version, 1.0.4, is what the bootloader replies below contain,
        // unless the older identity is set.
        std::unique_ptr<EmulatedDevice> plugIn (Model model, Boot boot = Boot::normal,
                                                const Version& version = Version::release (1, 3, 2))
        {
            auto device = std::make_unique<EmulatedDevice> (ports, model);
            device->setTiming (quickTiming());
            device->setVersion (version);
            device->setBootloaderVersion (Version::release (1, 0, 4));
            device->plugIn (boot);
            host.listenTo (device->getPortName());
            return device;
        }
    };
}

//==============================================================================
struct IdentityCase
{
    Model model;
    Boot boot;
    Version version;
    // Only the Lumenta's bootloader is tried with this set: its reply then has 00 00 00 00 64 00
    // before F7 in place of 00 01 00 01 00 04.
    bool olderBootloaderIdentity;
    Bytes reply;
};

TEST_F (EmulatorTest, IdentityRepliesOfEveryModelAndMode)
{
    // Counted from 0, byte 5 is the maker, byte 7 the device and bytes 10 to 13 the version.
    // Orvane and Lumenta give pre-release number, major, minor and patch, so 1.3.2 pre-release 5
    // is 05 01 03 02. The Tarvex packs the digits into one number, low seven bits first: 1.0.4 is
    // 104, or 68 00, and 163.8.3 is 16383, or 7F 7F. An Orvane bootloader's reply looks like that
    // of an application with version 1.0.4.
    const IdentityCase cases[] = {
        { Model::orvane44, Boot::normal, Version::release (1, 3, 2), false,
          { 0xf0, 0x7e, 0x7f, 0x06, 0x02, 0x04, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x01, 0x03, 0x02, 0xf7 } },
        { Model::orvane44, Boot::normal, Version::preRelease (1, 3, 2, 5), false,
          { 0xf0, 0x7e, 0x7f, 0x06, 0x02, 0x04, 0x00, 0x0c, 0x00, 0x00, 0x05, 0x01, 0x03, 0x02, 0xf7 } },
        { Model::orvane44, Boot::normal, Version::shortRelease (7), false,
          { 0xf0, 0x7e, 0x7f, 0x06, 0x02, 0x04, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x07, 0x3f, 0xf7 } },
        { Model::orvane44, Boot::bootloader, Version::release (1, 3, 2), false,
          { 0xf0, 0x7e, 0x7f, 0x06, 0x02, 0x04, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x01, 0x00, 0x04, 0xf7 } },
        { Model::lumenta, Boot::normal, Version::release (2, 1, 0), false,
          { 0xf0, 0x7e, 0x7f, 0x06, 0x02, 0x04, 0x00, 0x0b, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0xf7 } },
        { Model::lumenta, Boot::normal, Version::preRelease (2, 1, 0, 3), false,
          { 0xf0, 0x7e, 0x7f, 0x06, 0x02, 0x04, 0x00, 0x0b, 0x00, 0x00, 0x03, 0x02, 0x01, 0x00, 0xf7 } },
        { Model::lumenta, Boot::normal, Version::shortRelease (9), false,
          { 0xf0, 0x7e, 0x7f, 0x06, 0x02, 0x04, 0x00, 0x0b, 0x00, 0x00, 0x00, 0x00, 0x3f, 0x09, 0xf7 } },
        { Model::lumenta, Boot::bootloader, Version::release (2, 1, 0), false,
          { 0xf0, 0x7e, 0x7f, 0x06, 0x02, 0x04, 0x00, 0x0b, 0x00, 0x01, 0x00, 0x01, 0x00, 0x04, 0xf7 } },
        { Model::lumenta, Boot::bootloader, Version::release (2, 1, 0), true,
          { 0xf0, 0x7e, 0x7f, 0x06, 0x02, 0x04, 0x00, 0x0b, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0xf7 } },
        { Model::tarvex, Boot::normal, Version::release (1, 7, 2), false,     // 172 = 2C + 128 x 01
          { 0xf0, 0x7e, 0x7f, 0x06, 0x02, 0x04, 0x00, 0x08, 0x00, 0x00, 0x2c, 0x01, 0x00, 0x00, 0xf7 } },
        { Model::tarvex, Boot::normal, Version::release (163, 8, 3), false,   // the largest, 7F 7F
          { 0xf0, 0x7e, 0x7f, 0x06, 0x02, 0x04, 0x00, 0x08, 0x00, 0x00, 0x7f, 0x7f, 0x00, 0x00, 0xf7 } },
        { Model::tarvex, Boot::bootloader, Version::release (1, 7, 2), false,
          { 0xf0, 0x7e, 0x7f, 0x06, 0x02, 0x04, 0x00, 0x0f, 0x00, 0x00, 0x68, 0x00, 0x00, 0x00, 0xf7 } },
        { Model::otherMaker, Boot::normal, Version::release (1, 3, 2), false,
          { 0xf0, 0x7e, 0x7f, 0x06, 0x02, 0x7d, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x01, 0x03, 0x02, 0xf7 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (DeviceProtocol::facts (c.model).name + " " + c.version.toString()
                      + (c.boot == Boot::bootloader ? " bootloader" : ""));

        auto device = plugIn (c.model, c.boot, c.version);
        device->setOlderBootloaderIdentity (c.olderBootloaderIdentity);

        // Compares the whole list, so a second answer fails the case as much as a wrong byte does.
        EXPECT_EQ (host.ask (*device, identityRequest), std::vector<Bytes> { c.reply });
    }
}

//==============================================================================
struct InquiryCase
{
    const char* what;
    Model model;
    Boot boot;
    Bytes request;
    // Empty where the device must stay silent.
    std::vector<Bytes> answers;
};

// The Orvane's identity reply has the same form in both modes, while these inquiries tell them
// apart: its application answers and its bootloader does not.
TEST_F (EmulatorTest, OnlyTheOrvaneApplicationAnswersTheAlternativeAndPanelInquiries)
{
    // The sixth byte is the panel state, which the loop below sets to 4 on each device before
    // asking. Both the long inquiry and the short one, F0 04 0C 31 00 F7, must get this answer.
    const Bytes panelCode4 { 0xf0, 0x04, 0x0c, 0x31, 0x01, 0x04, 0xf7 };

    const InquiryCase cases[] = {
        { "alternative, application", Model::orvane44, Boot::normal, alternativeInquiry, { { 0xf0, 0x04, 0x0c, 0x16, 0x02, 0xf7 } } },
        { "alternative, bootloader", Model::orvane44, Boot::bootloader, alternativeInquiry, {} },
        { "panel state, application", Model::orvane44, Boot::normal, panelStateInquiry (0x0c), { panelCode4 } },
        { "panel state, bootloader", Model::orvane44, Boot::bootloader, panelStateInquiry (0x0c), {} },
        { "panel state for 000B", Model::orvane44, Boot::normal, panelStateInquiry (0x0b), {} },
        { "panel update state", Model::orvane44, Boot::normal, { 0xf0, 0x04, 0x0c, 0x31, 0x00, 0xf7 }, { panelCode4 } },
        { "identity request to channel 00", Model::orvane44, Boot::normal, { 0xf0, 0x7e, 0x00, 0x06, 0x01, 0xf7 }, {} },
        { "alternative to the Lumenta", Model::lumenta, Boot::normal, alternativeInquiry, {} },
        { "panel state to the Tarvex", Model::tarvex, Boot::normal, panelStateInquiry (0x08), {} },
        { "alternative to the other maker", Model::otherMaker, Boot::normal, alternativeInquiry, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto device = plugIn (c.model, c.boot);
        device->setPanelState (4);
        EXPECT_EQ (host.ask (*device, c.request), c.answers);
    }
}

TEST_F (EmulatorTest, PanelStateAnswersFollowTheCode)
{
    auto device = plugIn (Model::orvane44);

    for (juce::uint8 code = 0; code <= 5; ++code)
    {
        device->setPanelState (code);
        EXPECT_EQ (host.ask (*device, panelStateInquiry (0x0c)),
                   (std::vector<Bytes> { { 0xf0, 0x04, 0x0c, 0x31, 0x01, code, 0xf7 } }));
    }

    // One inquiry for each code from 0 to 5; the count runs over the device's whole life, not
    // since the last question.
    EXPECT_EQ (device->countCommands (EmulatedDevice::Command::panelStateInquiry), 6);
}

//==============================================================================
// The DSP stream, cut into packets of every kind, arrives byte-exact; once it is
// complete the device restarts into its application with its new version.
TEST_F (EmulatorTest, DspStreamIsRecordedExactlyHoweverItIsCutThenTheDeviceRestarts)
{
    const auto member = makeMember ({ 300, 420, 296 }, 7);    // 1016 bytes
    // 1014 bytes that stop inside the last message. No F7 closes it, so the device has to
    // recognise the end by the expected length set below.
    const Bytes sent (member.begin(), member.end() - 2);       // the tail is never sent

    // From single bytes to the whole stream at once. Packets of 5 and 17 bytes are as long as the
    // erase command and the panel state inquiry, and must still be recorded as part of the stream.
    const std::vector<std::vector<size_t>> cuttings {
        { 1 }, { 5 }, { 17 }, { 18 }, { 256 }, { sent.size() }, { 3, 250, 1, 19, 64, 2, 300 }
    };

    for (const auto& cuts : cuttings)
    {
        SCOPED_TRACE ("packets of " + juce::String ((int) cuts.front()) + (cuts.size() > 1 ? " and more" : ""));

        auto device = plugIn (Model::orvane44, Boot::bootloader);
        device->setExpectedStreamLength (StreamKind::dsp, sent.size());
        device->setVersionAfterUpdate (Version::release (1, 4, 0));

        host.send (device->getPortName(), sent, cuts);

        ASSERT_TRUE (device->waitForStreams (1, 2000));
        const auto stream = device->getStreams().front();
        EXPECT_EQ (stream.kind, StreamKind::dsp);
        EXPECT_EQ (stream.bytes, sent);
        EXPECT_TRUE (stream.complete);
        EXPECT_EQ (stream.end, EmulatedDevice::StreamEnd::expectedLength);

        // It restarts: its ports vanish, then come back where they were.
        ASSERT_TRUE (device->waitUntilPresent (false, 2000));
        // The absence has to be awaited first: asked straight after the stream, this could succeed
        // on the device that has not yet left, and the checks below would meet it before its
        // restart.
        ASSERT_TRUE (device->waitUntilPresent (true, 2000));
        EXPECT_EQ (ports->getOutputNames().indexOf (device->getPortName()), 0);
        EXPECT_EQ (device->getMode(), Mode::application);

        // The host's earlier input was opened on the ports that vanished, so without a new one the
        // answers below would not be heard.
        host.listenTo (device->getPortName());
        const auto answers = host.ask (*device, identityRequest);
        ASSERT_EQ (answers.size(), 1u);
        // The reply from byte 10 on: no pre-release number, then 1.4.0, then F7.
        EXPECT_EQ (Bytes (answers[0].begin() + 10, answers[0].end()), (Bytes { 0x00, 0x01, 0x04, 0x00, 0xf7 }));
        // Only the application answers this one, which confirms the mode from the outside as well.
        EXPECT_EQ (host.ask (*device, alternativeInquiry).size(), 1u);
    }
}

// Without a length to expect, a stream ends with a pause, or with the updater's next
// inquiry, which is then not part of it; a device that restarts leaves it unanswered.
TEST_F (EmulatorTest, StreamEndsByPauseOrByTheNextCommand)
{
    const auto member = makeMember ({ 200, 200 }, 3);
    const Bytes sent (member.begin(), member.end() - 2);

    {
        // No expected length is set, so after the packets of 256 and 142 bytes only the 150 ms of
        // silence can end the stream.
        auto device = plugIn (Model::lumenta, Boot::bootloader);
        host.send (device->getPortName(), sent, { 256 });
        ASSERT_TRUE (device->waitForStreams (1, 2000));
        EXPECT_EQ (device->getStreams().front().end, EmulatedDevice::StreamEnd::pause);
        EXPECT_EQ (device->getStreams().front().bytes, sent);
    }

    {
        auto device = plugIn (Model::lumenta, Boot::bootloader);
        auto timing = quickTiming();
        // A pause of a minute cannot end the stream within the test, which leaves the inquiry as
        // its only possible end.
        timing.streamPauseMs = 60000;
        device->setTiming (timing);

        host.send (device->getPortName(), sent, { 256 });
        EXPECT_TRUE (host.ask (*device, identityRequest).empty());

        const auto streams = device->getStreams();
        ASSERT_EQ (streams.size(), 1u);
        EXPECT_EQ (streams[0].end, EmulatedDevice::StreamEnd::command);
        EXPECT_EQ (streams[0].bytes, sent);
        // With no length to measure against, a stream ended by a command counts as complete.
        EXPECT_TRUE (streams[0].complete);
        // The inquiry is counted although it got no answer.
        EXPECT_EQ (device->countCommands (EmulatedDevice::Command::identityRequest), 1);
    }
}

//==============================================================================
// The panel phase: the erase stream leaves the panel erased (01); the panel firmware
// makes it 02 while it arrives and 03 once complete, after which the device restarts.
TEST_F (EmulatorTest, PanelPhase)
{
    const auto eraseMember = makeMember ({ 508, 508 }, 11);
    const auto panelMember = makeMember ({ 400, 400, 400, 400 }, 12);
    const Bytes eraseSent (eraseMember.begin(), eraseMember.end() - 2);
    const Bytes panelSent (panelMember.begin(), panelMember.end() - 2);

    auto device = plugIn (Model::orvane44);
    device->setExpectedStreamLength (StreamKind::panelErase, eraseSent.size());
    device->setExpectedStreamLength (StreamKind::panelFirmware, panelSent.size());
    auto timing = quickTiming();
    timing.finishMs = 100;
    device->setTiming (timing);
    // Asks over MIDI, as the updater would. The checked access makes a missing or short answer
    // fail the test with an exception instead of reading past the end.
    const auto code = [&] { return host.ask (*device, panelStateInquiry (0x0c)).at (0).at (5); };

    EXPECT_EQ (code(), 0);
    host.send (device->getPortName(), eraseSent, { 256 });
    ASSERT_TRUE (device->waitForStreams (1, 2000));
    EXPECT_EQ (code(), 1);
    // Unlike the panel firmware, the erase stream is not followed by a restart, so the host's
    // input stays usable for the next step.
    EXPECT_TRUE (device->isPresent());

    host.send (device->getPortName(), Bytes (panelSent.begin(), panelSent.begin() + 700), { 256 });
    // Read from the device directly, since an inquiry sent now could end the stream part-way as
    // its next command. The rest must follow within the 150 ms pause for both sends to count as
    // one stream.
    EXPECT_EQ (device->getPanelState(), 2);
    host.send (device->getPortName(), Bytes (panelSent.begin() + 700, panelSent.end()), { 256 });
    ASSERT_TRUE (device->waitForStreams (2, 2000));
    EXPECT_EQ (device->getPanelState(), 3);

    ASSERT_TRUE (device->waitUntilPresent (false, 2000));
    ASSERT_TRUE (device->waitUntilPresent (true, 2000));
    host.listenTo (device->getPortName());
    // The panel state outlasts the restart.
    EXPECT_EQ (code(), 3);

    const auto streams = device->getStreams();
    EXPECT_EQ (streams[0].kind, StreamKind::panelErase);
    EXPECT_EQ (streams[0].bytes, eraseSent);
    EXPECT_EQ (streams[1].kind, StreamKind::panelFirmware);
    EXPECT_EQ (streams[1].bytes, panelSent);
}

//==============================================================================
// Lumenta and Tarvex: the bootloader erases on command and goes away meanwhile; with
// its application erased it comes back in the bootloader however it is restarted; the
// one firmware stream brings it back in its application with the new version.
TEST_F (EmulatorTest, LumentaAndTarvexUpdate)
{
    // The second value is how many bytes at the end are not sent: the Lumenta gets 748 of the 750
    // bytes, the Tarvex all of them. The expected length is set from what is sent.
    for (auto [model, omittedTail] : { std::pair { Model::lumenta, 2 }, std::pair { Model::tarvex, 0 } })
    {
        SCOPED_TRACE (DeviceProtocol::facts (model).name);
        const auto member = makeMember ({ 250, 250, 250 }, 5);
        const Bytes sent (member.begin(), member.end() - omittedTail);
        const auto id = (juce::uint8) DeviceProtocol::facts (model).deviceId;

        auto device = plugIn (model, Boot::bootloader, Version::release (1, 2, 0));
        device->setExpectedStreamLength (StreamKind::firmware, sent.size());
        device->setVersionAfterUpdate (Version::release (1, 3, 0));

        host.send (device->getPortName(), { 0xf0, 0x04, id, 0x11, 0xf7 });
        ASSERT_TRUE (device->waitUntilPresent (false, 2000));
        ASSERT_TRUE (device->waitUntilPresent (true, 2000));
        EXPECT_FALSE (device->hasValidApplication());
        EXPECT_EQ (device->countCommands (EmulatedDevice::Command::erase), 1);

        device->restart (Boot::normal);
        // No wait for the absence is needed here: restart() has taken the ports away by the time
        // it returns, so this can only see the device come back.
        ASSERT_TRUE (device->waitUntilPresent (true, 2000));
        EXPECT_EQ (device->getMode(), Mode::bootloader);

        host.send (device->getPortName(), sent, { 256 });
        ASSERT_TRUE (device->waitForStreams (1, 2000));
        EXPECT_EQ (device->getStreams().front().bytes, sent);
        ASSERT_TRUE (device->waitUntilPresent (false, 2000));
        ASSERT_TRUE (device->waitUntilPresent (true, 2000));
        EXPECT_EQ (device->getMode(), Mode::application);
        EXPECT_EQ (device->getVersion().toString(), "1.3.0");
    }
}

//==============================================================================
TEST_F (EmulatorTest, UserRestartsUnplugsAndReplugsElsewhere)
{
    // Plugged in first, so it holds place 0 and the Orvane place 1. It is made without the
    // fixture's helper, as the host need not hear it.
    auto other = std::make_unique<EmulatedDevice> (ports, Model::otherMaker);
    other->plugIn();
    auto device = plugIn (Model::orvane44);
    const auto name = device->getPortName();
    EXPECT_EQ (ports->getInputNames(), (juce::StringArray { juce::String ("Other Maker Device MIDI 1"), name }));

    device->restart (Boot::bootloader);
    EXPECT_FALSE (ports->getInputNames().contains (name));
    ASSERT_TRUE (device->waitUntilPresent (true, 2000));
    // Back in its old place behind the other device, not merely somewhere in the list.
    EXPECT_EQ (ports->getOutputNames().indexOf (name), 1);
    EXPECT_EQ (device->getMode(), Mode::bootloader);

    device->unplug();
    EXPECT_EQ (ports->getOutputNames(), juce::StringArray ("Other Maker Device MIDI 1"));
    // The two zeros put it first among the inputs and the outputs, ahead of the device that stayed
    // plugged in.
    device->plugIn (Boot::normal, 0, 0);
    EXPECT_EQ (ports->getInputNames().indexOf (name), 0);
    EXPECT_EQ (ports->getOutputNames().indexOf (name), 0);
    EXPECT_EQ (device->getMode(), Mode::application);

    // An unplug during a restart cancels the return.
    device->restart();
    device->unplug();
    // Waits 400 ms, longer than the 300 ms a restart takes, so a return that was not cancelled
    // would be seen.
    EXPECT_FALSE (device->waitUntilPresent (true, 400));
}

// Each device answers on its own ports only; the other maker's answer is its own.
TEST_F (EmulatorTest, AnotherMakersDeviceAnswersBesideOnItsOwnPorts)
{
    auto other = plugIn (Model::otherMaker);
    auto device = plugIn (Model::orvane44);

    host.send (other->getPortName(), identityRequest);
    host.send (device->getPortName(), identityRequest);
    ASSERT_TRUE (host.waitForMessages (2, 2000));

    // Sorted by source, because the two answers may arrive in either order.
    std::map<juce::String, Bytes> bySource;
    for (auto& [source, bytes] : host.take())
        bySource[source] = bytes;

    // A device that did not answer has an empty entry here, and the checked access then fails the
    // test.
    EXPECT_EQ (bySource[other->getPortName()].at (5), 0x7d);
    EXPECT_EQ (bySource[device->getPortName()].at (5), 0x04);
}

//==============================================================================
TEST_F (EmulatorTest, Misbehaviours)
{
    const Bytes reply { 0xf0, 0x7e, 0x7f, 0x06, 0x02, 0x04, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x01, 0x03, 0x02, 0xf7 };

    auto device = plugIn (Model::orvane44);

    device->setReplyFault (EmulatedDevice::ReplyFault::silent);
    EXPECT_TRUE (host.ask (*device, identityRequest).empty());

    device->setReplyFault (EmulatedDevice::ReplyFault::truncated);
    // The first seven bytes of the full reply, closed with F7: a well-formed SysEx message that
    // ends before the device ID.
    EXPECT_EQ (host.ask (*device, identityRequest),
               (std::vector<Bytes> { { 0xf0, 0x7e, 0x7f, 0x06, 0x02, 0x04, 0x00, 0xf7 } }));

    device->setReplyFault (EmulatedDevice::ReplyFault::garbage);
    const auto garbage = host.ask (*device, identityRequest);
    ASSERT_EQ (garbage.size(), 1u);
    // The garbage keeps the length and the F0 and F7 of a proper reply, so only its content shows
    // that it is wrong.
    EXPECT_EQ (garbage[0].size(), reply.size());
    EXPECT_NE (garbage[0], reply);
    EXPECT_EQ (garbage[0].front(), 0xf0);
    EXPECT_EQ (garbage[0].back(), 0xf7);

    // A late answer is not there when the device has done all that is due now.
    device->setReplyFault (EmulatedDevice::ReplyFault::none);
    auto timing = quickTiming();
    timing.replyDelayMs = 300;
    device->setTiming (timing);
    EXPECT_TRUE (host.ask (*device, identityRequest).empty());
    // The answer is due 300 ms after the request, so it is missing from the result above and
    // arrives during this wait.
    ASSERT_TRUE (host.waitForMessages (1, 3000));
    EXPECT_EQ (host.take().at (0).second, reply);
}

// Lost bytes leave the stream short of its length: it ends with a pause, incomplete,
// and the bootloader stays, with no valid application.
TEST_F (EmulatorTest, DroppedBytesLeaveAnIncompleteStream)
{
    const auto member = makeMember ({ 500, 500 }, 9);
    const Bytes sent (member.begin(), member.end() - 2);

    auto device = plugIn (Model::orvane44, Boot::bootloader);
    device->setExpectedStreamLength (StreamKind::dsp, sent.size());
    device->setDropEveryNthByte (100);

    host.send (device->getPortName(), sent, { 256 });
    ASSERT_TRUE (device->waitForStreams (1, 2000));

    const auto stream = device->getStreams().front();
    EXPECT_FALSE (stream.complete);
    EXPECT_EQ (stream.end, EmulatedDevice::StreamEnd::pause);
    // Every hundredth byte is lost: of 998 bytes 9 go missing and 989 are recorded. The expected
    // 998 are never reached, hence the end by pause.
    EXPECT_EQ (stream.bytes.size(), sent.size() - sent.size() / 100);
    EXPECT_FALSE (device->hasValidApplication());
    EXPECT_TRUE (device->isPresent());
    EXPECT_EQ (device->getMode(), Mode::bootloader);
}

// Whatever the host sends, of any length and content, the device carries on answering.
TEST_F (EmulatorTest, SurvivesAnyInput)
{
    // The Lumenta's application takes no streams, so nothing the noise says changes it.
    auto device = plugIn (Model::lumenta);
    juce::Random random (42);

    for (int i = 0; i < 200; ++i)
    {
        // 0 to 39 bytes of any value, status bytes included, so the noise can hold broken or
        // unclosed SysEx messages. The fixed seed repeats the same noise on each run.
        Bytes noise ((size_t) random.nextInt (40));
        for (auto& b : noise)
            b = (juce::uint8) random.nextInt (256);

        if (! noise.empty())
            host.send (device->getPortName(), noise);
    }

    // Lets the device finish with the noise and throws away whatever it answered, so that the one
    // answer below is to the request alone.
    device->flush();
    host.take();
    EXPECT_EQ (host.ask (*device, identityRequest).size(), 1u);
    EXPECT_TRUE (device->isPresent());
}

// One packet lost whole, or the cable pulled part-way: the stream is short and the
// application invalid; the status follows the stream while it arrives.
TEST_F (EmulatorTest, LostPacketAndCablePulledDuringAStream)
{
    const auto member = makeMember ({ 500, 500, 500 }, 11);
    const Bytes sent (member.begin(), member.end() - 2);

    auto device = plugIn (Model::orvane44, Boot::bootloader);
    device->setExpectedStreamLength (StreamKind::dsp, sent.size());

    // The packet that starts the stream arrives; the next one is lost.
    device->dropNextPacket();
    host.send (device->getPortName(), Bytes (sent.begin(), sent.begin() + 600), { 256 });

    auto status = device->getStatus();
    EXPECT_TRUE (status.receiving);
    EXPECT_EQ (status.streamKind, StreamKind::dsp);
    // The 600 bytes went out as 256, 256 and 88; without the second packet 344 have arrived. The
    // status has to be read before the 150 ms pause ends the stream.
    EXPECT_EQ (status.streamBytes, 600u - 256u);
    EXPECT_EQ (status.expectedBytes, sent.size());

    host.send (device->getPortName(), Bytes (sent.begin() + 600, sent.end()), { 256 });
    ASSERT_TRUE (device->waitForStreams (1, 2000));
    // 1242 of the 1498 bytes arrived, so the stream ends by pause and the device stays in its
    // bootloader, ready for the next one.
    EXPECT_FALSE (device->getStreams().back().complete);
    EXPECT_FALSE (device->hasValidApplication());

    // The cable comes out once the next stream holds 700 bytes: the rest reaches nothing.
    device->unplugDuringStream (700);
    // The host sends to the end although the device leaves part-way, as an updater would that has
    // not noticed yet.
    host.send (device->getPortName(), sent, { 256 });
    ASSERT_TRUE (device->waitUntilPresent (false, 2000));
    ASSERT_TRUE (device->waitForStreams (2, 2000));

    const auto pulled = device->getStreams().back();
    // 700 is passed within the third packet, which is still recorded whole: 3 x 256 = 768 bytes.
    // The interrupted stream is kept and counted like the others.
    EXPECT_EQ (pulled.bytes, Bytes (sent.begin(), sent.begin() + 768));
    EXPECT_EQ (pulled.end, EmulatedDevice::StreamEnd::interrupted);
    EXPECT_FALSE (device->getStatus().pluggedIn);

    // Plugged in again, it is in its bootloader: the application is still invalid.
    device->plugIn();
    EXPECT_EQ (device->getMode(), Mode::bootloader);
}
