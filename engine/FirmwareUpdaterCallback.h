#pragma once

#include <juce_core/juce_core.h>

/** How the engine reports to the window. Always called on the message thread. */
class FirmwareUpdaterCallback
{
public:
    virtual ~FirmwareUpdaterCallback() = default;

    virtual void stateChanged (juce::String previousState, juce::String newState) = 0;
    virtual void updateTextField (juce::String name, juce::String text, bool visible) = 0;
    virtual void updateButton (juce::String name, juce::String text, bool enabled) = 0;
    /** flag is true when text is the word "true". No front end reads it: it stays so that
        every implementation keeps the one signature; see PrintInstruction::_flag. */
    virtual void print (juce::String text, bool flag) = 0;
    virtual void downloadingProgress (double progress) = 0;

    /** The instructions of the state last entered have all run, and the engine now waits in
        the state. A front end that must know when a state's texts are complete (the terminal
        program, which ends in some states) uses it; the window has no need of it. */
    virtual void instructionsDone (juce::String stateName) { juce::ignoreUnused (stateName); }
};
