// The real program started with --simulate: a whole Orvane 44 CV update done as a person
// does it, reading the instructions in the main window and following them on the device
// window with the mouse and the keyboard (xdotool), with screenshots (ImageMagick's
// import) in the build folder's "screenshots". The normal-mode screenshot is checked
// against the layout; what the device received is checked against the demo package.
#include "GuiTestSupport.h"
#include "emulator/Simulation.h"
#include "support/BuildPaths.h"
#include "support/TestPackages.h"
#include <gtest/gtest.h>

namespace
{
    constexpr int menuBarHeight = 24;
    constexpr const char* menuWindowTitle = "menu";   // every JUCE popup menu's window

    /** The command's standard output. Its warnings stay out of it: xdotool reports a window that
        goes away while it searches (the program's short-lived windows on a busy machine) on
        stderr, and such a line read as the window's id left the test with no window. */
    juce::String run (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut))
            return {};
        auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (10000);
        return output.trim();
    }

    juce::String escapeRegex (const juce::String& text)
    {
        juce::String escaped;
        for (auto c : text)
            escaped << (juce::String (".()[]*+?^$\\").containsChar (c) ? "\\" : "") << juce::String::charToString (c);
        return escaped;
    }

    /** The id of the visible window with exactly this title, waiting for it; empty when none came. */
    juce::String findWindow (const juce::String& title, int timeoutMs = 15000)
    {
        juce::String id;
        test_support::pumpUntil ([&]
        {
            id = run ({ "xdotool", "search", "--onlyvisible", "--name", "^" + escapeRegex (title) + "$" })
                    .upToFirstOccurrenceOf ("\n", false, false);
            return id.isNotEmpty() && id.containsOnly ("0123456789");
        }, timeoutMs);
        return id;
    }

    juce::Rectangle<int> geometry (const juce::String& windowId)
    {
        // "X=..\nY=..\nWIDTH=..\nHEIGHT=.." from --shell
        juce::StringPairArray values;
        for (auto line : juce::StringArray::fromLines (run ({ "xdotool", "getwindowgeometry", "--shell", windowId })))
            values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));
        return { values["X"].getIntValue(), values["Y"].getIntValue(), values["WIDTH"].getIntValue(), values["HEIGHT"].getIntValue() };
    }

    void click (juce::Point<int> screenPosition)
    {
        run ({ "xdotool", "mousemove", "--sync", juce::String (screenPosition.x), juce::String (screenPosition.y),
               "click", "1" });
    }

    juce::File screenshot (const juce::String& name)
    {
        auto folder = test_support::buildFolder().getChildFile ("screenshots");
        folder.createDirectory();
        auto file = folder.getChildFile (name + ".png");
        file.deleteFile();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);   // let the last paint reach the screen
        run ({ "import", "-window", "root", file.getFullPathName() });
        return file;
    }

    /** Opens the main window's menu (the window at windowPosition) with a click, chooses the
        item that many steps down by the keyboard (a click on an item is lost when the
        program is slow to highlight it) and returns the id of the window the item must
        open; tries again when the menu or the keys were lost. Empty when the window never came. */
    juce::String chooseMenuItem (juce::Point<int> windowPosition, int stepsDown, const juce::String& opens)
    {
        for (int i = 0; i < 3; ++i)
        {
            if (findWindow (menuWindowTitle, 0).isEmpty())
            {
                click (windowPosition + juce::Point<int> (30, menuBarHeight / 2));
                if (findWindow (menuWindowTitle, 5000).isEmpty())
                    continue;
            }

            juce::StringArray keys { "xdotool", "key", "--delay", "100" };
            for (int step = 0; step < stepsDown; ++step)
                keys.add ("Down");
            keys.add ("Return");
            run (keys);

            if (auto id = findWindow (opens, 5000); id.isNotEmpty())
                return id;

            run ({ "xdotool", "key", "Escape" });   // a menu left open by lost keys
        }
        return {};
    }

    /** The real program started with --simulate and --record: what its windows show and
        where their widgets are come from the record folder; the test's hands are xdotool's. */
    struct SimulatedProgram
    {
        juce::File record = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("kvu-simulated-session", "");
        juce::ChildProcess process;

        SimulatedProgram()
        {
            started = process.start (juce::StringArray { test_support::builtProgram ("Orvane44CVFirmwareUpdater").getFullPathName(), "--simulate", "--record", record.getFullPathName() }, 0);
        }

        ~SimulatedProgram()
        {
            process.kill();
            process.waitForProcessToFinish (10000);
            record.deleteRecursively();
        }

        juce::StringArray lines (const juce::String& file) const
        {
            return juce::StringArray::fromLines (record.getChildFile (file).loadFileAsString().trimEnd());
        }

        /** The text of the widget with this component ID, as the user reads it now. */
        juce::String field (const juce::String& componentId) const
        {
            for (auto line : lines ("window.txt"))
                if (line.startsWith (componentId + "="))
                    return line.fromFirstOccurrenceOf ("=", false, false).trim();
            return {};
        }

        /** A control of the device as its record shows it (panel.txt): "0.00", "on", "in". */
        juce::String control (const juce::String& name) const
        {
            for (auto line : lines ("panel.txt"))
                if (line.startsWith (name + "="))
                    return line.fromFirstOccurrenceOf ("=", false, false).trim();
            return {};
        }

        /** The device's display, its lines joined by " | ". */
        juce::String display() const    { return lines ("device.txt").joinIntoString (" | "); }

        bool waitFor (const juce::String& componentId, std::function<bool (const juce::String&)> condition, int timeoutMs) const
        {
            return test_support::pumpUntil ([&] { return condition (field (componentId)); }, timeoutMs);
        }

        bool waitForDisplay (const juce::String& text, int timeoutMs) const
        {
            return test_support::pumpUntil ([&] { return display().contains (text); }, timeoutMs);
        }

        /** Where the widget is on the screen, from its window's position and its place in it. */
        juce::Rectangle<int> bounds (const juce::String& windowId, const juce::String& componentId) const
        {
            for (auto line : lines ("layout.txt"))
            {
                auto tokens = juce::StringArray::fromTokens (line, false);
                if (tokens.size() == 5 && tokens[0] == componentId)
                    return juce::Rectangle<int> (tokens[1].getIntValue(), tokens[2].getIntValue(),
                                                 tokens[3].getIntValue(), tokens[4].getIntValue())
                             + geometry (windowId).getPosition();
            }
            return {};
        }

        juce::StringArray streamFiles() const
        {
            juce::StringArray names;
            for (auto& f : record.getChildFile ("streams").findChildFiles (juce::File::findFiles, false, "*.syx"))
                names.add (f.getFileName());
            names.sort (false);
            return names;
        }

        bool started = false;
    };

    //==============================================================================
    // A person's hands on the device window. On a busy machine a move can be lost on its way
    // (a drag that the program reads as a click, a key that reaches no window), so each hand
    // waits for the device's record to show what the move must do, and does it again if the
    // record does not show it, as a person tries again when a knob did not turn.
    constexpr int attempts = 3;
    constexpr int moveShowsWithinMs = 5000;

    bool until (const std::function<void()>& move, const std::function<bool()>& shown)
    {
        for (int i = 0; i < attempts; ++i)
        {
            move();
            if (test_support::pumpUntil (shown, moveShowsWithinMs))
                return true;
        }
        return false;
    }

    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        const auto middle = (from + to) / 2;
        run ({ "xdotool", "mousemove", "--sync", juce::String (from.x), juce::String (from.y), "mousedown", "1",
               "mousemove", "--sync", juce::String (middle.x), juce::String (middle.y),
               "mousemove", "--sync", juce::String (to.x), juce::String (to.y), "mouseup", "1" });
    }

    /** The knob (its component ID) dragged down to its minimum. */
    bool turnToMinimum (const SimulatedProgram& simulation, const juce::String& device, const juce::String& knob)
    {
        const auto name = knob.upToLastOccurrenceOf ("Knob", false, false);
        return until ([&] { const auto r = simulation.bounds (device, knob);
                            drag (r.getCentre(), r.getCentre().translated (0, 200)); },
                      [&] { return simulation.control (name).getDoubleValue() <= 0.02; });
    }

    /** The knob dragged to its minimum and then 75 pixels up, to about its middle. */
    bool turnToMiddle (const SimulatedProgram& simulation, const juce::String& device, const juce::String& knob)
    {
        const auto name = knob.upToLastOccurrenceOf ("Knob", false, false);
        return turnToMinimum (simulation, device, knob)
            && until ([&] { const auto r = simulation.bounds (device, knob);
                            drag (r.getCentre(), r.getCentre().translated (0, -75)); },
                      [&] { return simulation.control (name).getDoubleValue() > 0.2; });
    }

    void releaseMouse()
    {
        run ({ "xdotool", "mouseup", "1" });
    }

    /** Presses the mouse on the wheel and pushes it fully up; it stays held until releaseMouse(). */
    bool holdWheelUp (const SimulatedProgram& simulation, const juce::String& device)
    {
        return until ([&]
                      {
                          releaseMouse();
                          const auto wheel = simulation.bounds (device, "PitchWheel");
                          const auto c = wheel.getCentre();
                          run ({ "xdotool", "mousemove", "--sync", juce::String (c.x), juce::String (c.y), "mousedown", "1",
                                 "mousemove", "--sync", juce::String (c.x), juce::String (c.y - wheel.getHeight() / 4),
                                 "mousemove", "--sync", juce::String (c.x), juce::String (c.y - wheel.getHeight()) });
                      },
                      [&] { return simulation.control ("PitchWheel").getDoubleValue() >= 0.95; });
    }

    /** Switches the power to on or off: by the window's power key (which works while the mouse
        holds the wheel) or by a click on the switch. A switch already there is left alone. */
    enum class PowerBy { key, click };

    bool switchPower (const SimulatedProgram& simulation, const juce::String& device, bool on, PowerBy by)
    {
        const auto wanted = on ? "on" : "off";
        return until ([&]
                      {
                          if (simulation.control ("Power") == wanted)
                              return;
                          if (by == PowerBy::key)
                          {
                              run ({ "xdotool", "windowfocus", "--sync", device });
                              run ({ "xdotool", "key", "p" });
                          }
                          else
                          {
                              click (simulation.bounds (device, "PowerSwitch").getCentre());
                          }
                      },
                      [&] { return simulation.control ("Power") == wanted; });
    }

    /** Both windows together, cut out of the screen and saved as a small picture. */
    juce::File screenshotOfWindows (const juce::String& name, const juce::StringArray& windowIds)
    {
        auto file = screenshot (name);
        auto shot = juce::ImageFileFormat::loadFrom (file);
        juce::Rectangle<int> area;
        for (auto& id : windowIds)
            area = area.isEmpty() ? geometry (id) : area.getUnion (geometry (id));

        auto cut = shot.getClippedImage (area.expanded (8).getIntersection (shot.getBounds()));
        juce::PNGImageFormat png;
        file.deleteFile();
        juce::FileOutputStream out (file);
        png.writeImageToStream (cut, out);
        return file;
    }

    /** The instructions' gesture: both knobs to minimum, the wheel held up while the power
        goes off and, once the updater has noticed, on again; then the wheel let go. */
    void doTheGesture (const SimulatedProgram& simulation, const juce::String& device)
    {
        ASSERT_TRUE (turnToMinimum (simulation, device, "FilterCutoffKnob")) << simulation.control ("FilterCutoff");
        ASSERT_TRUE (turnToMinimum (simulation, device, "FineTuneKnob")) << simulation.control ("FineTune");
        ASSERT_TRUE (holdWheelUp (simulation, device)) << simulation.control ("PitchWheel");
        ASSERT_TRUE (switchPower (simulation, device, false, PowerBy::key));
        ASSERT_TRUE (simulation.waitForDisplay ("Power off", 5000)) << simulation.display();

        // Off long enough for the updater to notice, as its next text tells.
        ASSERT_TRUE (simulation.waitFor ("InstructionsField", [] (auto& t) { return t.startsWith ("Preparing to install"); }, 20000))
            << simulation.field ("InstructionsField");
        ASSERT_TRUE (switchPower (simulation, device, true, PowerBy::key));
        ASSERT_TRUE (simulation.waitForDisplay ("Bootloader", 5000)) << simulation.display();
        releaseMouse();
    }

    /** The received streams, from this number on, against the demo package's members less
        the two bytes the updater leaves unsent of each, in order. The device ends a stream
        after half a second without a byte, so on a very busy machine one late packet cuts
        a member into two recorded streams: the bytes are compared as one run. */
    void expectDemoStreams (const SimulatedProgram& simulation, int first)
    {
        const auto members = ::Simulation::makeDemoMembers (::Simulation::Version::release (1, 3, 2));
        juce::MemoryBlock expected, received;

        for (auto* member : { "orvane44-fw2-1.3.2.syx", "orvane44-fw3-1.3.2.syx", "orvane44-fw4-1.3.2.syx" })
            expected.append (members.at (member).getData(), members.at (member).getSize() - 2);

        const auto names = simulation.streamFiles();
        for (int i = first - 1; i < names.size(); ++i)
        {
            juce::MemoryBlock stream;
            ASSERT_TRUE (simulation.record.getChildFile ("streams").getChildFile (names[i]).loadFileAsData (stream));
            received.append (stream.getData(), stream.getSize());
        }

        EXPECT_TRUE (received == expected) << names.joinIntoString (" ") << ": " << received.getSize()
                                           << " bytes received of " << expected.getSize();
    }

    const juce::String deviceWindowTitle ("Simulated Orvane 44 CV");
    const juce::String simulatedTitle ("Orvane 44 CV Firmware Updater (simulated)");

    /** Counts pixels of the area that have exactly this colour. */
    int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).withAlpha ((juce::uint8) 255) == colour ? 1 : 0;
        return n;
    }
}

TEST (WindowRun, WholeUpdateInTheRealWindowWithScreenshots)
{
    SimulatedProgram simulation;
    ASSERT_TRUE (simulation.started);

    const auto window = findWindow (simulatedTitle);
    ASSERT_TRUE (window.isNotEmpty()) << "the main window did not appear";
    const auto device = findWindow (deviceWindowTitle);
    ASSERT_TRUE (device.isNotEmpty()) << "the device window did not appear";

    // The device is found; the window shows the installed and the available version.
    ASSERT_TRUE (simulation.waitFor ("InstalledVersion", [] (auto& t) { return t == "1.3.1"; }, 20000))
        << simulation.field ("InstalledVersion");
    EXPECT_EQ (simulation.field ("AvailableVersion"), "1.3.2");

    auto bounds = geometry (window);
    EXPECT_EQ (bounds.getWidth(), 640);
    EXPECT_EQ (bounds.getHeight(), 320 + menuBarHeight);
    const auto panelOrigin = bounds.getPosition().translated (0, menuBarHeight);

    // Normal mode, compared with the layout: the rule, the logo box, the three white boxes.
    {
        auto shot = juce::ImageFileFormat::loadFrom (screenshot ("normal-mode"));
        ASSERT_TRUE (shot.isValid());
        auto panel = shot.getClippedImage ({ panelOrigin.x, panelOrigin.y, 640, 320 });
        const juce::Colour grey (0xffd0d0d0), white (0xffffffff), black (0xff000000);

        EXPECT_EQ (countColour (panel, { 24, 56, 592, 1 }, black), 592);                        // the rule
        EXPECT_EQ (countColour (panel, { 20, 55, 600, 1 }, grey) + countColour (panel, { 20, 57, 600, 1 }, grey), 1200);
        EXPECT_GT (countColour (panel, { 24, 11, 131, 38 }, grey), 0);                           // the logo box
        EXPECT_LT (countColour (panel, { 24, 11, 131, 38 }, grey), 131 * 38);
        EXPECT_EQ (countColour (panel, { 0, 11, 24, 38 }, grey), 24 * 38);                       // nothing left of it
        EXPECT_EQ (countColour (panel, { 155, 11, 250, 38 }, grey), 250 * 38);                   // nor right of it

        for (auto box : { juce::Rectangle<int> (288, 72, 328, 232), { 136, 112, 120, 24 }, { 136, 144, 120, 24 } })
        {
            SCOPED_TRACE (box.toString());
            EXPECT_EQ (panel.getPixelAt (box.getX(), box.getCentreY()), black);                 // outline
            EXPECT_EQ (panel.getPixelAt (box.getRight() - 1, box.getCentreY()), black);
            EXPECT_EQ (panel.getPixelAt (box.getX() - 1, box.getCentreY()), grey);             // outside it
            EXPECT_EQ (panel.getPixelAt (box.getRight(), box.getCentreY()), grey);
            EXPECT_EQ (panel.getPixelAt (box.getX() + 2, box.getBottom() - 3), white);         // inside it
        }
    }

    // The menu: the about box, then the preferences dialog switching to advanced mode.
    const auto about = chooseMenuItem (bounds.getPosition(), 1, "About");              // "About ..."
    ASSERT_TRUE (about.isNotEmpty()) << "no about box";
    screenshot ("about-box");
    ASSERT_TRUE (until ([&] { run ({ "xdotool", "windowfocus", "--sync", about });
                              run ({ "xdotool", "key", "--window", about, "Escape" }); },
                        [&] { return findWindow ("About", 100).isEmpty(); })) << "the about box stayed";

    const auto preferences = chooseMenuItem (bounds.getPosition(), 2, "Preferences");  // "Preferences..."
    ASSERT_TRUE (preferences.isNotEmpty()) << "no preferences dialog";
    // Without a window manager the dialog draws its own title bar above its 320 x 128 content.
    const auto dialog = geometry (preferences);
    const auto content = dialog.getBottomLeft().translated (0, -128);
    click (content + juce::Point<int> (100 + 12, 16 + 12));                    // the toggle
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    screenshot ("preferences");
    click (content + juce::Point<int> (168 + 48, 88 + 12));                    // "OK"

    ASSERT_TRUE (test_support::pumpUntil ([&] { return geometry (window).getHeight() == 408 + menuBarHeight; }, 5000))
        << geometry (window).toString();
    ASSERT_TRUE (simulation.waitFor ("InstalledVersion", [] (auto& t) { return t == "1.3.1"; }, 20000));

    // The strip that advanced mode uncovers is painted like the rest of the panel.
    {
        auto shot = juce::ImageFileFormat::loadFrom (screenshot ("advanced-mode"));
        ASSERT_TRUE (shot.isValid());
        auto strip = shot.getClippedImage ({ panelOrigin.x, panelOrigin.y + 320, 640, 88 });
        EXPECT_EQ (countColour (strip, { 0, 0, 16, 88 }, juce::Colour (0xffd0d0d0)), 16 * 88);
        EXPECT_EQ (countColour (strip, { 620, 0, 20, 88 }, juce::Colour (0xffd0d0d0)), 20 * 88);
    }

    // The user waits for the instructions (advanced mode has restarted the machine) and
    // does what they say on the device window.
    ASSERT_TRUE (simulation.waitFor ("InstructionsField", [] (auto& t)
                                     { return t.contains ("Turn the Filter Cutoff knob to minimum, and the Fine Tune knob to minimum."); }, 30000))
        << simulation.field ("InstructionsField");
    ASSERT_TRUE (simulation.field ("InstructionsField")
                    .contains ("Move the Pitch Wheel all the way up, and while holding it, turn the power off, then on."));
    EXPECT_EQ (simulation.display(), "Running 1.3.1 | Panel: ready (00)");
    screenshot ("simulated-device");

    doTheGesture (simulation, device);
    if (testing::Test::HasFatalFailure())
        return;

    ASSERT_TRUE (simulation.waitForDisplay ("Receiving DSP firmware", 60000))
        << simulation.display() << " / " << simulation.field ("InstructionsField") << " / " << simulation.field ("Installing");
    // Some way into the download, for the picture.
    if (simulation.waitFor ("Installing", [] (auto& t) { return t.startsWith ("Installing") && t != "Installing 0%"; }, 10000))
        screenshotOfWindows ("simulated-download", { window, device });

    ASSERT_TRUE (simulation.waitFor ("InstructionsField", [] (auto& t) { return t == "Installation successful."; }, 180000))
        << simulation.field ("InstructionsField");
    EXPECT_EQ (simulation.field ("InstalledVersion"), "1.3.2");
    ASSERT_TRUE (simulation.waitForDisplay ("Running 1.3.2 | Panel: updated (03)", 5000)) << simulation.display();
    screenshotOfWindows ("simulated-finished", { window, device });

    // The device took the three members of the demo package, byte for byte, less the two
    // bytes the updater leaves unsent of each.
    ASSERT_TRUE (test_support::pumpUntil ([&] { return simulation.streamFiles().size() >= 3; }, 5000));
    EXPECT_EQ (simulation.streamFiles()[0], "01-dsp.syx");

    expectDemoStreams (simulation, 1);
}

// The gesture done wrong: the device starts its application, and the updater finds it
// again as it was. Nothing reaches the device.
TEST (WindowRun, GestureDoneWrongStartsTheDeviceNormally)
{
    SimulatedProgram simulation;
    ASSERT_TRUE (simulation.started);
    const auto device = findWindow (deviceWindowTitle, 20000);
    ASSERT_TRUE (device.isNotEmpty());
    ASSERT_TRUE (simulation.waitFor ("InstalledVersion", [] (auto& t) { return t == "1.3.1"; }, 20000));

    struct Case { const char* name; bool cutoffDown, fineTuneDown, holdWheel; };
    const Case cases[] = {
        { "the wheel not held", true, true, false },
        { "Fine Tune not at minimum", true, false, true } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Knobs back to the middle first.
        ASSERT_TRUE (turnToMiddle (simulation, device, "FilterCutoffKnob"));
        ASSERT_TRUE (turnToMiddle (simulation, device, "FineTuneKnob"));

        if (c.cutoffDown)   { ASSERT_TRUE (turnToMinimum (simulation, device, "FilterCutoffKnob")); }
        if (c.fineTuneDown) { ASSERT_TRUE (turnToMinimum (simulation, device, "FineTuneKnob")); }

        const auto by = c.holdWheel ? PowerBy::key : PowerBy::click;
        if (c.holdWheel)    { ASSERT_TRUE (holdWheelUp (simulation, device)); }

        ASSERT_TRUE (switchPower (simulation, device, false, by));
        ASSERT_TRUE (simulation.waitForDisplay ("Power off", 5000)) << simulation.display();
        ASSERT_TRUE (simulation.waitFor ("InstructionsField", [] (auto& t) { return t.startsWith ("Preparing to install"); }, 20000));

        ASSERT_TRUE (switchPower (simulation, device, true, by));
        ASSERT_TRUE (simulation.waitForDisplay ("Running 1.3.1", 5000)) << simulation.display();
        releaseMouse();

        ASSERT_TRUE (simulation.waitFor ("InstructionsField", [] (auto& t) { return t.startsWith ("To begin installing"); }, 30000))
            << simulation.field ("InstructionsField");
        EXPECT_EQ (simulation.field ("InstalledVersion"), "1.3.1");
        EXPECT_EQ (simulation.field ("InstallCancel"), "Cancel (disabled)");
    }

    screenshotOfWindows ("simulated-gesture-wrong", { findWindow (simulatedTitle), device });
    EXPECT_TRUE (simulation.streamFiles().isEmpty());
}

//=======================================================================
// The package file on the desktop is rewritten in place while the program runs: the device
// must receive exactly the bytes that were verified at start-up, never the new ones.
namespace
{
    juce::MemoryBlock memberOf (const juce::File& package, const juce::String& name)
    {
        juce::ZipFile zip (package);
        juce::MemoryBlock bytes;

        if (std::unique_ptr<juce::InputStream> in { zip.createStreamForEntry (zip.getIndexOfFileName (name)) })
            in->readIntoMemoryBlock (bytes);

        return bytes;
    }

    /** Same length, other bytes: SysEx-framed, so the rewritten package is as valid as the first. */
    juce::MemoryBlock otherBytes (const juce::MemoryBlock& original)
    {
        juce::MemoryBlock other (original);

        for (size_t i = 1; i + 1 < other.getSize(); ++i)
            other[i] = (char) ((other[i] + 0x2b) & 0x7f);

        return other;
    }
}

TEST (WindowRun, ARewrittenPackageFileChangesNothingTheDeviceReceives)
{
    // A package of the demo's version on the desktop takes the demo package's place.
    auto package = gui_test::writePackage (gui_test::desktop(), "1.3.2");
    const auto verified = memberOf (package, "orvane44-fw2-1.3.2.syx");
    ASSERT_GT (verified.getSize(), 2u);

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    auto elsewhere = home.getChildFile ("elsewhere");
    elsewhere.createDirectory();
    auto replacement = gui_test::writePackage (elsewhere, "1.3.2", [&] (const juce::String& kind)
                                               { return otherBytes (memberOf (package, "orvane44-" + kind + "-1.3.2.syx")); });
    juce::MemoryBlock replacementBytes;
    ASSERT_TRUE (replacement.loadFileAsData (replacementBytes));

    SimulatedProgram simulation;
    ASSERT_TRUE (simulation.started);
    const auto device = findWindow (deviceWindowTitle);
    ASSERT_TRUE (device.isNotEmpty()) << "the device window did not appear";
    ASSERT_TRUE (simulation.waitFor ("InstalledVersion", [] (auto& t) { return t == "1.3.1"; }, 20000))
        << "the device was not found";

    ASSERT_TRUE (TestPackages::overwriteInPlace (package, replacementBytes));
    ASSERT_FALSE (memberOf (package, "orvane44-fw2-1.3.2.syx") == verified);

    doTheGesture (simulation, device);
    if (testing::Test::HasFatalFailure())
        return;

    ASSERT_TRUE (test_support::pumpUntil ([&] { return simulation.streamFiles().contains ("01-dsp.syx"); }, 120000))
        << "no firmware stream reached the device: " << simulation.field ("InstructionsField");

    juce::MemoryBlock received;
    ASSERT_TRUE (simulation.record.getChildFile ("streams").getChildFile ("01-dsp.syx").loadFileAsData (received));
    EXPECT_TRUE (received == juce::MemoryBlock (verified.getData(), verified.getSize() - 2))   // less the unsent tail
        << received.getSize() << " bytes received of " << verified.getSize() - 2;

    package.deleteFile();
    elsewhere.deleteRecursively();
}

//==============================================================================
// The cable comes out during the DSP download (the "Faults" menu arms it): the person
// plugs it in again, reads that the installation failed, clicks Install, and the update
// completes from the bootloader.
TEST (WindowRun, CablePulledDuringTheDownloadThenInstallAgain)
{
    SimulatedProgram simulation;
    ASSERT_TRUE (simulation.started);
    const auto device = findWindow (deviceWindowTitle, 20000);
    ASSERT_TRUE (device.isNotEmpty());
    ASSERT_TRUE (simulation.waitFor ("InstalledVersion", [] (auto& t) { return t == "1.3.1"; }, 20000));

    // "Faults", then its last item, "Unplug during a send", by the keyboard.
    const auto deviceBounds = geometry (device);
    click (deviceBounds.getPosition() + juce::Point<int> (30, 12));
    ASSERT_TRUE (findWindow (menuWindowTitle, 5000).isNotEmpty()) << "the menu did not open";
    run ({ "xdotool", "key", "Up", "Return" });
    ASSERT_TRUE (test_support::pumpUntil ([&] { return findWindow (menuWindowTitle, 0).isEmpty(); }, 5000)) << "the menu stayed open";

    doTheGesture (simulation, device);
    if (testing::Test::HasFatalFailure())
        return;

    ASSERT_TRUE (simulation.waitForDisplay ("USB unplugged", 60000)) << simulation.display();
    ASSERT_TRUE (simulation.waitFor ("InstructionsField", [] (auto& t) { return t.startsWith ("Preparing for second installation phase"); }, 20000))
        << simulation.field ("InstructionsField");

    // (Each try looks first: a click that came late must not be undone by the next.)
    const auto cableIn = [&] { return simulation.control ("Cable") == "in"; };
    ASSERT_TRUE (until ([&] { if (! cableIn()) click (simulation.bounds (device, "UsbCable").getCentre()); }, cableIn));
    ASSERT_TRUE (simulation.waitFor ("InstructionsField", [] (auto& t) { return t.startsWith ("The installation failed.  To try the installation again, click the Install button."); }, 30000))
        << simulation.field ("InstructionsField");
    EXPECT_EQ (simulation.field ("InstallCancel"), "Install");
    screenshotOfWindows ("simulated-install-again", { findWindow (simulatedTitle), device });

    const auto installing = [&] { return ! simulation.field ("InstructionsField").startsWith ("The installation failed."); };
    ASSERT_TRUE (until ([&] { if (! installing()) click (simulation.bounds (findWindow (simulatedTitle), "InstallCancel").getCentre()); },
                        installing));
    ASSERT_TRUE (simulation.waitFor ("InstructionsField", [] (auto& t) { return t == "Installation successful."; }, 180000))
        << simulation.field ("InstructionsField");

    ASSERT_TRUE (test_support::pumpUntil ([&] { return simulation.streamFiles().size() >= 4; }, 5000));
    EXPECT_EQ (simulation.streamFiles()[0], "01-dsp.syx");     // the one cut short
    expectDemoStreams (simulation, 2);
}
