#include "MainWindow.h"

MainWindow::MainWindow (juce::String name, juce::String deviceName)
    : juce::DocumentWindow (name,
                            juce::Colours::lightgrey,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
{
    auto* panel = new MainComponent (deviceName);
    setUsingNativeTitleBar (true);
    setContentOwned (panel, true);
    setResizable (false, false);

    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

MainWindow::~MainWindow()
{
    clearContentComponent();
}

void MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
