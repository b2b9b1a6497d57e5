/*
 * Shows three centred labels on a plain panel of fixed size, one of them for the version, which
 * the caller passes in through setVersion. The constructor makes the labels before it calls
 * setSize, because the size change runs resized, which uses all three without a null check.
 */
#include "AboutBox.h"
#include "KvuVersion.h"
#include "Accessibility.h"
#include "UpdaterLookAndFeel.h"

namespace
{
    std::unique_ptr<juce::Label> makeLabel (const juce::String& text, float fontHeight)
    {
        auto label = std::make_unique<Accessibility::Label> ("AboutText", text);
        UpdaterLookAndFeel::styleLabel (*label, fontHeight, juce::Justification::centred);
        return label;
    }
}

AboutBox::AboutBox()
{
    titleLabel   = makeLabel (juce::translate ("Kavrin Firmware Updater"), 20.0f);
    noticeLabel  = makeLabel (juce::translate ("(c) Kavrin, GPLv3 or later"), 15.0f);   // must fit its 168 pixels
    versionLabel = makeLabel ("v1.0.0", 15.0f);   // replaced by the version (setVersion)
    // With this title a screen reader says what the text is, and the text itself becomes the
    // label's value.
    versionLabel->setTitle (juce::translate ("Version"));

    for (auto* label : { titleLabel.get(), noticeLabel.get(), versionLabel.get() })
        addAndMakeVisible (label);

    setSize (width, height);
}

AboutBox::~AboutBox() = default;

void AboutBox::paint (juce::Graphics& g)
{
    g.fillAll (UpdaterLookAndFeel::backgroundColour);
}

void AboutBox::resized()
{
    // Each label is centred by its numbers on half the width, 160: 56 + 208 / 2, 76 + 168 / 2 and
    // 132 + 56 / 2.
    titleLabel->setBounds (56, 24, 208, 24);
    noticeLabel->setBounds (76, 104, 168, 24);
    versionLabel->setBounds (132, 64, 56, 24);
}

void AboutBox::setVersion (const juce::String& version)
{
    versionLabel->setText (version, juce::dontSendNotification);
}

juce::String AboutBox::getApplicationVersion()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationVersion();

    return KVU_APPLICATION_VERSION;
}
