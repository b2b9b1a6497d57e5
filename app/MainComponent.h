#pragma once

#include "../engine/FirmwareUpdater.h"
#include <juce_gui_extra/juce_gui_extra.h>

/** The window's one panel: it owns the updater and shows what the engine reports. */
class MainComponent : public juce::Component,
                      public FirmwareUpdaterCallback
{
public:
    explicit MainComponent (juce::String deviceName);
    ~MainComponent() override;

    void stateChanged (juce::String previousState, juce::String newState) override;
    void updateTextField (juce::String name, juce::String text, bool visible) override;
    void updateButton (juce::String name, juce::String text, bool enabled) override;
    void print (juce::String text, bool flag) override;
    void downloadingProgress (double progress) override;

    FirmwareUpdater* getUpdater() const noexcept { return updater.get(); }

    /** The folders searched for firmware packages, in order. */
    static juce::StringArray getPackageFolders();

    /** The external definitions file that start-up uses when it exists. */
    static juce::File getDefinitionsFile();

private:
    void startUp (const juce::String& deviceName);

    std::unique_ptr<FirmwareUpdater> updater;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
