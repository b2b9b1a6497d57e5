#pragma once

// One whole update with the built-in definitions against an emulated device on a bed of
// ports (in-process, or the emulated ALSA sequencer), recorded and split by RoadAnalysis.
#include "RoadAnalysis.h"
#include "BinaryData.h"
#include "log/Logging.h"
#include <cstdlib>

namespace RoadBench
{
    using Model = EmulatedDevice::Model;
    using Boot = EmulatedDevice::Boot;
    using StreamKind = EmulatedDevice::StreamKind;

    /** Where the road's device lives and how the updater reaches it. */
    class RoadBed
    {
    public:
        virtual ~RoadBed() = default;

        /** Puts a device of this model on the bed, unplugged; it lives until the next call or the bed's end. */
        virtual EmulatedDevice& addDevice (Model model) = 0;

        /** What the updater sent since the device was added, with when it left or arrived. */
        virtual std::vector<TimedPorts::Send> getSends() const = 0;
    };

    struct Road
    {
        juce::String title;
        juce::String deviceName;
        Model model;
        juce::String stem;
        std::vector<Member> members;
        std::vector<StreamKind> kinds;
        bool fromApplication;   // the Orvane 44 CV's user restarts it; the others' user clicks Install
    };

    inline Road orvaneRoad (size_t dspBytes, size_t panelBytes)
    {
        return { "Orvane 44 CV", "Orvane 44 CV", Model::orvane44, "orvane44", orvaneMembers (dspBytes, 1016, panelBytes),
                 { StreamKind::dsp, StreamKind::panelErase, StreamKind::panelFirmware }, true };
    }

    /** Runs one road and prints its split; false when it did not reach its end byte-exact. */
    inline bool runRoad (const Road& road, RoadBed& bed, const juce::String& where)
    {
        FirmwareUpdater::SystemCollaborators collaborators;   // the benches keep real time

        const auto folder = juce::File::createTempFile ("bench-road");
        const auto written = writePackage (folder, road.stem, road.members);

        if (written.failed())
        {
            std::fprintf (stderr, "bench_road: %s\n", written.getErrorMessage().toRawUTF8());
            return false;
        }

        RoadRecord record;
        record.title = road.title + ", " + where;
        record.userAction = road.fromApplication ? "user: restart into the bootloader" : "user: click Install";

        for (auto& m : road.members)
            record.memberSizes[m.name] = m.bytes.size();

        auto& device = bed.addDevice (road.model);
        record.timing.restartMs = 4000;   // longer than the longest inquiry, so that a poll sees the device away
        record.timing.eraseMs = 300;
        // Each stream ends at its known length; a pause ends one only when the machine stalls the sender this long.
        record.timing.streamPauseMs = 3000;
        device.setTiming (record.timing);
        device.setVersion (EmulatedDevice::Version::release (1, 0, 9));
        device.setVersionAfterUpdate (EmulatedDevice::Version::parse (version));

        StateLog log;
        juce::StringArray folders { folder.getFullPathName() };
        const auto definitions = juce::String::fromUTF8 (BinaryData::StateMachines_xml, BinaryData::StateMachines_xmlSize);
        auto updater = std::make_unique<FirmwareUpdater> (definitions, road.deviceName, false, collaborators.with (&log), folders);
        record.tail = updater->getOmittedTailBytes();
        record.machine = updater->getStatesMachine();

        for (size_t i = 0; i < road.kinds.size(); ++i)
            device.setExpectedStreamLength (road.kinds[i], road.members[i].bytes.size() - (size_t) record.tail);

        bool reached = false;
        double lastLook = 0;

        // KVU_BENCH_LOG=1 prints the engine's diagnostic lines with their time on the road.
        const auto previousSink = std::getenv ("KVU_BENCH_LOG") != nullptr
            ? kvu_log_set_sink ([&record] (const juce::String& line)
                                {
                                    const auto t = record.startMs > 0 ? now() - record.startMs : 0.0;
                                    std::fprintf (stderr, "%9.1f  %s\n", t, line.toRawUTF8());
                                })
            : KvuLogSink();

        {
            DeviceWatch watch (device);
            device.plugIn (road.fromApplication ? Boot::normal : Boot::bootloader);
            updater->selectFirmware (version);
            updater->start();

            if (log.waitFor (road.fromApplication ? "Idle, device detected" : "Idle, bootloader detected", 15000))
            {
                // The button the click needs is the state's once its instructions have run.
                test_support::pumpFor (100);
                record.startMs = now();

                if (road.fromApplication)
                    device.restart (Boot::bootloader);
                else
                    updater->buttonClicked ("InstallCancel");

                reached = log.waitFor ("Download complete", 900000);
            }

            lastLook = now();
            test_support::pumpFor (200);
            record.deviceEvents = watch.getEvents();
        }

        record.sends = bed.getSends();
        record.entries = log.entries;
        const auto end = log.indexOf ("Download complete");
        record.endMs = end >= 0 ? log.entries[(size_t) end].ms : lastLook;
        record.entries.erase (std::remove_if (record.entries.begin(), record.entries.end(),
                                              [&] (auto& e) { return e.ms > record.endMs; }),
                              record.entries.end());

        RoadAnalysis (record).print();

        const auto streams = firmwareStreams (device);
        bool exact = streams.size() == road.members.size();

        for (size_t i = 0; exact && i < streams.size(); ++i)
            exact = isExact (streams[i], road.members[i], record.tail);

        std::printf ("\n  end: %s; \"%s\"; every member received byte-exact: %s\n",
                     reached ? "reached" : "NOT reached", log.texts["InstructionsField"].trim().toRawUTF8(), exact ? "yes" : "NO");

        updater.reset();
        kvu_log_set_sink (previousSink);
        folder.deleteRecursively();
        return reached && exact;
    }
}
