// A whole Orvane 44 CV update in the real window of the test build, whose MIDI leads to
// an emulated device: the test clicks where a user would (xdotool), plays the user's
// hands on the device, and takes screenshots (ImageMagick's import) into the build
// folder's "screenshots". The normal-mode screenshot is checked against the layout.
#include "GuiTestSupport.h"
#include <gtest/gtest.h>

namespace
{
    const juce::String windowTitle ("Orvane 44 CV Firmware Updater");
    constexpr int menuBarHeight = 24;

    juce::String run (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        if (! process.start (command))
            return {};
        auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (10000);
        return output.trim();
    }

    /** The id of the visible window with exactly this title, waiting for it; empty when none came. */
    juce::String findWindow (const juce::String& title, int timeoutMs = 15000)
    {
        juce::String id;
        gui_test::pumpUntil ([&]
        {
            id = run ({ "xdotool", "search", "--onlyvisible", "--name", "^" + title.replace (".", "\\.") + "$" })
                    .upToFirstOccurrenceOf ("\n", false, false);
            return id.isNotEmpty();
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
        auto folder = juce::File (KVU_BINARY_DIR).getChildFile ("screenshots");
        folder.createDirectory();
        auto file = folder.getChildFile (name + ".png");
        file.deleteFile();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);   // let the last paint reach the screen
        run ({ "import", "-window", "root", file.getFullPathName() });
        return file;
    }

    /** The emulated device's user, and what the simulated program's window shows. */
    struct Simulation
    {
        juce::File home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

        void tell (const juce::String& command) const
        {
            home.getChildFile ("simulated-device-command").replaceWithText (command);
        }

        juce::String field (const juce::String& componentId) const
        {
            for (auto line : juce::StringArray::fromLines (home.getChildFile ("simulated-window-state").loadFileAsString()))
                if (line.startsWith (componentId + "="))
                    return line.fromFirstOccurrenceOf ("=", false, false);
            return {};
        }

        bool waitFor (const juce::String& componentId, std::function<bool (const juce::String&)> condition,
                      int timeoutMs) const
        {
            return gui_test::pumpUntil ([&] { return condition (field (componentId)); }, timeoutMs);
        }
    };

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
    auto package = gui_test::writePackage (gui_test::desktop(), "1.3.2");
    Simulation simulation;
    simulation.home.getChildFile ("simulated-window-state").deleteFile();

    juce::ChildProcess program;
    ASSERT_TRUE (program.start (KVU_SIMULATED_PROGRAM, 0));

    const auto window = findWindow (windowTitle);
    ASSERT_TRUE (window.isNotEmpty()) << "the main window did not appear";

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
    click (bounds.getPosition() + juce::Point<int> (30, menuBarHeight / 2));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    click (bounds.getPosition() + juce::Point<int> (60, menuBarHeight + 12));   // "About ..."

    const auto about = findWindow ("About", 5000);
    ASSERT_TRUE (about.isNotEmpty()) << "no about box";
    screenshot ("about-box");
    run ({ "xdotool", "key", "--window", about, "Escape" });
    gui_test::pumpUntil ([&] { return findWindow ("About", 100).isEmpty(); }, 5000);

    click (bounds.getPosition() + juce::Point<int> (30, menuBarHeight / 2));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    click (bounds.getPosition() + juce::Point<int> (60, menuBarHeight + 40));   // "Preferences..."

    const auto preferences = findWindow ("Preferences", 5000);
    ASSERT_TRUE (preferences.isNotEmpty()) << "no preferences dialog";
    // Without a window manager the dialog draws its own title bar above its 320 x 96 content.
    const auto dialog = geometry (preferences);
    const auto content = dialog.getBottomLeft().translated (0, -96);
    click (content + juce::Point<int> (100 + 12, 16 + 12));                    // the toggle
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    screenshot ("preferences");
    click (content + juce::Point<int> (168 + 48, 56 + 12));                    // "OK"

    ASSERT_TRUE (gui_test::pumpUntil ([&] { return geometry (window).getHeight() == 408 + menuBarHeight; }, 5000))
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

    // The user restarts the device into its bootloader as the instructions say; the update runs.
    simulation.tell ("bootloader");
    ASSERT_TRUE (simulation.waitFor ("Installing", [] (auto& t) { return t.startsWith ("Installing") && t != "Installing 0%"; }, 30000))
        << simulation.field ("InstructionsField");
    screenshot ("downloading");

    ASSERT_TRUE (simulation.waitFor ("InstructionsField", [] (auto& t) { return t == "Installation successful."; }, 120000))
        << simulation.field ("InstructionsField");
    screenshot ("finished");

    simulation.tell ("quit");
    EXPECT_TRUE (program.waitForProcessToFinish (15000));
    package.deleteFile();
}
