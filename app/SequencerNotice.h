#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX
/** Why this user cannot open the ALSA sequencer, the one way to MIDI devices on Linux, and
    what to do about it; empty when it opens. */
juce::String describeSequencerProblem (const juce::File& sequencer = juce::File ("/dev/snd/seq"));

/** When the sequencer cannot be opened, no device can ever appear and the window would wait
    for one in silence: this says why, once, in an alert over the window and in the log.
    Does nothing when the application is already quitting. */
void showSequencerNoticeIfUnavailable();
#endif
