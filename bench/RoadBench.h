#pragma once

// What the road benches share: the updater's outgoing traffic and the emulated device's
// doings, each with the moment it happened, and the states the engine entered. Nothing here
// changes what reaches the device; the timed ports hand every call on as it came.
#include "engine/FirmwareUpdater.h"
#include "emulator/EmulatedDevice.h"
#include "package/PackageWriter.h"
#include "support/MessagePump.h"
#include "support/SyntheticSysex.h"
#include <juce_events/juce_events.h>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace RoadBench
{
    inline double now() { return juce::Time::getMillisecondCounterHiRes(); }

    const juce::String version ("1.3.2");

    //==============================================================================
    /** The MIDI ports the updater is given: the wrapped ports, with the moment of every send
        call of an output kept. Packets (sendBytesNow) are firmware; messages (sendMessageNow)
        are commands and inquiries. Thread-safe. */
    class TimedPorts : public MidiPorts
    {
    public:
        struct Send
        {
            double ms;
            size_t bytes;
            bool packet;
            std::vector<juce::uint8> message;   // a message's bytes (not a packet's)
        };

        explicit TimedPorts (std::shared_ptr<MidiPorts> wrapped) : inner (std::move (wrapped)) {}

        juce::StringArray getInputNames() override   { return inner->getInputNames(); }
        juce::StringArray getOutputNames() override  { return inner->getOutputNames(); }

        std::unique_ptr<Input> openInput (int index, InputCallback& callback) override
        {
            return inner->openInput (index, callback);
        }

        juce::Array<juce::MidiDeviceInfo> getOutputDevices() override   { return inner->getOutputDevices(); }

        std::unique_ptr<Output> openOutput (int index, OpenFailure* failure = nullptr) override
        {
            auto output = inner->openOutput (index, failure);
            return output != nullptr ? std::make_unique<TimedOutput> (std::move (output), log) : nullptr;
        }

        std::vector<Send> getSends() const
        {
            const std::lock_guard<std::mutex> sl (log->lock);
            return log->sends;
        }

        void clear()
        {
            const std::lock_guard<std::mutex> sl (log->lock);
            log->sends.clear();
        }

    private:
        // Shared with the outputs, which may outlive the ports.
        struct Log
        {
            std::mutex lock;
            std::vector<Send> sends;

            void add (size_t bytes, bool packet, const juce::uint8* message = nullptr)
            {
                const auto ms = now();
                const std::lock_guard<std::mutex> sl (lock);
                sends.push_back ({ ms, bytes, packet, message != nullptr ? std::vector<juce::uint8> (message, message + bytes)
                                                                         : std::vector<juce::uint8>() });
            }
        };

        class TimedOutput : public Output
        {
        public:
            TimedOutput (std::unique_ptr<Output> o, std::shared_ptr<Log> l) : output (std::move (o)), log (std::move (l)) {}

            juce::String getName() const override { return output->getName(); }

            void sendMessageNow (const juce::MidiMessage& message) override
            {
                log->add ((size_t) message.getRawDataSize(), false, message.getRawData());
                output->sendMessageNow (message);
            }

            void sendBytesNow (const void* data, size_t numBytes) override
            {
                log->add (numBytes, true);
                output->sendBytesNow (data, numBytes);
            }

        private:
            std::unique_ptr<Output> output;
            std::shared_ptr<Log> log;
        };

        std::shared_ptr<MidiPorts> inner;
        std::shared_ptr<Log> log = std::make_shared<Log>();
    };

    //==============================================================================
    /** What the device did, with the moment it was seen: its ports leaving and coming back
        (and why), and each stream it took ending. Two threads wait on the device's own
        notifications; they look again every 20 ms only to notice the end of the watch. */
    class DeviceWatch
    {
    public:
        enum class Kind { detached, attached, streamEnded };

        struct Event
        {
            double ms;
            Kind kind;
            EmulatedDevice::Status status;      // as seen just after the change
            EmulatedDevice::Stream stream {};   // for streamEnded
        };

        explicit DeviceWatch (EmulatedDevice& d) : device (d)
        {
            presence = std::thread ([this] { watchPresence(); });
            streams = std::thread ([this] { watchStreams(); });
        }

        ~DeviceWatch()
        {
            stopping = true;
            presence.join();
            streams.join();
        }

        std::vector<Event> getEvents() const
        {
            const std::lock_guard<std::mutex> sl (lock);
            return events;
        }

    private:
        void add (Event e)
        {
            const std::lock_guard<std::mutex> sl (lock);
            events.push_back (std::move (e));
        }

        void watchPresence()
        {
            bool present = device.isPresent();

            while (! stopping)
            {
                if (! device.waitUntilPresent (! present, 20))
                    continue;

                const auto ms = now();
                present = ! present;
                add ({ ms, present ? Kind::attached : Kind::detached, device.getStatus(), {} });
            }
        }

        void watchStreams()
        {
            size_t seen = device.getStreams().size();

            while (! stopping)
            {
                if (! device.waitForStreams (seen + 1, 20))
                    continue;

                const auto ms = now();
                const auto all = device.getStreams();

                for (; seen < all.size(); ++seen)
                    add ({ ms, Kind::streamEnded, device.getStatus(), all[seen] });
            }
        }

        EmulatedDevice& device;
        mutable std::mutex lock;
        std::vector<Event> events;
        std::atomic<bool> stopping { false };
        std::thread presence, streams;
    };

    //==============================================================================
    /** The states the engine entered, with the moment the message thread heard of each. */
    class StateLog : public FirmwareUpdaterCallback
    {
    public:
        struct Entry
        {
            juce::String state;
            double ms;
        };

        void stateChanged (juce::String, juce::String next) override  { entries.push_back ({ next, now() }); }
        void updateTextField (juce::String name, juce::String text, bool) override { texts[name] = text; }
        void updateButton (juce::String, juce::String, bool) override {}
        void print (juce::String, bool) override {}
        void downloadingProgress (double p) override                   { progress = p; }

        /** Index of the first entry of this state from entry number from on, or -1. */
        int indexOf (const juce::String& state, size_t from = 0) const
        {
            for (size_t i = from; i < entries.size(); ++i)
                if (entries[i].state == state)
                    return (int) i;

            return -1;
        }

        /** Runs the message loop until the state has been entered (from entry number from on). */
        bool waitFor (const juce::String& state, int timeoutMs, size_t from = 0)
        {
            return test_support::pumpUntil ([&] { return indexOf (state, from) >= 0; }, timeoutMs);
        }

        juce::StringArray names (size_t from = 0) const
        {
            juce::StringArray all;

            for (size_t i = from; i < entries.size(); ++i)
                all.add (entries[i].state);

            return all;
        }

        // Touched on the message thread only.
        std::vector<Entry> entries;
        std::map<juce::String, juce::String> texts;
        double progress = 0.0;
    };

    //==============================================================================
    struct Member
    {
        juce::String name;
        std::vector<juce::uint8> bytes;
    };

    /** A made-up member of this size (back-to-back SysEx messages, never real firmware). */
    inline Member makeMember (const juce::String& name, size_t size, int seed)
    {
        return { name, makeSysexStream (size, 200 + (size_t) seed) };
    }

    /** Writes <folder>/<stem>-<version>.mfw holding the members and their manifest. */
    inline juce::Result writePackage (const juce::File& folder, const juce::String& stem, const std::vector<Member>& members)
    {
        std::vector<PackageWriter::Member> firmware;

        for (auto& m : members)
            firmware.push_back ({ m.name, juce::MemoryBlock (m.bytes.data(), m.bytes.size()) });

        juce::MemoryBlock package;
        const auto built = PackageWriter::buildPackage (stem + "-" + version + ".sha", firmware, package);

        if (built.failed())
            return built;

        const auto file = folder.getChildFile (stem + "-" + version + ".mfw");

        if (! folder.createDirectory() || ! file.replaceWithData (package.getData(), package.getSize()))
            return juce::Result::fail ("cannot write " + file.getFullPathName());

        return juce::Result::ok();
    }

    /** The three members of an Orvane 44 CV package: DSP, panel erase, panel firmware. */
    inline std::vector<Member> orvaneMembers (size_t dspBytes, size_t eraseBytes, size_t panelBytes)
    {
        return { makeMember ("orvane44-fw2-" + version + ".syx", dspBytes, 0),
                 makeMember ("orvane44-fw3-" + version + ".syx", eraseBytes, 1),
                 makeMember ("orvane44-fw4-" + version + ".syx", panelBytes, 2) };
    }

    /** The stream the device should have taken for this member: all of it less the tail. */
    inline bool isExact (const EmulatedDevice::Stream& stream, const Member& member, int tail)
    {
        return stream.complete && stream.bytes.size() + (size_t) tail == member.bytes.size()
               && std::equal (stream.bytes.begin(), stream.bytes.end(), member.bytes.begin());
    }

    /** The firmware streams a device took, without the short messages it took for no command
        in its mode (an inquiry its bootloader does not answer counts as a stream of its own). */
    inline std::vector<EmulatedDevice::Stream> firmwareStreams (const EmulatedDevice& device)
    {
        std::vector<EmulatedDevice::Stream> streams;

        for (auto& s : device.getStreams())
            if (s.kind != EmulatedDevice::StreamKind::ignored || s.bytes.size() >= 32)
                streams.push_back (s);

        return streams;
    }
}
