// Entry point of the tests through the emulated ALSA sequencer: the process runs itself
// again under umockdev's preload library when it was started without it, so that
// alsa-lib's opens of /dev/snd/seq reach the sequencer that the tests put in place.
// Then the usual test start: a fresh HOME and the main thread as the message thread,
// inside the test bed's scope, so that the bed and its threads end before main returns.
#include "AlsaTestBed.h"
#include <gtest/gtest.h>
#include <iostream>

int kvuTestMain (int argc, char** argv);

namespace
{
    /** Prints which of the sequencer's ioctls the tests' alsa-lib and JUCE calls used. */
    class IoctlReport : public ::testing::Environment
    {
    public:
        void TearDown() override
        {
            juce::StringArray counts;

            for (auto& c : AlsaTestBed::get().sequencer.getIoctlCounts())
                counts.add (c.first + " " + juce::String (c.second));

            std::cout << "sequencer ioctls served: " << counts.joinIntoString (", ") << std::endl;
        }
    };
}

int main (int argc, char** argv)
{
    SequencerDeviceNode::reexecPreloaded (argc, argv);
    ::testing::AddGlobalTestEnvironment (new IoctlReport());

    const AlsaTestBed::Scope bed;
    return kvuTestMain (argc, argv);
}
