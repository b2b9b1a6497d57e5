#pragma once

#include "emulator/Simulation.h"
#include <juce_gui_basics/juce_gui_basics.h>

/**
    --record DIR beside --simulate: keeps a record of the simulated session in a folder,
    to replay a user's report or to check a session from outside the program.

    - streams/NN-kind.syx: every firmware stream the device took, byte for byte.
    - window.txt: one "id=text" line for each widget of the windows that has a component
      ID (labels and buttons; line ends shown as blanks; " (disabled)" after a disabled
      button), as the user reads them now.
    - device.txt: the device's display, one line each.
    - panel.txt: the device's controls as the user left them: "FilterCutoff=0.00",
      "FineTune=", "PitchWheel=" (-1 to 1), "Power=on|off", "Cable=in|out".
    - layout.txt: "id x y width height" of every widget with a component ID, relative
      to its window's top-left corner.

    Files are rewritten when their content changes (checked every 200 ms) and once more
    when the recorder goes. Message thread only.
*/
class SimulationRecorder : private juce::Timer
{
public:
    SimulationRecorder (const Simulation& simulation, const juce::File& folder);
    ~SimulationRecorder() override;

private:
    void timerCallback() override;
    void record();
    void write (const juce::String& name, const juce::String& content);

    const Simulation& simulation;
    const juce::File folder;
    std::map<juce::String, juce::String> written;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimulationRecorder)
};
