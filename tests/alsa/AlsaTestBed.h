#pragma once

#include "SequencerDevice.h"
#include "SequencerDeviceNode.h"
#include "support/UpdaterReports.h"
#include <utility>

/**
    The emulated ALSA sequencer of this test process: the sequencer with Midi Through and
    its device node in a umockdev test bed, kept across the tests (alsa-lib and JUCE keep
    state across tests, as they would across a session). Each test places and removes its
    own devices.

    The process's main makes it in a Scope around all the tests and takes it down before it
    returns: umockdev serves the node on a thread of its own, which must have ended before the
    bed's memory goes, and a static destroyed at exit would race it.
*/
class AlsaTestBed
{
public:
    /** The client ids at which the tests plug in the Orvane 44 CV and another maker's device. */
    static constexpr int orvaneClient = 24, otherClient = 20;

    /** The test bed of this process, while its Scope lives. Any thread. */
    static AlsaTestBed& get()
    {
        jassert (instance != nullptr);   // only while main's Scope lives
        return *instance;
    }

    /** Makes the test bed and, when it goes, takes it down. One, in main, around the tests. */
    class Scope
    {
    public:
        Scope()
        {
            jassert (instance == nullptr);
            bed.reset (new AlsaTestBed());
            instance = bed.get();
        }

        ~Scope()
        {
            instance = nullptr;
            bed.reset();
        }

    private:
        std::unique_ptr<AlsaTestBed> bed;

        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

    /** A device of this model on the sequencer as client id, plugged in and announced. */
    std::unique_ptr<SequencerDevice> plugIn (EmulatedDevice::Model model, int clientId,
                                             EmulatedDevice::Boot boot = EmulatedDevice::Boot::normal)
    {
        auto device = std::make_unique<SequencerDevice> (sequencer, model, clientId);
        device->getDevice().plugIn (boot);
        device->waitUntilInSequencer (true, 5000);
        return device;
    }

    /** The number of descriptors this process has open. */
    static int countOpenDescriptors()
    {
        return juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                   | juce::File::ignoreHiddenFiles, "*");
    }

    /** The number of threads this process runs. */
    static int countThreads()
    {
        return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories, "*");
    }

    /** The number of descriptors once two readings 200 ms apart agree (at most 5 s): the test
        bed's server end of a handle is closed by its own thread a moment after the handle has
        left the node's count, so a single reading may still see it.
    */
    static int countSettledDescriptors()    { return settled (countOpenDescriptors); }

    /** The number of threads, settled in the same way: a joined thread leaves the list a
        moment after the join returns. */
    static int countSettledThreads()        { return settled (countThreads); }

    static int settled (int (*reading)())
    {
        auto count = reading();

        for (int i = 0; i < 25; ++i)
        {
            test_support::pumpFor (200);
            const auto next = std::exchange (count, reading());

            if (next == count)
                break;
        }

        return count;
    }

    EmulatedSequencer sequencer;
    SequencerDeviceNode node { sequencer };

private:
    AlsaTestBed()   { sequencer.addMidiThrough(); }

    static inline AlsaTestBed* instance = nullptr;
};

/** The lines the product hands to its log, kept for the tests (the log itself drops them). */
namespace LogLines
{
    juce::StringArray get();
    void clear();
    bool waitFor (const juce::String& part, int timeoutMs);
}
