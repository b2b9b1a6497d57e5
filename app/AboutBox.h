#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The content of the about box: the program's title, its version and a notice line. */
class AboutBox : public juce::Component
{
public:
    AboutBox();
    ~AboutBox() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Replaces the version text, without a change notification. */
    void setVersion (const juce::String& version);

    /** The running application's version, or the build's own when no application object exists. */
    static juce::String getApplicationVersion();

    static constexpr int width = 320, height = 152;

private:
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::Label> noticeLabel;
    std::unique_ptr<juce::Label> versionLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutBox)
};
