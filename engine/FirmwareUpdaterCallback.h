#pragma once

#include <juce_core/juce_core.h>

/**
    How the engine reports to the window (or the terminal program).

    Every call is made on the message thread while the engine thread waits for it to
    return (in a process without a message manager, on the engine thread itself). A report
    that the engine is still waiting for when it is asked to stop is abandoned, never made
    later. The updater's _callback is the one implementation that receives them.
*/
class FirmwareUpdaterCallback
{
public:
    virtual ~FirmwareUpdaterCallback() = default;

    /** The engine has entered a state, before any of the state's instructions has run.

        @param previousState  the state it left, or "none" for the first state after a
                              start or a restart
        @param newState       the state it entered
    */
    virtual void stateChanged (juce::String previousState, juce::String newState) = 0;

    /** A TextField instruction has run.

        @param name     the field's name attribute
        @param text     its text, with every "?(version)" replaced by the version the device
                        last reported
        @param visible  false only when the instruction says visible="false"
    */
    virtual void updateTextField (juce::String name, juce::String text, bool visible) = 0;

    /** A Button instruction has run.

        @param name     the button's name attribute
        @param text     its label
        @param enabled  true when its state attribute is "enabled"
    */
    virtual void updateButton (juce::String name, juce::String text, bool enabled) = 0;

    /** A Print instruction has run.

        @param text  the instruction's text
        @param flag  true when that text is the word "true". No front end reads it: the
                     parameter stays so that every implementation (window, terminal program,
                     tests) keeps the one signature; see PrintInstruction::_flag.
    */
    virtual void print (juce::String text, bool flag) = 0;

    /** The progress of the state: 0 when a state is entered, then during a firmware send
        the part of the member sent so far.

        @param progress  from 0 to 1
    */
    virtual void downloadingProgress (double progress) = 0;

    /** The instructions of the state last entered have all run, and the engine now waits in
        the state. A front end that must know when a state's texts are complete (the terminal
        program, which ends in some states) uses it; the window has no need of it.

        @param stateName  the state whose instructions have run
    */
    virtual void instructionsDone (juce::String stateName) { juce::ignoreUnused (stateName); }
};
