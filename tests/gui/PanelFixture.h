#pragma once

// A panel with the real engine behind it, started with two synthetic packages
// (1.3.1 and 1.3.2) on the test desktop.
#include "GuiTestSupport.h"
#include "app/MainComponent.h"
#include <gtest/gtest.h>

namespace gui_test
{
    /** The panel, recording the engine's state reports as well. */
    struct RecordingPanel : public MainComponent
    {
        RecordingPanel() : MainComponent ("Orvane 44 CV") {}

        void stateChanged (juce::String previous, juce::String next) override
        {
            reports.add (previous + " -> " + next);
            MainComponent::stateChanged (previous, next);
        }

        juce::StringArray reports;
    };

    class PanelTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            packages.add (gui_test::writePackage (gui_test::desktop(), "1.3.1"));
            packages.add (gui_test::writePackage (gui_test::desktop(), "1.3.2"));

            gui_test::ModalDriver alerts ([] (juce::Component& modal) { modal.exitModalState (0); });
            panel = std::make_unique<RecordingPanel>();
            alertTitles = alerts.getTitles();
        }

        void TearDown() override
        {
            panel.reset();

            for (auto& f : packages)
                f.deleteFile();
        }

        juce::Component& child (int tableRow) const      { return *panel->getChildComponent (tableRow - 1); }
        juce::Label& label (int tableRow) const          { return dynamic_cast<juce::Label&> (child (tableRow)); }
        juce::ComboBox& comboBox (int tableRow) const    { return dynamic_cast<juce::ComboBox&> (child (tableRow)); }
        juce::TextButton& installButton() const          { return dynamic_cast<juce::TextButton&> (child (10)); }

        /** What the user sees of each widget, in table order. */
        struct Look
        {
            juce::String text;
            bool visible, enabled;
            bool operator== (const Look& o) const { return text == o.text && visible == o.visible && enabled == o.enabled; }
        };

        std::vector<Look> look() const
        {
            std::vector<Look> result;

            for (auto* c : panel->getChildren())
            {
                juce::String text;
                if (auto* l = dynamic_cast<juce::Label*> (c))         text = l->getText();
                if (auto* b = dynamic_cast<juce::TextButton*> (c))    text = b->getButtonText();
                if (auto* x = dynamic_cast<juce::ComboBox*> (c))      text = x->getText();
                result.push_back ({ text, c->isVisible(), c->isEnabled() });
            }

            return result;
        }

        juce::Array<juce::File> packages;
        juce::StringArray alertTitles;
        std::unique_ptr<RecordingPanel> panel;
    };
}

