// The engine's cost while it paces a firmware stream and while it idles.
//
//   bench_engine [stream bytes = 359740] [idle seconds = 60]
//
// Prints the wall time of one send (packets of 256 bytes, waitTime 0.02) beside the sum of the
// pauses the sender is to make, and the CPU time used by the engine thread and the sender
// thread during the send and during an idle state that polls nothing.
#include "engine/FirmwareUpdater.h"
#include "midi/SysexSender.h"
#include "emulator/VirtualMidiPorts.h"
#include "PackageWriter.h"
#include <juce_events/juce_events.h>
#include <atomic>
#include <cstdio>
#include <map>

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
               "<State name=\"Done\" pollingMode=\"none\"/>"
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

    /** CPU seconds used so far by each thread of this process, by thread name; threads that
        have ended keep their last reading. */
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
}

int main (int argc, char** argv)
{
    const auto streamSize = (size_t) (argc > 1 ? juce::String (argv[1]).getLargeIntValue() : 359740);
    const auto idleSeconds = argc > 2 ? juce::String (argv[2]).getDoubleValue() : 60.0;

    juce::ScopedJuceInitialiser_GUI juce;

    const auto folder = juce::File::createTempFile ("bench-engine");
    const auto stream = makeStream (streamSize);
    const auto written = writePackage (folder, stream);

    if (written.failed())
    {
        std::fprintf (stderr, "bench_engine: %s\n", written.getErrorMessage().toRawUTF8());
        return 1;
    }

    auto ports = std::make_shared<VirtualMidiPorts>();
    std::atomic<size_t> received { 0 };
    ports->addInput ("Bench MIDI 1");
    ports->addOutput ("Bench MIDI 1", [&received] (const juce::uint8*, size_t n) { received += n; });
    MidiPorts::install (ports);

    Reports reports;
    ThreadCpu cpu;
    int result = 0;

    {
        juce::StringArray folders { folder.getFullPathName() };
        FirmwareUpdater updater (document(), "Bench device", false, &reports, folders);
        updater.selectFirmware (updater.getLatestAvailableFirmware());

        juce::String portName ("Bench MIDI 1");
        updater.selectMidiInputName (portName);
        updater.selectMidiOutputName (portName);
        updater.start();

        pump (cpu, [&] { return reports.state == "Idle"; }, 5.0);
        cpu.sample();
        const auto idleStart = cpu.total ("FirmwareUpdater");
        pump (cpu, [] { return false; }, idleSeconds);
        const auto idleEngine = cpu.total ("FirmwareUpdater") - idleStart;

        const auto engineBefore = cpu.total ("FirmwareUpdater");
        updater.buttonClicked ("Go");

        if (! pump (cpu, [&] { return reports.state == "Done"; }, 3600.0))
            result = 1;

        cpu.sample();
        const auto wallMs = reports.entered["Done"] - reports.entered["Send"];
        const auto pausesMs = expectedPauses ((size_t) streamSize, updater.getOmittedTailBytes(), 256, 0.02f);
        const auto sendEngine = cpu.total ("FirmwareUpdater") - engineBefore;
        const auto sendSender = cpu.total ("SysexSender");

        std::printf ("stream: %zu bytes, %zu received by the device\n", streamSize, received.load());
        std::printf ("send wall time: %.0f ms; expected pauses of the pacing rule: %lld ms; difference: %+.2f %%\n",
                     wallMs, (long long) pausesMs, 100.0 * (wallMs - (double) pausesMs) / (double) pausesMs);
        std::printf ("CPU during the send: engine %.2f s (%.2f %% of a core), sender %.2f s (%.2f %% of a core)\n",
                     sendEngine, 100.0 * sendEngine * 1000.0 / wallMs, sendSender, 100.0 * sendSender * 1000.0 / wallMs);
        std::printf ("CPU during %.0f s in an idle state: engine %.3f s (%.3f %% of a core)\n",
                     idleSeconds, idleEngine, 100.0 * idleEngine / idleSeconds);
    }

    MidiPorts::install (nullptr);
    folder.deleteRecursively();
    return result;
}
