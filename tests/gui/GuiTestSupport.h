#pragma once

// Helpers shared by the window tests: synthetic firmware packages and a driver for the
// modal loops (alerts and dialogs) that the panel runs. Every window test sees the
// program's look (UpdaterLookAndFeel) as JUCE's default, as the application sets it.
#include "support/MessagePump.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <vector>

namespace gui_test
{
    /** The test process's desktop folder (inside its temporary HOME). */
    juce::File desktop();

    /** Writes a valid synthetic package orvane44-<version>.mfw into the folder: a manifest and
        the three firmware members that the Orvane 44 CV machine sends, each a short made-up
        SysEx stream (or the bytes given for a member's kind, "fw2", "fw3" or "fw4"). */
    juce::File writePackage (const juce::File& folder, const juce::String& version,
                             std::function<juce::MemoryBlock (const juce::String& kind)> memberBytes = {});

    /** Pumps the message loop until every message posted before the call has been delivered
        (the queue is first in, first out); false if that takes longer than the time given. */
    bool deliverPostedMessages (int timeoutMs = 5000);

    /** While it lives, hands every component that becomes modal to the handler, once each,
        from inside the modal loop that runs it. */
    class ModalDriver : private juce::Timer
    {
    public:
        using Handler = std::function<void (juce::Component& modal)>;

        explicit ModalDriver (Handler handler);
        ~ModalDriver() override;

        int getNumHandled() const noexcept     { return numHandled; }
        juce::StringArray getTitles() const    { return titles; }

    private:
        void timerCallback() override;

        Handler handler;
        std::vector<juce::Component::SafePointer<juce::Component>> seen;
        juce::StringArray titles;
        int numHandled = 0;
    };

    /** A child of the component (at any depth) of this class and name, or null. */
    template <typename ComponentClass>
    ComponentClass* findChild (juce::Component& parent, const juce::String& name = {})
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* c = dynamic_cast<ComponentClass*> (child))
                if (name.isEmpty() || c->getName() == name)
                    return c;

            if (auto* inner = findChild<ComponentClass> (*child, name))
                return inner;
        }

        return nullptr;
    }

    /** The texts of every label of the component, at any depth, in child order. */
    juce::StringArray labelTexts (juce::Component& parent);

    /** A button of the component (at any depth) showing this text, or null. */
    juce::Button* findButtonWithText (juce::Component& parent, const juce::String& text);

    /** What assistive technology reads of one element: "role | title | value". */
    using AccessibleRow = juce::String;

    /** Every element of the component's accessibility tree below it (its own handler's
        children, at any depth), one row each; an element without a value ends with "| ". */
    juce::StringArray accessibleRows (juce::Component& component);

    /** Hands a key to the window that has the keyboard focus, through its peer, as JUCE does
        with a key from the windowing system: to the focused component first, then up through
        its parents and their key listeners. False when nothing took it (or nothing has the focus). */
    bool pressKey (const juce::KeyPress& key);
}
