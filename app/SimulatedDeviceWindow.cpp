/*
 * Shows a window with a drawn front panel and two menus that operate a simulation object, and
 * shows that object's state in return. Clicks, keys and menu items call the simulation's setters;
 * its changes come back through a listener that may run on any thread, which posts a message to
 * the message thread, where refresh reads the simulation and repaints the parts that differ. The
 * power switch and the USB cable hold only a copy of the state for drawing. The simulation is held
 * by reference, and the panel's destructor still calls it, so it must outlive the window.
 */
#include "SimulatedDeviceWindow.h"
#include "Accessibility.h"
#include "UpdaterLookAndFeel.h"
#include <atomic>
#include <memory>

namespace
{
    const juce::Colour panelColour (0xff2b2d30), printColour (0xffd8d8d0), accentColour (0xffe0a030);
    const juce::Colour lcdColour (0xff9fb88a), lcdTextColour (0xff1c2a14);

    // Draws without an ellipsis, so a caption wider than its control needs an area widened by the
    // caller, as paint does for PITCH and FILTER CUTOFF.
    void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
    {
        g.setColour (printColour);
        g.setFont (UpdaterLookAndFeel::getFont (12.0f));
        g.drawText (text, area, juce::Justification::centred, false);
    }

    /** A control drawn by its owner that reports clicks; to assistive technology a button
        titled by the instrument's print, valued by the state it shows. */
    class Clickable : public juce::Component
    {
    public:
        std::function<void()> onClick;

        // Acts on release and only with the pointer still inside, so a press can be taken back by
        // dragging off the control.
        void mouseUp (const juce::MouseEvent& e) override
        {
            if (onClick != nullptr && contains (e.getPosition()))
                onClick();
        }

        // Asked for each time assistive technology reads the value, so it must answer from the
        // state that is drawn.
        virtual juce::String getShownState() const = 0;

        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
        {
            // The press action calls onClick directly, with no mouse event, so whatever a click
            // does belongs in onClick.
            auto press = juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                 [this] { if (onClick != nullptr) onClick(); });
            return std::make_unique<Accessibility::TitledHandler> (*this, juce::AccessibilityRole::button, std::move (press),
                                                                   [this] { return getShownState(); });
        }
    };

    /** The power rocker: I at the top, O at the bottom, with its lamp. */
    class PowerSwitch : public Clickable
    {
    public:
        // The state as drawn. A click does not change it here: FrontPanel::refresh copies it from
        // the simulation and repaints.
        bool on = true;

        juce::String getShownState() const override    { return on ? juce::translate ("on") : juce::translate ("off"); }

        void paint (juce::Graphics& g) override
        {
            // The space is cut up from the top. In the panel's 56 by 88 bounds, 48 by 80 remain
            // after the margin; the lamp's strip takes 14 and the gap 6, which leaves a rocker 60
            // high, of which the pressed half is 30.
            auto r = getLocalBounds().toFloat().reduced (4.0f);
            auto lamp = r.removeFromTop (14.0f).withSizeKeepingCentre (10.0f, 10.0f);
            g.setColour (on ? juce::Colours::red : juce::Colour (0xff501010));
            g.fillEllipse (lamp);

            r.removeFromTop (6.0f);
            g.setColour (juce::Colours::black);
            g.fillRoundedRectangle (r, 4.0f);

            auto pressed = on ? r.withTrimmedBottom (r.getHeight() / 2) : r.withTrimmedTop (r.getHeight() / 2);
            g.setColour (juce::Colour (0xff505258));
            g.fillRoundedRectangle (pressed.reduced (3.0f), 3.0f);
            g.setColour (printColour);
            g.setFont (UpdaterLookAndFeel::getFont (14.0f));
            g.drawText (on ? "I" : "O", pressed.toNearestInt(), juce::Justification::centred, false);
        }
    };

    /** The USB socket; plugged, a cable leaves it towards the computer. */
    class UsbCable : public Clickable
    {
    public:
        // The state as drawn, copied from the simulation by FrontPanel::refresh.
        bool plugged = true;

        juce::String getShownState() const override    { return plugged ? juce::translate ("plugged in") : juce::translate ("unplugged"); }

        void paint (juce::Graphics& g) override
        {
            auto r = getLocalBounds().toFloat();
            auto socket = juce::Rectangle<float> (8.0f, r.getCentreY() - 10.0f, 26.0f, 20.0f);
            g.setColour (juce::Colours::black);
            g.fillRect (socket);
            g.setColour (juce::Colour (0xff808080));
            g.drawRect (socket, 1.5f);

            if (plugged)
            {
                g.setColour (juce::Colour (0xffa0a0a0));
                // The plug runs from x 18 to 48, so it overlaps the socket, which ends at 34, and
                // the cable goes on from 48 to the right edge.
                g.fillRoundedRectangle (socket.withX (18.0f).withWidth (30.0f).expanded (0.0f, 3.0f), 3.0f);
                g.setColour (juce::Colour (0xff808080));
                g.fillRect (juce::Rectangle<float> (48.0f, r.getCentreY() - 4.0f, r.getWidth() - 48.0f, 8.0f));
            }
            else
            {
                g.setColour (printColour);
                g.setFont (UpdaterLookAndFeel::getFont (11.0f));
                g.drawText (juce::translate ("click to plug in"), getLocalBounds().withTrimmedLeft (38), juce::Justification::centredLeft, false);
            }
        }
    };

    /** The pitch wheel: pushed up or down with the mouse, back at rest when let go. */
    class PitchWheel : public juce::Component
    {
    public:
        float value = 0.0f;    // -1 fully down, 1 fully up
        // Called after each set, even when the value stays the same.
        std::function<void()> onChange;

        void paint (juce::Graphics& g) override
        {
            auto r = getLocalBounds().toFloat();
            g.setColour (juce::Colours::black);
            g.fillRoundedRectangle (r, 5.0f);

            auto wheel = r.reduced (6.0f, 4.0f);
            g.setColour (juce::Colour (0xff3c3e42));
            g.fillRoundedRectangle (wheel, 4.0f);

            // Ridges move with the wheel; the white mark sits at its rest position when untouched.
            g.setColour (juce::Colour (0xff26282b));
            // Up is a positive value but a smaller y, hence the minus. In the panel the wheel is
            // 112 high and travel is 48, so a value of 1 moves the mark 48 pixels above the
            // centre.
            const float shift = -value * travel();
            // fmod keeps the sign of the shift, so an upward shift can place the first ridge above
            // the wheel: -45 gives -5, and with the wheel's top at 4 a y of -1, which the test in
            // the loop leaves out. The next one, at 7, is drawn.
            for (float y = std::fmod (shift, 8.0f) + wheel.getY(); y < wheel.getBottom(); y += 8.0f)
                if (y > wheel.getY())
                    g.fillRect (wheel.getX() + 2.0f, y, wheel.getWidth() - 4.0f, 2.0f);

            g.setColour (juce::Colours::white);
            g.fillRect (wheel.getX() + 2.0f, wheel.getCentreY() + shift - 2.0f, wheel.getWidth() - 4.0f, 4.0f);
        }

        // A press starts from rest, so it also lets go of a wheel that toggleHeldUp was holding
        // up.
        void mouseDown (const juce::MouseEvent&) override       { set (0.0f); }
        // The distance is negative when dragging up, so it is negated: 24 pixels up with a travel
        // of 48 give 0.5. Dragging further than the travel is cut off in set.
        void mouseDrag (const juce::MouseEvent& e) override     { set ((float) -e.getDistanceFromDragStartY() / travel()); }
        void mouseUp (const juce::MouseEvent&) override         { set (0.0f); }

        /** The W key: holds the wheel fully up, or lets it go back to rest. */
        void toggleHeldUp()                                     { set (value > 0.5f ? 0.0f : 1.0f); }

        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
        {
            return std::make_unique<Accessibility::TitledHandler> (*this, juce::AccessibilityRole::slider, juce::AccessibilityActions(), [this]
            {
                // The threshold of 0.5 is the one toggleHeldUp uses, so "held up" is said exactly
                // when that call would let the wheel go.
                return value > 0.5f ? juce::translate ("held up") : value < -0.5f ? juce::translate ("held down") : juce::translate ("at rest");
            });
        }

    private:
        // Half the height less a margin of 8, which keeps the mark inside the wheel at either end.
        // mouseDrag divides by it, so the component must be more than 16 pixels high.
        float travel() const    { return (float) getHeight() / 2.0f - 8.0f; }

        // The one place where the value changes: it keeps the value within -1 to 1, and repaints
        // before it tells the owner.
        void set (float v)
        {
            value = juce::jlimit (-1.0f, 1.0f, v);
            repaint();

            if (onChange != nullptr)
                onChange();
        }
    };

    /** The device's small display. */
    class Display : public juce::Component
    {
    public:
        // Filled by FrontPanel::refresh, which also repaints; assistive technology reads the same
        // lines joined by line breaks.
        juce::StringArray lines;

        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
        {
            return std::make_unique<Accessibility::TitledHandler> (*this, juce::AccessibilityRole::staticText, juce::AccessibilityActions(),
                                                                   [this] { return lines.joinIntoString ("\n"); });
        }

        void paint (juce::Graphics& g) override
        {
            g.setColour (juce::Colours::black);
            g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
            g.setColour (lcdColour);
            g.fillRect (getLocalBounds().reduced (5));
            g.setColour (lcdTextColour);
            g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::bold));

            // In the panel's 80 pixel high display the area is 64 high, so three lines of 20 fit
            // in full and a fourth would get only the 4 pixels left over.
            auto area = getLocalBounds().reduced (12, 8);
            for (auto& line : lines)
                g.drawText (line, area.removeFromTop (20), juce::Justification::centredLeft, true);
        }
    };

    // A rotary control from 0 to 1 that starts in the middle. The panel reads its value when it
    // hands the front panel's positions to the simulation.
    class Knob : public juce::Slider
    {
    public:
        Knob() : juce::Slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox)
        {
            setRange (0.0, 1.0);
            setValue (0.5, juce::dontSendNotification);
            // A drag of 150 pixels covers the whole range.
            setMouseDragSensitivity (150);
            // JUCE measures these angles clockwise from the top, so the knob turns from 225 to 495
            // degrees: a sweep of 270 with the gap at the bottom. The last argument makes it stop
            // at the ends.
            setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
            setColour (juce::Slider::rotarySliderFillColourId, accentColour);
            setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::black);
            setColour (juce::Slider::thumbColourId, printColour);
        }
    };
}

//==============================================================================
class SimulatedDeviceWindow::FrontPanel : public juce::Component,
                                          private juce::Timer
{
public:
    // Sets the controls up, connects them to the simulation, brings both sides to the same state,
    // and registers for changes last.
    explicit FrontPanel (Simulation& s) : simulation (s)
    {
        setSize (width, height);
        setWantsKeyboardFocus (true);

        // The knobs are the instrument's, drawn in JUCE's V4 style; the rest of the window
        // has the program's look.
        for (auto* knob : { &filterCutoff, &fineTune })
            knob->setLookAndFeel (&knobLook);

        const std::pair<juce::Component*, const char*> controls[] = {
            { &powerSwitch, "PowerSwitch" }, { &filterCutoff, "FilterCutoffKnob" }, { &fineTune, "FineTuneKnob" },
            { &pitchWheel, "PitchWheel" }, { &usbCable, "UsbCable" }, { &display, "Display" } };

        for (auto& [control, id] : controls)
        {
            control->setComponentID (id);
            // The controls refuse the focus so that it stays with the panel. A key press then
            // travels up to the window's keyPressed, which passes it to handleKey.
            control->setWantsKeyboardFocus (false);
            addAndMakeVisible (control);
        }

        // The instrument's own print names its controls, in every language (see paint).
        powerSwitch.setTitle ("Power");
        filterCutoff.setTitle ("Filter Cutoff");
        fineTune.setTitle ("Fine Tune");
        pitchWheel.setTitle ("Pitch Wheel");
        usbCable.setTitle ("USB");
        display.setTitle (juce::translate ("Display"));
        setTitle (juce::translate (title));

        // Fixed positions are enough because the window cannot be resized; paint derives the
        // captions' places from these bounds.
        powerSwitch.setBounds (468, 30, 56, 88);
        usbCable.setBounds (440, 178, 120, 40);
        pitchWheel.setBounds (36, 148, 40, 112);
        filterCutoff.setBounds (116, 150, 96, 96);
        fineTune.setBounds (236, 150, 96, 96);
        display.setBounds (20, 40, 320, 80);

        // The switch is not flipped here: the simulation is told first, and refresh then shows
        // what the simulation reports. The cable works the same way.
        powerSwitch.onClick = [this] { simulation.setPower (! simulation.isPowerOn()); refresh(); };
        usbCable.onClick = [this] { simulation.setCablePlugged (! simulation.isCablePlugged()); refresh(); };
        filterCutoff.onValueChange = [this] { takeFrontPanel(); };
        fineTune.onValueChange = [this] { takeFrontPanel(); };
        pitchWheel.onChange = [this] { takeFrontPanel(); };

        // Lets this panel's mouseDown also receive clicks made on its child components, however
        // deeply nested.
        addMouseListener (this, true);
        // Gives the simulation the controls' starting positions, both knobs at 0.5 and the wheel
        // at 0, which it would otherwise learn only at the first movement.
        takeFrontPanel();
        refresh();
        // Captures the shared notice and not the panel, so a call that arrives from another thread
        // while the panel is being destroyed still finds a live object.
        simulation.setChangeListener ([n = notice] { n->post(); });
    }

    ~FrontPanel() override
    {
        // Comes first, so that the simulation drops the listener before the members are taken
        // down.
        simulation.setChangeListener ({});

        // The knobs must let go of the look before it is deleted.
        for (auto* knob : { &filterCutoff, &fineTune })
            knob->setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (panelColour);
        g.setColour (printColour);
        g.setFont (UpdaterLookAndFeel::getFont (16.0f));
        // The instrument's own print, which the instructions name its controls by: never translated.
        g.drawText ("ORVANE 44 CV", 20, 10, 200, 22, juce::Justification::centredLeft, false);

        drawCaption (g, "POWER", powerSwitch.getBounds().withY (powerSwitch.getBottom() + 2).withHeight (16));
        // The area is cut to 44 pixels because the socket is drawn at the left end of a control
        // 120 wide; this centres the caption at 22, beside the socket's centre at 21.
        drawCaption (g, "USB", usbCable.getBounds().withY (usbCable.getBottom() + 2).withHeight (16).withWidth (44));
        drawCaption (g, "PITCH", pitchWheel.getBounds().withY (pitchWheel.getBottom() + 2).withHeight (16).expanded (10, 0));
        drawCaption (g, "FILTER CUTOFF", filterCutoff.getBounds().withY (filterCutoff.getBottom() + 2).withHeight (16).expanded (10, 0));
        drawCaption (g, "FINE TUNE", fineTune.getBounds().withY (fineTune.getBottom() + 2).withHeight (16));

        g.setColour (printColour.withAlpha (0.7f));
        g.setFont (UpdaterLookAndFeel::getFont (12.0f));
        // The first line starts at 318 - 40 = 278, just where the pitch wheel's caption ends (260
        // + 2 + 16).
        g.drawText (juce::translate ("Hold the Pitch Wheel with the mouse; the P key switches the power meanwhile."),
                    20, height - 40, width - 40, 16, juce::Justification::centredLeft, true);
        g.drawText (juce::translate ("Keys: C and T turn Filter Cutoff and Fine Tune to minimum, W holds the Pitch Wheel up or lets it go, P switches the power."),
                    20, height - 22, width - 40, 16, juce::Justification::centredLeft, true);
    }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::group);
    }

    /** The panel's keys: P the power switch (also while the mouse holds the wheel), C and T
        Filter Cutoff and Fine Tune to minimum, W the wheel held up or let go, so that the
        bootloader gesture can be made from the keyboard alone. */
    bool handleKey (const juce::KeyPress& key)
    {
        // Lower-casing makes the keys work with Shift or Caps Lock too. A key that types no
        // character falls through to false and stays unhandled.
        switch (juce::CharacterFunctions::toLowerCase (key.getTextCharacter()))
        {
            case 'p':   simulation.setPower (! simulation.isPowerOn()); refresh(); return true;
            // setValue notifies by default, so the knob's onValueChange passes the new position on
            // to the simulation.
            case 'c':   filterCutoff.setValue (filterCutoff.getMinimum()); return true;
            case 't':   fineTune.setValue (fineTune.getMinimum()); return true;
            case 'w':   pitchWheel.toggleHeldUp(); return true;
            default:    return false;
        }
    }

    /** A click on any control makes this window the one the keyboard talks to, so that the
        P key reaches it even if the focus was last in another window. */
    void mouseDown (const juce::MouseEvent&) override
    {
        if (auto* window = getTopLevelComponent())
            window->toFront (true);

        grabKeyboardFocus();
    }

    static constexpr int width = 580, height = 318;

private:
    void takeFrontPanel()
    {
        // Sends all three positions together, whichever of them moved: the knobs from 0 to 1, the
        // wheel from -1 to 1.
        simulation.setFrontPanel ({ (float) filterCutoff.getValue(), (float) fineTune.getValue(), pitchWheel.value });
    }

    /** Brings the simulation's change notices, from any thread, to the panel on the message
        thread: one message at a time however many changes come meanwhile. Shared with the
        listener, which may still be called once the panel has gone. */
    struct ChangeNotice : public std::enable_shared_from_this<ChangeNotice>
    {
        explicit ChangeNotice (FrontPanel& p) : panel (&p) {}

        /** Any thread. */
        void post()
        {
            // exchange returns the old value, so only the call that turns false into true posts a
            // message: a hundred changes before the next refresh cost one. The message holds the
            // notice by shared pointer, which keeps it alive until it has run.
            if (! posted.exchange (true))
                juce::MessageManager::callAsync ([self = shared_from_this()]
                {
                    // Null once the panel has been deleted, and the message then does nothing.
                    if (auto* p = self->panel.getComponent())
                        p->deviceChanged();
                });
        }

        const juce::Component::SafePointer<FrontPanel> panel;   // read on the message thread only
        std::atomic<bool> posted { false };   // until the panel next reads the simulation
    };

    /** Follows the simulation at most every refreshMs: while a stream arrives its byte count
        changes with every packet, and the display counts up at the pace it always had. */
    void deviceChanged()
    {
        // The refresh already due will read this change as well.
        if (isTimerRunning())
            return;

        // Unsigned subtraction stays right when the millisecond counter wraps round to zero.
        const auto sinceRefresh = juce::Time::getMillisecondCounter() - lastRefresh;

        // With 30 ms gone since the last refresh the timer is set to the remaining 70; after 100
        // ms or more the panel refreshes at once.
        if (sinceRefresh >= (juce::uint32) refreshMs)
            refresh();
        else
            startTimer (refreshMs - (int) sinceRefresh);
    }

    void timerCallback() override
    {
        // A JUCE timer repeats until stopped, and this one is meant to fire once. Stopping it also
        // lets deviceChanged schedule the next refresh.
        stopTimer();
        refresh();
    }

    // Copies the simulation's state into the controls and repaints just those that differ. It runs
    // after a click as well as after a notice, and starts a new refreshMs period either way.
    void refresh()
    {
        // First: a change from now on posts another notice.
        notice->posted = false;
        lastRefresh = juce::Time::getMillisecondCounter();
        const auto lines = simulation.getDisplayText();

        if (lines != display.lines)
        {
            display.lines = lines;
            display.repaint();
        }

        if (powerSwitch.on != simulation.isPowerOn())
        {
            powerSwitch.on = simulation.isPowerOn();
            powerSwitch.repaint();
        }

        if (usbCable.plugged != simulation.isCablePlugged())
        {
            usbCable.plugged = simulation.isCablePlugged();
            usbCable.repaint();
        }
    }

    static constexpr int refreshMs = 100;

    Simulation& simulation;
    // Made through make_shared because post calls shared_from_this, which needs an object already
    // owned by a shared pointer.
    const std::shared_ptr<ChangeNotice> notice = std::make_shared<ChangeNotice> (*this);
    juce::uint32 lastRefresh = 0;
    juce::LookAndFeel_V4 knobLook;   // declared before the knobs, which use it
    PowerSwitch powerSwitch;
    UsbCable usbCable;
    PitchWheel pitchWheel;
    Knob filterCutoff, fineTune;
    Display display;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrontPanel)
};

//==============================================================================
class SimulatedDeviceWindow::Menu : public juce::MenuBarModel
{
public:
    Menu (SimulatedDeviceWindow& w, Simulation& s) : window (w), simulation (s) {}

    // The order matters: getMenuForIndex takes 0 for the faults and anything else for the
    // versions.
    juce::StringArray getMenuBarNames() override    { return { juce::translate ("Faults"), juce::translate ("Versions") }; }

    juce::PopupMenu getMenuForIndex (int index, const juce::String&) override
    {
        juce::PopupMenu items;

        if (index == 0)
        {
            // An item's id is its base plus its index in the table, which menuItemSelected turns
            // back into the entry. The tick is read from the simulation each time the menu is
            // built.
            for (size_t i = 0; i < std::size (faults); ++i)
                items.addItem (faultItemBase + (int) i, juce::translate (faults[i].second), true, simulation.isFaultOn (faults[i].first));

            return items;
        }

        // The ticks compare version texts, so a version that is not among the choices leaves its
        // submenu without a tick.
        const auto current = simulation.getVersions();
        juce::PopupMenu installed, offered;

        for (size_t i = 0; i < std::size (installedChoices); ++i)
            installed.addItem (installedItemBase + (int) i, installedChoices[i], true,
                               current.installed.toString() == installedChoices[i]);

        for (size_t i = 0; i < std::size (offeredChoices); ++i)
            offered.addItem (offeredItemBase + (int) i, offeredChoices[i], true,
                             current.offered.toString() == offeredChoices[i]);

        items.addSubMenu (juce::translate ("Installed"), installed);
        items.addSubMenu (juce::translate ("Offered"), offered);
        return items;
    }

    void menuItemSelected (int itemId, int) override
    {
        // Both versions are read first, so that changing one writes the other back as it was.
        auto versions = simulation.getVersions();

        // The bases are tested from the highest down, since each test checks only a lower bound:
        // 202 is offered entry 2, "1.3.3", but would pass the other two tests as well.
        if (itemId >= offeredItemBase)
        {
            versions.offered = Simulation::Version::parse (offeredChoices[itemId - offeredItemBase]);
            simulation.setVersions (versions);

            // Called after the simulation has the new version, so the receiver can already read it
            // there. A change of the installed version does not call it.
            if (window.onOfferedVersionChanged != nullptr)
                window.onOfferedVersionChanged();
        }
        else if (itemId >= installedItemBase)
        {
            versions.installed = Simulation::Version::parse (installedChoices[itemId - installedItemBase]);
            simulation.setVersions (versions);
        }
        else if (itemId >= faultItemBase)
        {
            const auto fault = faults[(size_t) (itemId - faultItemBase)].first;
            simulation.setFault (fault, ! simulation.isFaultOn (fault));
        }

        // Tells the menu bar that the model has changed, so the ticks are brought up to date.
        menuItemsChanged();
    }

private:
    // The fault items start at 1 because a popup menu keeps 0 for "nothing chosen". The bases
    // leave room for 99 faults and 100 installed versions before the ranges would meet.
    enum { faultItemBase = 1, installedItemBase = 100, offeredItemBase = 200 };

    // NEEDS_TRANS only marks the texts for translation; getMenuForIndex translates them when it
    // builds the menu, in the language then in use.
    static constexpr std::pair<Simulation::Fault, const char*> faults[] = {
        { Simulation::Fault::stopAnswering,    NEEDS_TRANS ("Stop answering") },
        { Simulation::Fault::answerLate,       NEEDS_TRANS ("Answer late") },
        { Simulation::Fault::garbageReplies,   NEEDS_TRANS ("Garbage replies") },
        { Simulation::Fault::dropPacket,       NEEDS_TRANS ("Drop a packet") },
        { Simulation::Fault::unplugDuringSend, NEEDS_TRANS ("Unplug during a send") } };

    // Written exactly as Version::toString gives them, or the tick would not find its entry.
    static constexpr const char* installedChoices[] = { "1.2.0", "1.3.0", "1.3.1", "1.3.2" };
    static constexpr const char* offeredChoices[] = { "1.3.1", "1.3.2", "1.3.3", "1.4.0" };

    SimulatedDeviceWindow& window;
    Simulation& simulation;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Menu)
};

//==============================================================================
SimulatedDeviceWindow::SimulatedDeviceWindow (Simulation& simulation)
    : juce::DocumentWindow (juce::translate (title), panelColour, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      menu (std::make_unique<Menu> (*this, simulation))
{
    setUsingNativeTitleBar (true);
    setContentOwned (new FrontPanel (simulation), true);
    setResizable (false, false);
    setMenuBar (menu.get(), menuBarHeight);
    // The menu bar takes its height from the window's content, so it is added to the panel's: 318
    // plus menuBarHeight.
    setSize (FrontPanel::width, FrontPanel::height + menuBarHeight);
    setVisible (true);
    // Only after setVisible, because a component must be on screen to take the focus.
    getContentComponent()->grabKeyboardFocus();
}

SimulatedDeviceWindow::~SimulatedDeviceWindow()
{
    // The base class outlives this class's members, so it must let go of the menu model here,
    // before the model is deleted.
    setMenuBar (nullptr, 0);
    // Deletes the panel now, while the rest of the window still exists, and with it the
    // simulation's listener.
    clearContentComponent();
}

// Returns false for keys the panel does not use, which leaves them unhandled.
bool SimulatedDeviceWindow::keyPressed (const juce::KeyPress& key)
{
    // Keys reach the window from whichever of its components has the focus.
    if (auto* panel = dynamic_cast<FrontPanel*> (getContentComponent()))
        return panel->handleKey (key);

    return false;
}

void SimulatedDeviceWindow::closeButtonPressed()
{
    // The device belongs to the session: closing its window ends the program.
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
