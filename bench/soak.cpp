// Many whole Orvane 44 CV updates in a row in one process, against the emulated device on
// one set of in-process ports, every tenth with a fault of the device or its cable: whether
// each ends where the definitions say, whether every stream arrived byte-exact, and whether
// the process's memory, descriptors and threads stay flat.
//
//   bench_soak [updates = 200] [DSP and panel member bytes = 1000]
//
// The definitions are the built-in ones with every Wait and waitTime a tenth as long and the
// time-out 5 s instead of 45 (the states, their order and their transitions are untouched),
// written to a file and read from there. The device restarts in 4000 ms when the user
// restarts it (longer than the longest inquiry, so that a poll sees it away) and in 300 ms
// after a firmware; a faulted update keeps 4000 ms throughout, the timing its fault's end assumes.
#include "RoadBench.h"
#include "emulator/VirtualMidiPorts.h"
#include "BinaryData.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <iterator>

namespace
{
    using namespace RoadBench;
    using Boot = EmulatedDevice::Boot;
    using StreamKind = EmulatedDevice::StreamKind;

    constexpr int tail = 2;              // the bytes of each member the updater leaves unsent
    constexpr int timeoutSeconds = 5;    // longer than any wait of the shortened road
    constexpr int userRestartMs = 4000;   // longer than the longest inquiry (1 s + 2.5 s), as the road tests have it
    constexpr int firmwareRestartMs = 300;

    const juce::StringArray successRoad { "Idle, no device", "Idle, device detected", "Waiting for erase", "DSP download",
                                          "Waiting for reattach, DSP", "Waiting for reattach, DSP check", "Panel erase",
                                          "Panel download", "Waiting for reattach, panel", "Download complete" };

    /** Where on the road a fault strikes, and what it is (as tests/waits/FaultMatrixTests.cpp). */
    enum class Stage { deviceDetected, erase, dspDownload, panelDownload };
    enum class Fault { unplug, otherMaker, garbage, ownRestart, secondOrvane };

    struct FaultCase
    {
        const char* name;
        Stage stage;
        Fault fault;
        const char* endState;   // entered after the fault, then held
    };

    const FaultCase faultCases[] {
        { "DSP download, unplugged",            Stage::dspDownload,    Fault::unplug,       "Error, no device" },
        { "DSP download, other maker's device", Stage::dspDownload,    Fault::otherMaker,   "Error, no device" },
        { "DSP download, garbled answers",      Stage::dspDownload,    Fault::garbage,      "Error, no device" },
        { "DSP download, own restart",          Stage::dspDownload,    Fault::ownRestart,   "Error, bootloader detected" },
        { "DSP download, second Orvane 44 CV",  Stage::dspDownload,    Fault::secondOrvane, "Error, device detected" },
        { "panel download, unplugged",          Stage::panelDownload,  Fault::unplug,       "Error, no device" },
        { "panel download, other maker's",      Stage::panelDownload,  Fault::otherMaker,   "Error, no device" },
        { "panel download, garbled answers",    Stage::panelDownload,  Fault::garbage,      "Error, no device" },
        { "device detected, unplugged",         Stage::deviceDetected, Fault::unplug,       "Idle, no device" },
        { "switched off, back by itself",       Stage::erase,          Fault::ownRestart,   "Idle, device detected" },
    };

    /** Every value of this attribute multiplied by factor. */
    juce::String scaleAttribute (const juce::String& text, const juce::String& attribute, double factor)
    {
        const auto key = " " + attribute + "=\"";
        juce::String out;
        int pos = 0;

        for (auto at = text.indexOf (key); at >= 0; at = text.indexOf (pos, key))
        {
            const auto valueStart = at + key.length();
            const auto valueEnd = text.indexOfChar (valueStart, '"');
            out << text.substring (pos, valueStart) << juce::String (text.substring (valueStart, valueEnd).getDoubleValue() * factor, 4);
            pos = valueEnd;
        }

        return out + text.substring (pos);
    }

    juce::String soakDefinitions()
    {
        auto text = juce::String::fromUTF8 (BinaryData::StateMachines_xml, BinaryData::StateMachines_xmlSize);
        text = scaleAttribute (text, "time", 0.1);
        text = scaleAttribute (text, "waitTime", 0.1);
        return text.replace ("timeout=\"45\"", "timeout=\"" + juce::String (timeoutSeconds) + "\"");
    }

    struct Resources
    {
        long rssKb = 0;
        int descriptors = 0, threads = 0;
    };

    int countEntries (const char* folder)
    {
        int n = 0;

        if (auto* dir = opendir (folder))
        {
            while (auto* entry = readdir (dir))
                n += entry->d_name[0] != '.';

            closedir (dir);
        }

        return n;
    }

    Resources sampleResources()
    {
        Resources r;

        for (auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
            if (line.startsWith ("VmRSS:"))
                r.rssKb = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        r.descriptors = countEntries ("/proc/self/fd") - 1;   // less the one that reads the folder
        r.threads = countEntries ("/proc/self/task");
        return r;
    }

    struct Tally
    {
        int completed = 0, expectedErrors = 0, other = 0;
        int streams = 0, exactStreams = 0;              // of the completed updates
        int faultedStreams = 0, verifiedRuns = 0;       // of the faulted ones: runs of a verified member
        int strayStreams = 0;                           // firmware that reached another device
    };

    class Update
    {
    public:
        Update (std::shared_ptr<VirtualMidiPorts> p, const juce::File& definitions, const juce::File& folder,
                size_t memberBytes, const FaultCase* f)
            : ports (std::move (p)), fault (f)
        {
            const auto dsp = fault != nullptr && fault->stage == Stage::dspDownload ? 3000 : memberBytes;
            const auto panel = fault != nullptr && fault->stage == Stage::panelDownload ? 3000 : memberBytes;
            members = orvaneMembers (dsp, 1016, panel);
            packageWritten = writePackage (folder, "orvane44", members).wasOk();

            orvane = makeOrvane ({});

            juce::StringArray folders { folder.getFullPathName() };
            updater = std::make_unique<FirmwareUpdater> (definitions, "Orvane 44 CV", false, collaborators.with (&log), folders);
            updater->selectFirmware (version);
        }

        ~Update()
        {
            updater.reset();
            second.reset();
            other.reset();
            orvane.reset();
        }

        /** Runs the road; returns what went wrong, empty when it ended where it should. */
        juce::String run()
        {
            if (! packageWritten)
                return "package not written";

            orvane->plugIn();
            updater->start();

            if (! log.waitFor ("Idle, device detected", 15000))
                return "no device detected";

            if (fault == nullptr)
            {
                orvane->restart (Boot::bootloader);   // the user's hands

                // The user's restart has its time; the device's own after a firmware is short.
                auto timing = orvane->getTiming();
                timing.restartMs = firmwareRestartMs;
                orvane->setTiming (timing);

                if (! log.waitFor ("Download complete", 60000))
                    return "ended in \"" + log.names().joinIntoString (" | ") + "\"";

                test_support::pumpFor (100);

                if (log.names() != successRoad)
                    return "went \"" + log.names().joinIntoString (" | ") + "\"";

                return {};
            }

            if (! reachStage())
                return juce::String ("did not reach the fault's stage: ") + log.names().joinIntoString (" | ");

            const auto atFault = log.entries.size();
            strike();

            // The end state is entered and then held.
            if (! log.waitFor (fault->endState, 60000, atFault))
                return "went \"" + log.names (atFault).joinIntoString (" | ") + "\", not to " + fault->endState;

            test_support::pumpFor (1000);

            if (log.entries.back().state != fault->endState)
                return "left " + juce::String (fault->endState) + ": " + log.names (atFault).joinIntoString (" | ");

            return {};
        }

        /** Counts the streams the devices took: byte-exact members for a completed update,
            runs of a verified member after a fault, and none on another device. */
        void countStreams (Tally& tally, bool completed) const
        {
            const auto streams = firmwareStreams (*orvane);

            if (fault == nullptr && completed)
            {
                tally.streams += (int) members.size();

                for (size_t i = 0; i < members.size() && i < streams.size(); ++i)
                    tally.exactStreams += isExact (streams[i], members[i], tail) ? 1 : 0;

                // A stream more than the members is one that is no member.
                tally.exactStreams -= (int) std::max (streams.size(), members.size()) - (int) members.size();
            }
            else if (fault != nullptr)
            {
                for (auto& s : streams)
                {
                    ++tally.faultedStreams;
                    bool run = false;

                    for (auto& m : members)
                        run |= std::search (m.bytes.begin(), m.bytes.end() - tail, s.bytes.begin(), s.bytes.end()) != m.bytes.end() - tail;

                    tally.verifiedRuns += run ? 1 : 0;
                }
            }

            for (auto* d : { other.get(), second.get() })
                if (d != nullptr)
                    tally.strayStreams += (int) firmwareStreams (*d).size();
        }

    private:
        std::unique_ptr<EmulatedDevice> makeOrvane (const juce::String& portName) const
        {
            auto device = std::make_unique<EmulatedDevice> (ports, EmulatedDevice::Model::orvane44, portName);

            EmulatedDevice::Timing timing;
            timing.restartMs = userRestartMs;
            timing.eraseMs = 300;
            // Each stream ends at its known length: a pause ends one only when the machine stalls
            // the sender this long.
            timing.streamPauseMs = 3000;
            device->setTiming (timing);
            device->setVersion (EmulatedDevice::Version::release (1, 0, 9));
            device->setVersionAfterUpdate (EmulatedDevice::Version::parse (version));

            const StreamKind kinds[] { StreamKind::dsp, StreamKind::panelErase, StreamKind::panelFirmware };

            for (size_t i = 0; i < 3; ++i)
                device->setExpectedStreamLength (kinds[i], members[i].bytes.size() - (size_t) tail);

            return device;
        }

        bool waitForProgress (const juce::String& state)
        {
            if (! log.waitFor (state, 30000))
                return false;

            return test_support::pumpUntil ([&] { return log.entries.back().state == state && log.progress >= 0.05; }, 30000);
        }

        bool reachStage()
        {
            switch (fault->stage)
            {
                case Stage::deviceDetected:
                    return true;

                case Stage::erase:
                    orvane->unplug();   // the user switches it off, to start it into its bootloader
                    return log.waitFor ("Waiting for erase", 10000);

                case Stage::dspDownload:
                case Stage::panelDownload:
                    orvane->restart (Boot::bootloader);
                    return waitForProgress (fault->stage == Stage::dspDownload ? "DSP download" : "Panel download");
            }

            return false;
        }

        void strike()
        {
            const auto kind = fault->fault;

            if (kind == Fault::garbage)
            {
                orvane->setReplyFault (EmulatedDevice::ReplyFault::garbage);
            }
            else if (kind == Fault::secondOrvane)
            {
                second = makeOrvane ("Orvane 44 CV #2 MIDI 1");
                second->plugIn();
            }
            else if (kind == Fault::ownRestart)
            {
                // Switched off by the user, it comes back by itself into its application.
                if (fault->stage == Stage::erase)
                    orvane->plugIn();
                else
                    orvane->restart();
            }
            else
            {
                orvane->unplug();

                if (kind == Fault::otherMaker)
                {
                    // A person takes longer to swap the cables than the updater to look.
                    test_support::pumpFor (200);
                    other = std::make_unique<EmulatedDevice> (ports, EmulatedDevice::Model::otherMaker, orvane->getPortName());
                    other->plugIn();
                }
            }
        }

        std::shared_ptr<VirtualMidiPorts> ports;
        const FaultCase* fault;
        std::vector<Member> members;
        bool packageWritten = false;
        StateLog log;
        std::unique_ptr<EmulatedDevice> orvane, other, second;
        FirmwareUpdater::SystemCollaborators collaborators;   // the benches keep real time; before the updater
        std::unique_ptr<FirmwareUpdater> updater;
    };

    void printResources (int after)
    {
        test_support::pumpFor (300);   // the threads of the last update have returned; the system retires them
        const auto r = sampleResources();
        std::printf ("after update %3d: VmRSS %6ld kB, open descriptors %3d, threads %3d\n", after, r.rssKb, r.descriptors, r.threads);
        std::fflush (stdout);
    }
}

int main (int argc, char** argv)
{
    const auto updates = argc > 1 ? std::max (1, std::atoi (argv[1])) : 200;
    const auto memberBytes = (size_t) (argc > 2 ? std::atol (argv[2]) : 1000);

    juce::ScopedJuceInitialiser_GUI juce;

    const auto root = juce::File::createTempFile ("bench-soak");
    const auto definitions = root.getChildFile ("StateMachines.xml");

    if (! root.createDirectory() || ! definitions.replaceWithText (soakDefinitions()))
    {
        std::fprintf (stderr, "bench_soak: cannot write %s\n", definitions.getFullPathName().toRawUTF8());
        return 1;
    }

    auto ports = std::make_shared<VirtualMidiPorts>();
    MidiPorts::install (ports);

    Tally tally;
    const auto start = now();
    const auto middle = std::max (1, updates / 2);

    std::printf ("%d updates, members %zu / 1016 / %zu bytes, every tenth with a fault\n", updates, memberBytes, memberBytes);
    printResources (0);

    for (int n = 1; n <= updates; ++n)
    {
        const auto* fault = n % 10 == 0 ? &faultCases[(size_t) (n / 10 - 1) % std::size (faultCases)] : nullptr;
        const auto folder = root.getChildFile ("update-" + juce::String (n));
        juce::String problem;

        {
            Update update (ports, definitions, folder, memberBytes, fault);
            problem = update.run();

            if (problem.isEmpty())
                ++(fault == nullptr ? tally.completed : tally.expectedErrors);
            else
                ++tally.other;

            update.countStreams (tally, problem.isEmpty());
        }

        folder.deleteRecursively();

        if (problem.isNotEmpty())
            std::printf ("update %d (%s): %s\n", n, fault != nullptr ? fault->name : "no fault", problem.toRawUTF8());

        if (n == 1 || n == middle || n == updates)
            printResources (n);
        else if (n % 10 == 0)
            std::fprintf (stderr, "%d updates, %.0f s\n", n, (now() - start) / 1000.0);
    }

    const auto faulted = updates / 10;
    std::printf ("\nupdates: %d in %.0f s (%.1f s each)\n", updates, (now() - start) / 1000.0, (now() - start) / 1000.0 / updates);
    std::printf ("completed: %d of %d without a fault\n", tally.completed, updates - faulted);
    std::printf ("ended in the expected state for their fault: %d of %d\n", tally.expectedErrors, faulted);
    std::printf ("anything else: %d   (goal 0)\n", tally.other);
    std::printf ("streams of completed updates byte-exact: %d of %d; streams of faulted updates that are runs of a verified member: %d of %d;"
                 " firmware streams on another device: %d\n",
                 tally.exactStreams, tally.streams, tally.verifiedRuns, tally.faultedStreams, tally.strayStreams);

    MidiPorts::install (nullptr);
    root.deleteRecursively();
    return tally.other == 0 && tally.exactStreams == tally.streams && tally.verifiedRuns == tally.faultedStreams ? 0 : 1;
}
