/*
 * Readies the test process for JUCE windows and lets tests act on those windows from within. Two
 * static initialisers run before main: one makes the process count as an application, the other
 * registers the look that is the default for the whole run. A ModalDriver polls from a timer,
 * which keeps firing inside a modal loop, so it must be created before the call that opens the
 * dialog and blocks. Its handler then uses the recursive searches to find labels and buttons,
 * while other helpers wait for posted messages, send keys or list the accessibility tree.
 */
#include "GuiTestSupport.h"
#include "support/TestPackages.h"
#include "app/UpdaterLookAndFeel.h"
#include <gtest/gtest.h>

// JUCE installs its X error handlers only in a standalone application. Without them Xlib's
// default handler ends the process on harmless errors, such as asking a bare Xvfb for a
// window manager's property. Naming a (never used) application factory makes the test
// process count as one; this is constant data, set before JUCE's display is opened.
static const bool countsAsApplication = []
{
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    return true;
}();

namespace
{
    /** The program's look as the application sets it: JUCE's default while the tests run
        (inside JUCE's lifetime), no longer the default before it goes. */
    class ProgramLook : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            look = std::make_unique<UpdaterLookAndFeel>();
            // JUCE keeps only the pointer and does not own the look, so the member has to hold it
            // for as long as it is the default.
            juce::LookAndFeel::setDefaultLookAndFeel (look.get());
        }

        void TearDown() override
        {
            // Cleared before the look is deleted; the other way round JUCE would be left with a
            // pointer to a dead object.
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            look.reset();
        }

    private:
        std::unique_ptr<UpdaterLookAndFeel> look;
    };

    // GoogleTest takes ownership of the environment and deletes it. The variable is there only so
    // that the registration runs during static initialisation, before the tests start.
    [[maybe_unused]] auto* const programLook = ::testing::AddGlobalTestEnvironment (new ProgramLook());
}

namespace gui_test
{
    juce::File desktop()
    {
        return juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    }

    // An empty memberBytes selects the made-up bytes. These depend only on kind and version, so
    // the same call gives the same package in every run. For version 1.3.1 the first member is
    // named orvane44-fw2-1.3.1.syx.
    juce::File writePackage (const juce::File& folder, const juce::String& version,
                             std::function<juce::MemoryBlock (const juce::String&)> memberBytes)
    {
        std::vector<PackageWriter::Member> members;

        for (auto kind : { "fw2", "fw3", "fw4" })
        {
            // Two SysEx messages, longer than any command, different for every member and version.
            auto bytes = memberBytes ? memberBytes (kind) : makeSysexBlock (802, 401, (kind + version).hashCode());
            members.push_back ({ "orvane44-" + juce::String (kind) + "-" + version + ".syx", std::move (bytes) });
        }

        return TestPackages::writePackage (folder, "orvane44", version, members);
    }

    bool deliverPostedMessages (int timeoutMs)
    {
        // Shared with the posted message, because after a timeout this function returns while the
        // message may still be queued; a reference to a local would then dangle.
        auto delivered = std::make_shared<bool> (false);
        // Joins the end of the queue, so its arrival shows that everything posted earlier has been
        // delivered. Messages posted while pumping may still be waiting.
        juce::MessageManager::callAsync ([delivered] { *delivered = true; });
        return test_support::pumpUntil ([delivered] { return *delivered; }, timeoutMs);
    }

    ModalDriver::ModalDriver (Handler h) : handler (std::move (h))
    {
        startTimer (20);
    }

    ModalDriver::~ModalDriver()
    {
        // Stopped first, so that no callback can use the handler or the lists once they are being
        // destroyed.
        stopTimer();
    }

    void ModalDriver::timerCallback()
    {
        auto* modal = juce::Component::getCurrentlyModalComponent();

        // A component that is modal but not yet on screen is not marked as seen, so a later tick
        // tries it again.
        if (modal == nullptr || ! modal->isShowing())
            return;

        // The entries are safe pointers that turn null when their component is deleted. A new
        // dialog that happens to get the same address is therefore still handed over.
        for (auto& p : seen)
            if (p.getComponent() == modal)
                return;

        // Recorded before the handler runs, because the component often stays modal for a while.
        // With an ending delayed by 50 ms, the ticks 20 and 40 ms later would otherwise call the
        // handler again.
        seen.emplace_back (modal);
        titles.add (modal->getName());
        ++numHandled;
        handler (*modal);
    }

    juce::StringArray labelTexts (juce::Component& parent)
    {
        juce::StringArray texts;

        for (auto* child : parent.getChildren())
        {
            if (auto* l = dynamic_cast<juce::Label*> (child))
                texts.add (l->getText());

            // Each child's own text comes before the texts found inside it, which keeps the result
            // in child order.
            texts.addArray (labelTexts (*child));
        }

        return texts;
    }

    // Searches depth first and gives the first exact match, going through everything inside one
    // child before the next. Toggles are found as well, since they are buttons too.
    juce::Button* findButtonWithText (juce::Component& parent, const juce::String& text)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* b = dynamic_cast<juce::Button*> (child))
                if (b->getButtonText() == text)
                    return b;

            if (auto* inner = findButtonWithText (*child, text))
                return inner;
        }

        return nullptr;
    }

    namespace
    {
        juce::String roleName (juce::AccessibilityRole role)
        {
            using R = juce::AccessibilityRole;

            switch (role)
            {
                case R::button:         return "button";
                case R::toggleButton:   return "toggleButton";
                case R::radioButton:    return "radioButton";
                case R::comboBox:       return "comboBox";
                case R::image:          return "image";
                case R::slider:         return "slider";
                case R::label:          return "label";
                case R::staticText:     return "staticText";
                case R::editableText:   return "editableText";
                case R::menuItem:       return "menuItem";
                case R::menuBar:        return "menuBar";
                case R::popupMenu:      return "popupMenu";
                case R::table:          return "table";
                case R::tableHeader:    return "tableHeader";
                case R::column:         return "column";
                case R::row:            return "row";
                case R::cell:           return "cell";
                case R::hyperlink:      return "hyperlink";
                case R::list:           return "list";
                case R::listItem:       return "listItem";
                case R::tree:           return "tree";
                case R::treeItem:       return "treeItem";
                case R::progressBar:    return "progressBar";
                case R::group:          return "group";
                case R::dialogWindow:   return "dialogWindow";
                case R::window:         return "window";
                case R::scrollBar:      return "scrollBar";
                case R::tooltip:        return "tooltip";
                case R::splashScreen:   return "splashScreen";
                case R::ignored:        return "ignored";
                case R::unspecified:    return "unspecified";
            }

            // Reached by a role that has no case above.
            return "other";
        }

        void addRows (const juce::AccessibilityHandler& handler, juce::StringArray& rows)
        {
            for (auto* child : handler.getChildren())
            {
                // Null for an element without a value, which leaves the last part empty: an OK
                // button reads "button | OK | ".
                const auto* value = child->getValueInterface();
                rows.add (roleName (child->getRole()) + " | " + child->getTitle() + " | "
                          + (value != nullptr ? value->getCurrentValueAsString() : juce::String()));
                // A parent's row is added before its children's, and the handler that was passed
                // in gets no row itself.
                addRows (*child, rows);
            }
        }
    }

    juce::StringArray accessibleRows (juce::Component& component)
    {
        juce::StringArray rows;

        // JUCE gives no handler for a component that is not accessible or not in a window on the
        // desktop; the result is then empty.
        if (auto* handler = component.getAccessibilityHandler())
            addRows (*handler, rows);

        return rows;
    }

    bool pressKey (const juce::KeyPress& key)
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        // The peer is the native window that holds the focused component. Without focus or without
        // a peer, the test below gives false and sends nothing.
        auto* peer = focused != nullptr ? focused->getPeer() : nullptr;
        return peer != nullptr && peer->handleKeyPress (key);
    }
}
