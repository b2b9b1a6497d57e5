#pragma once

#include "Arguments.h"
#include "MessageLoop.h"
#include "ProgressLine.h"
#include "SimulatedSession.h"
#include "TerminalInput.h"
#include "engine/FirmwareUpdater.h"
#include "engine/StateRoles.h"
#include "engine/UpdateTranscript.h"
#include "firmware/FirmwarePackage.h"

/**
    kvu update: the window's panel as a terminal dialogue.

    It owns the updater and is its callback. The definitions' texts are printed as they
    change; the InstallCancel button becomes a prompt (Enter clicks an offered Install, c an
    offered Cancel, --yes clicks Install as soon as it is offered); a firmware send shows a
    progress line. The run ends in the states where an update has ended (StateRoles): the
    verdict ("Download complete": status 0 when the device reports the version sent), a
    cancelled send and the error states (status 1), once their instructions have all run.

    Ctrl-C clicks the Cancel that the machine offers at that moment (its own cancel road);
    with none offered, or at the second Ctrl-C, the engine is stopped (a send ends after the
    packet under way) and kvu quits with status 1.

    Everything here runs on the message thread.
*/
class TerminalUpdate : public FirmwareUpdaterCallback,
                       private juce::Timer
{
public:
    TerminalUpdate (MessageLoop& loop, const Arguments& args);
    ~TerminalUpdate() override;

    /** Builds the updater, selects the firmware and starts the machine; quits the loop
        with a status when that cannot be done. */
    void begin();

    void stateChanged (juce::String previousState, juce::String newState) override;
    void updateTextField (juce::String name, juce::String text, bool visible) override;
    void updateButton (juce::String name, juce::String text, bool enabled) override;
    void print (juce::String text, bool flag) override;
    void downloadingProgress (double progress) override;
    void instructionsDone (juce::String stateName) override;

    /** How long the simulated hands (--simulate --yes) wait before they restart the device
        into its bootloader. */
    static constexpr int simulatedHandsDelayMs = 1500;

private:
    /** The InstallCancel button as the window would show it. A click does something only
        in a state that gives the button a target: elsewhere it keeps its look and offers nothing. */
    struct Button
    {
        juce::String name, text;
        bool enabled = false, hasTarget = false;

        bool offersCancel() const    { return enabled && hasTarget && text.equalsIgnoreCase ("Cancel"); }
        bool offersInstall() const   { return enabled && hasTarget && ! text.equalsIgnoreCase ("Cancel"); }
    };

    bool choosePackage (juce::StringArray& packageFolders);
    void handle (TerminalInput::Event event);
    void click();
    void interrupt();
    void say (const juce::String& text);
    void sayParagraph (const juce::String& text);
    void makeGesture();
    void finishLater (int status, const juce::String& message = {});
    void finish (int status, const juce::String& message);
    const FirmwareUpdater::StatesMachine::State* findState (const juce::String& stateName) const;
    juce::int64 firmwareBytesOf (const juce::String& stateName) const;
    bool hasButtonTarget (const juce::String& stateName, const juce::String& buttonName) const;
    StateRoles rolesOf (const juce::String& stateName) const;
    void timerCallback() override;

    MessageLoop& loop;
    const Arguments& arguments;
    const bool yes;

    std::unique_ptr<SimulatedSession> simulation;
    const TranscriptStore transcripts { TranscriptStore::getDefaultFolder() };
    UpdateRecorder recorder { transcripts };   // before the updater, which hands it every state
    FirmwareUpdater::SystemCollaborators collaborators;   // before the updater, which works with them
    std::unique_ptr<FirmwareUpdater> updater;
    std::unique_ptr<TerminalInput> input;
    ProgressLine progress;

    juce::String chosenVersion;                          // the version to send; empty for the newest
    std::shared_ptr<const VerifiedPackage> package;      // the package the updater sends from, once selected
    juce::String state;
    juce::int64 stateFirmwareBytes = 0;
    Button button;
    std::map<juce::String, juce::String> shownTexts;
    bool cancelRequested = false, handsDone = false, finished = false, inputClosed = false, afterBlankLine = false;

    JUCE_DECLARE_NON_COPYABLE (TerminalUpdate)
};
