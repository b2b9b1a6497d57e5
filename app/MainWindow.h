#pragma once

#include "MainComponent.h"

/** The one document window: the panel as its content and, outside macOS, the menu bar. */
class MainWindow : public juce::DocumentWindow
{
public:
    MainWindow (juce::String name, juce::String deviceName);
    ~MainWindow() override;

    void closeButtonPressed() override;

    static constexpr int menuBarHeight = 24;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
