#pragma once

#include "emulator/Simulation.h"
#include <juce_gui_basics/juce_gui_basics.h>

/**
    The window "Simulated Orvane 44 CV" of --simulate: the instrument's front panel,
    drawn, for a person to operate while following the updater's instructions.

    Power switch, Filter Cutoff and Fine Tune knobs, the Pitch Wheel (held with the
    mouse; it springs back when released), the USB cable (a click plugs or unplugs it)
    and the device's display. While the wheel is held the P key switches the power, so
    that the bootloader gesture can be done with one mouse; C, T and W (the knobs to
    minimum, the wheel held up or let go) with P make it from the keyboard alone. The menu bar carries
    "Faults" (the emulator's misbehaviours) and "Versions" (installed and offered).

    Every control has a component ID (PowerSwitch, FilterCutoffKnob, FineTuneKnob,
    PitchWheel, UsbCable, Display) so that tests can find where it is drawn.

    Message thread only. The simulation must outlive the window.
*/
class SimulatedDeviceWindow : public juce::DocumentWindow
{
public:
    explicit SimulatedDeviceWindow (Simulation& simulation);
    ~SimulatedDeviceWindow() override;

    void closeButtonPressed() override;
    bool keyPressed (const juce::KeyPress& key) override;

    /** Called after the offered version has changed: the updater must collect the
        simulation's packages again. */
    std::function<void()> onOfferedVersionChanged;

    static constexpr const char* title = NEEDS_TRANS ("Simulated Orvane 44 CV");
    static constexpr int menuBarHeight = 24;

    class FrontPanel;

private:
    class Menu;

    std::unique_ptr<Menu> menu;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimulatedDeviceWindow)
};
