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

        /** The panel's widget with this component ID; of those without one, the widget of this
            name, or else the label showing this text. Throws when no widget or more than one answers. */
        juce::Component& widget (const juce::String& key) const
        {
            if (auto* c = panel->findChildWithID (key))
                return *c;

            juce::Array<juce::Component*> found;

            for (auto* c : panel->getChildren())
            {
                auto* l = dynamic_cast<juce::Label*> (c);

                if (c->getComponentID().isEmpty() && (c->getName() == key || (l != nullptr && l->getText() == key)))
                    found.add (c);
            }

            if (found.size() != 1)
                throw std::runtime_error ((juce::String (found.size()) + " widgets answer to \"" + key + "\"").toStdString());

            return *found.getFirst();
        }

        juce::Label& label (const juce::String& key) const          { return dynamic_cast<juce::Label&> (widget (key)); }
        juce::ComboBox& comboBox (const juce::String& key) const    { return dynamic_cast<juce::ComboBox&> (widget (key)); }
        juce::TextButton& installButton() const                     { return dynamic_cast<juce::TextButton&> (widget ("InstallCancel")); }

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

