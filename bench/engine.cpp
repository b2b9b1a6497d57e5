// The engine's cost while it paces a firmware stream and while it idles, the port listings it
// makes meanwhile, and how soon it notices a cable pulled during a send.
//
//   bench_engine [stream bytes = 359740] [idle seconds = 60] [pulls = 5]
//
// On in-process ports and, where the ALSA tests are built, on the emulated ALSA sequencer of
// tests/alsa behind /dev/snd/seq (the program runs itself again under umockdev's preload
// library), there once with the system ports listing at each use and once following the
// sequencer's announcements. For each: the wall time of one send (packets of 256 bytes,
// waitTime 0.02, as the DSP download) beside the sum of the pauses the sender is to make; the
// CPU time of the engine thread, the sender thread and the ports' own thread during the send
// and during an idle state that polls nothing; the port listings and the sequencer clients
// opened a second; and, for each pull, the time from the port's removal to the engine's
// state change.
#include "engine/FirmwareUpdater.h"
#include "midi/SysexSender.h"
#include "emulator/VirtualMidiPorts.h"
#include "package/PackageWriter.h"
#include <juce_events/juce_events.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <vector>

#if KVU_BENCH_ALSA
 #include "SequencerDevice.h"
 #include "SequencerDeviceNode.h"
#endif

namespace
{
    const juce::String version ("1.3.2");

    juce::String document()
    {
        return "<FirmwareUpdaters><FirmwareUpdater deviceName=\"Bench device\" communicationMode=\"MIDI\""
               " MIDIDeviceID=\"0008\" fileNamePattern=\"bench-fw-\" initialState=\"Idle\" timeout=\"45\""
               " timeoutState=\"Idle\">"
               "<State name=\"Idle\" pollingMode=\"none\"><Button name=\"Go\" text=\"Go\" state=\"enabled\" gotoState=\"Send\"/></State>"
               "<State name=\"Send\" pollingMode=\"none\">"
               "  <SendSysEx messageKind=\"bench-fw-$(version)\" packetSize=\"256\" waitTime=\"0.02\"/>"
               "  <GotoState state=\"Done\"/>"
               "</State>"
               "<State name=\"Done\" pollingMode=\"none\"><Button name=\"Pull\" text=\"Pull\" state=\"enabled\" gotoState=\"Pulled\"/></State>"
               // The cable is pulled during this send, which goes on to Broken as the DSP download
               // goes on to its reattach state.
               "<State name=\"Pulled\" pollingMode=\"none\">"
               "  <SendSysEx messageKind=\"bench-fw-$(version)\" packetSize=\"256\" waitTime=\"0.02\">"
               "    <PollingState value=\"No device\" gotoState=\"Broken\"/>"
               "  </SendSysEx>"
               "</State>"
               "<State name=\"Broken\" pollingMode=\"none\"><Button name=\"Pull\" text=\"Pull\" state=\"enabled\" gotoState=\"Pulled\"/></State>"
               "</FirmwareUpdater></FirmwareUpdaters>";
    }

    juce::MemoryBlock makeStream (size_t size)
    {
        juce::MemoryBlock b (size);

        for (size_t i = 0; i < size; ++i)
            b[i] = (char) (i % 508 == 0 ? 0xF0 : (i % 508 == 507 || i == size - 1) ? 0xF7 : (int) ((i * 13 + 5) & 0x7F));

        return b;
    }

    juce::Result writePackage (const juce::File& folder, const juce::MemoryBlock& stream)
    {
        juce::MemoryBlock package;
        const auto built = PackageWriter::buildPackage ("bench-" + version + ".sha",
                                                        { { "bench-fw-" + version + ".syx", stream } }, package);
        if (built.failed())
            return built;

        const auto file = folder.getChildFile ("bench-" + version + ".mfw");

        if (! folder.createDirectory() || ! file.replaceWithData (package.getData(), package.getSize()))
            return juce::Result::fail ("cannot write " + file.getFullPathName());

        return juce::Result::ok();
    }

    /** The pauses the pacing rule expects for this stream, in milliseconds. */
    juce::int64 expectedPauses (size_t size, int omitted, unsigned int packetSize, float waitTime)
    {
        juce::int64 total = 0;

        for (const auto length : SysexSender::getPacketLengths (size, packetSize, omitted))
            total += SysexSender::getPauseMs (length, waitTime);

        return total;
    }

    /** CPU seconds used so far by each thread of this process, by thread name (the scheduler's
        nanoseconds where it shows them, else its ticks); threads that have ended keep their
        last reading. */
    class ThreadCpu
    {
    public:
        void sample()
        {
            for (auto& dir : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            {
                const auto stat = dir.getChildFile ("stat").loadFileAsString();
                const auto open = stat.indexOfChar ('('), close = stat.lastIndexOfChar (')');

                if (open < 0 || close < open)
                    continue;

                const auto name = stat.substring (open + 1, close);
                auto fields = juce::StringArray::fromTokens (stat.substring (close + 2), " ", {});

                if (fields.size() < 13)
                    continue;

                const auto schedstat = dir.getChildFile ("schedstat").loadFileAsString();

                if (schedstat.isNotEmpty())
                {
                    seconds[dir.getFileName().getIntValue()] = { name, (double) schedstat.getLargeIntValue() * 1.0e-9 };
                    continue;
                }

                // utime and stime are the 14th and 15th fields of the line; the 12th and 13th after ")"
                const auto ticks = fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
                seconds[dir.getFileName().getIntValue()] = { name, (double) ticks / (double) sysconf (_SC_CLK_TCK) };
            }
        }

        double total (const juce::String& threadName) const
        {
            double sum = 0.0;

            for (auto& [tid, entry] : seconds)
                if (entry.first == threadName)
                    sum += entry.second;

            return sum;
        }

    private:
        std::map<int, std::pair<juce::String, double>> seconds;
    };

    class Reports : public FirmwareUpdaterCallback
    {
    public:
        void stateChanged (juce::String, juce::String next) override
        {
            state = next;
            entered[next] = juce::Time::getMillisecondCounterHiRes();
        }

        void updateTextField (juce::String, juce::String, bool) override {}
        void updateButton (juce::String, juce::String, bool) override {}
        void print (juce::String, bool) override {}
        void downloadingProgress (double p) override { progress = p; }

        juce::String state;
        double progress = 0.0;
        std::map<juce::String, double> entered;
    };

    /** Pumps the message loop, sampling the threads' CPU, until done() or the time is up. */
    template <typename Done>
    bool pump (ThreadCpu& cpu, Done done, double seconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

        while (! done())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            cpu.sample();
        }

        return true;
    }

    /** Pumps the message loop for this long. */
    void pumpFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        while (juce::Time::getMillisecondCounterHiRes() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    /** uptime's three load averages. */
    juce::String load()
    {
        auto fields = juce::StringArray::fromTokens (juce::File ("/proc/loadavg").loadFileAsString(), " ", {});
        fields.removeRange (3, fields.size());
        return fields.joinIntoString (", ");
    }

    /** Where the device's ports are: the updater's ports installed, the cable it pulls. */
    class Bed
    {
    public:
        virtual ~Bed() = default;
        virtual juce::String getPortName() const = 0;
        virtual size_t getBytesReceived() const = 0;

        /** Takes the device's ports away; returns when they left (millisecond counter). */
        virtual double pull() = 0;

        /** Brings them back at the places they had. */
        virtual void plugBack() = 0;

        /** Sequencer clients opened so far; -1 where there is no sequencer. */
        virtual int getNumClientsOpened() const { return -1; }
    };

    class InProcessBed : public Bed
    {
    public:
        InProcessBed()
        {
            plugBack();
            MidiPorts::install (ports);
        }

        ~InProcessBed() override { MidiPorts::install (nullptr); }

        juce::String getPortName() const override { return name; }
        size_t getBytesReceived() const override  { return received; }

        double pull() override
        {
            ports->removePort (input);
            ports->removePort (output);
            return juce::Time::getMillisecondCounterHiRes();
        }

        void plugBack() override
        {
            input = ports->addInput (name);
            output = ports->addOutput (name, [this] (const juce::uint8*, size_t n) { received += n; });
        }

    private:
        const juce::String name { "Bench MIDI 1" };
        std::shared_ptr<VirtualMidiPorts> ports = std::make_shared<VirtualMidiPorts>();
        VirtualMidiPorts::PortId input {}, output {};
        std::atomic<size_t> received { 0 };
    };

   #if KVU_BENCH_ALSA
    /** The emulated sequencer behind /dev/snd/seq with an Orvane 44 CV on it (client 24, as the
        ALSA tests place it); the updater on the system's ports. */
    class AlsaBed : public Bed
    {
    public:
        AlsaBed()
        {
            sequencer.addMidiThrough();
            device = std::make_unique<SequencerDevice> (sequencer, EmulatedDevice::Model::orvane44, 24);
            plugBack();
        }

        ~AlsaBed() override
        {
            MidiPorts::install (nullptr);
            device.reset();
        }

        bool isReady() const            { return node.isReady(); }
        juce::String getError() const   { return node.getError(); }

        void use (MidiPorts::SystemListing listing)
        {
            MidiPorts::install (MidiPorts::createSystemPorts (MidiPorts::defaultClientName(), listing));
        }

        juce::String getPortName() const override { return device->getDevice().getPortName(); }

        size_t getBytesReceived() const override
        {
            size_t n = 0;

            for (auto& a : device->getArrivals())
                n += a.bytes;

            return n;
        }

        double pull() override
        {
            device->getDevice().unplug();
            device->waitUntilInSequencer (false, 5000);
            return device->getRemovalTime();
        }

        void plugBack() override
        {
            device->getDevice().plugIn();
            device->waitUntilInSequencer (true, 5000);
        }

        int getNumClientsOpened() const override { return sequencer.getNumClientsOpened(); }

    private:
        EmulatedSequencer sequencer;
        SequencerDeviceNode node { sequencer };
        std::unique_ptr<SequencerDevice> device;
    };
   #endif

    struct Run
    {
        const juce::File& folder;
        size_t streamSize;
        double idleSeconds;
        int pulls;
    };

    /** One send, an idle time and the pulls on this bed; prints the figures. False when a
        state was not reached. */
    bool measure (const Run& run, Bed& bed, const char* title)
    {
        std::printf ("\n%s (load %s)\n", title, load().toRawUTF8());

        Reports reports;
        ThreadCpu cpu;
        bool ok = true;

        juce::StringArray folders { run.folder.getFullPathName() };
        FirmwareUpdater::SystemCollaborators collaborators;
        FirmwareUpdater updater (document(), "Bench device", false, collaborators.with (&reports), folders);
        updater.selectFirmware (updater.getLatestAvailableFirmware());

        auto portName = bed.getPortName();
        updater.selectMidiInputName (portName);
        updater.selectMidiOutputName (portName);
        updater.start();

        if (! pump (cpu, [&] { return reports.state == "Idle"; }, 10.0))
        {
            std::printf ("  the engine never reached Idle\n");
            return false;
        }

        // Idle: a state that polls nothing.
        cpu.sample();
        const auto idleEngineBefore = cpu.total ("FirmwareUpdater");
        const auto idlePortsBefore = cpu.total ("ALSA MIDI ports");
        const auto idleListingsBefore = MidiPorts::getNumSystemListings();
        const auto idleClientsBefore = bed.getNumClientsOpened();
        pump (cpu, [] { return false; }, run.idleSeconds);
        const auto idleEngine = cpu.total ("FirmwareUpdater") - idleEngineBefore;
        const auto idlePorts = cpu.total ("ALSA MIDI ports") - idlePortsBefore;
        const auto idleListings = MidiPorts::getNumSystemListings() - idleListingsBefore;
        const auto idleClients = bed.getNumClientsOpened() - idleClientsBefore;

        // The send.
        const auto engineBefore = cpu.total ("FirmwareUpdater");
        const auto senderBefore = cpu.total ("SysexSender");
        const auto portsBefore = cpu.total ("ALSA MIDI ports");
        const auto receivedBefore = bed.getBytesReceived();
        const auto listingsBefore = MidiPorts::getNumSystemListings();
        const auto clientsBefore = bed.getNumClientsOpened();
        updater.buttonClicked ("Go");

        if (! pump (cpu, [&] { return reports.state == "Done"; }, 3600.0))
            ok = false;

        cpu.sample();
        const auto wallMs = reports.entered["Done"] - reports.entered["Send"];
        const auto seconds = wallMs / 1000.0;
        const auto pausesMs = expectedPauses (run.streamSize, updater.getOmittedTailBytes(), 256, 0.02f);
        const auto sendEngine = cpu.total ("FirmwareUpdater") - engineBefore;
        const auto sendSender = cpu.total ("SysexSender") - senderBefore;
        const auto sendPorts = cpu.total ("ALSA MIDI ports") - portsBefore;
        const auto listings = MidiPorts::getNumSystemListings() - listingsBefore;
        const auto clients = bed.getNumClientsOpened() - clientsBefore;
        auto share = [&] (double cpuSeconds) { return 100.0 * cpuSeconds / seconds; };

        std::printf ("  stream: %zu bytes, %zu received by the device\n", run.streamSize, bed.getBytesReceived() - receivedBefore);
        std::printf ("  send wall time: %.0f ms; expected pauses of the pacing rule: %lld ms; difference: %+.2f %%\n",
                     wallMs, (long long) pausesMs, 100.0 * (wallMs - (double) pausesMs) / (double) pausesMs);
        std::printf ("  CPU during the send: engine %.3f s (%.3f %% of a core), sender %.3f s (%.3f %%), "
                     "engine + sender %.3f %%; the ports' thread %.3f s (%.3f %%)\n",
                     sendEngine, share (sendEngine), sendSender, share (sendSender),
                     share (sendEngine + sendSender), sendPorts, share (sendPorts));
        std::printf ("  port listings during the send: %lld (%.1f a second)", (long long) listings, (double) listings / seconds);

        if (clients >= 0)
            std::printf ("; sequencer clients opened: %d (%.1f a second)", clients, (double) clients / seconds);

        std::printf ("\n  %.0f s in an idle state: engine %.3f s (%.3f %% of a core), the ports' thread %.3f s; "
                     "port listings %lld (%.2f a second)",
                     run.idleSeconds, idleEngine, 100.0 * idleEngine / run.idleSeconds, idlePorts,
                     (long long) idleListings, (double) idleListings / run.idleSeconds);

        if (idleClients >= 0)
            std::printf ("; sequencer clients opened %d", idleClients);

        std::printf ("\n");

        // The pulls: each a while into a send, at a different moment of its packets' pauses.
        std::vector<double> noticed;

        for (int i = 0; i < run.pulls && ok; ++i)
        {
            updater.buttonClicked ("Pull");

            if (! pump (cpu, [&] { return reports.state == "Pulled" && reports.progress > 0.0; }, 30.0))
            {
                std::printf ("  pull %d: the send never started\n", i + 1);
                ok = false;
                break;
            }

            pumpFor (500 + 37 * i);
            const auto removed = bed.pull();

            if (! pump (cpu, [&] { return reports.state == "Broken"; }, 30.0))
            {
                std::printf ("  pull %d: the engine never noticed\n", i + 1);
                ok = false;
            }
            else
            {
                noticed.push_back (reports.entered["Broken"] - removed);
            }

            bed.plugBack();
            pumpFor (200);
        }

        if (! noticed.empty())
        {
            juce::String each;

            for (auto n : noticed)
                each << juce::String (n, 1) << " ";

            std::sort (noticed.begin(), noticed.end());
            std::printf ("  a pulled cable, from the port's removal to the engine's state change: %sms; "
                         "median %.1f ms, max %.1f ms (goal: within 50 ms)\n",
                         each.toRawUTF8(), noticed[noticed.size() / 2], noticed.back());
        }

        return ok;
    }
}

int main (int argc, char** argv)
{
   #if KVU_BENCH_ALSA
    SequencerDeviceNode::reexecPreloaded (argc, argv);
   #endif

    const auto streamSize = (size_t) (argc > 1 ? juce::String (argv[1]).getLargeIntValue() : 359740);
    const auto idleSeconds = argc > 2 ? juce::String (argv[2]).getDoubleValue() : 60.0;
    const auto pulls = argc > 3 ? juce::String (argv[3]).getIntValue() : 5;

    juce::ScopedJuceInitialiser_GUI juce;

    const auto folder = juce::File::createTempFile ("bench-engine");
    const auto stream = makeStream (streamSize);
    const auto written = writePackage (folder, stream);

    if (written.failed())
    {
        std::fprintf (stderr, "bench_engine: %s\n", written.getErrorMessage().toRawUTF8());
        return 1;
    }

    const Run run { folder, streamSize, idleSeconds, pulls };
    int result = 0;

    {
        InProcessBed bed;

        if (! measure (run, bed, "In-process ports"))
            result = 1;
    }

   #if KVU_BENCH_ALSA
    {
        AlsaBed bed;

        if (! bed.isReady())
        {
            std::fprintf (stderr, "bench_engine: %s\n", bed.getError().toRawUTF8());
            result = 1;
        }
        else
        {
            bed.use (MidiPorts::SystemListing::everyUse);

            if (! measure (run, bed, "Emulated ALSA sequencer, the ports listed at each use (before)"))
                result = 1;

            bed.use (MidiPorts::SystemListing::followed);

            if (! measure (run, bed, "Emulated ALSA sequencer, the ports followed from the announcements (after)"))
                result = 1;
        }
    }
   #endif

    folder.deleteRecursively();
    return result;
}
