#pragma once

#include "EmulatedSequencer.h"

/**
    The device node /dev/snd/seq of an EmulatedSequencer, put into a umockdev test bed.

    Every process that runs with umockdev's preload library and this test bed's
    UMOCKDEV_DIR (this process itself, and children that inherit the environment) reaches
    the emulated sequencer when alsa-lib opens /dev/snd/seq: each open() is a client, and
    its ioctl, read and write calls arrive here on umockdev's own thread.

    umockdev does not see poll(): the node is a pseudo-terminal shared by all opens, so
    readiness is shown by keeping one byte in it while some client has events to read.
    Every open is served as non-blocking (a read with nothing to read gives EAGAIN, a
    refused write EAGAIN), which is how alsa-lib is opened by every user in this project.

    One per process: umockdev has one test bed directory per environment.
*/
class SequencerDeviceNode
{
public:
    explicit SequencerDeviceNode (EmulatedSequencer& sequencer);
    ~SequencerDeviceNode();

    /** False, with a reason in getError(), when the node could not be put in place. */
    bool isReady() const noexcept               { return ready; }
    juce::String getError() const               { return error; }

    /** The test bed's folder, to hand to child processes as UMOCKDEV_DIR. */
    juce::String getRootDir() const;

    /** How many opens of the node are open now. */
    int getNumOpenHandles() const;

    /** Whether umockdev's preload library is in this process, so that its own opens reach the node. */
    static bool isPreloaded();

    /** Runs the process again with umockdev's preload library when it isn't in place.
        Call first thing in main(); returns only when nothing needed to be done or it failed. */
    static void reexecPreloaded (int argc, char** argv);

private:
    struct Glue;
    std::unique_ptr<Glue> glue;
    bool ready = false;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerDeviceNode)
};
