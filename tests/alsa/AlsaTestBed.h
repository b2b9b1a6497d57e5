#pragma once

#include "SequencerDevice.h"
#include "SequencerDeviceNode.h"
#include "support/UpdaterReports.h"
#include <memory>
#include <mutex>
#include <utility>

/**
    The emulated ALSA sequencer of this test process: the sequencer with Midi Through and
    its device node in a umockdev test bed, kept across the tests (alsa-lib and JUCE keep
    state across tests, as they would across a session). Each test places and removes its
    own devices.

    The process's main holds it in a Scope around all the tests and takes it down before it
    returns: umockdev serves the node on a thread of its own, which must have ended before the
    bed's memory goes, and a static destroyed at exit would race it.
*/
class AlsaTestBed
{
public:
    /** The client ids at which the tests plug in the Orvane 44 CV and another maker's device. */
    static constexpr int orvaneClient = 24, otherClient = 20;

    /** The test bed of this process, made at the first call inside main's Scope (a run that
        only lists the tests starts no umockdev thread). Any thread. */
    static AlsaTestBed& get()
    {
        const std::lock_guard<std::mutex> sl (slotLock);
        jassert (slot != nullptr);   // only while main's Scope lives

        if (*slot == nullptr)
            slot->reset (new AlsaTestBed());

        return **slot;
    }

    /** Owns the test bed made while it lives, and takes it down when it goes. One, in main,
        around the tests. */
    class Scope
    {
    public:
        Scope()
        {
            const std::lock_guard<std::mutex> sl (slotLock);
            jassert (slot == nullptr);
            slot = &bed;
        }

        ~Scope()
        {
            std::unique_ptr<AlsaTestBed> ending;

            {
                const std::lock_guard<std::mutex> sl (slotLock);
                ending = std::move (bed);
                slot = nullptr;
            }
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

    static inline std::mutex slotLock;
    static inline std::unique_ptr<AlsaTestBed>* slot = nullptr;   // main's Scope's, while it lives
};

/** The lines the product hands to its log, kept for the tests (the log itself drops them). */
namespace LogLines
{
    juce::StringArray get();
    void clear();
    bool waitFor (const juce::String& part, int timeoutMs);
}
