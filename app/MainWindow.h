#pragma once

#include "AppPlatform.h"
#include "MainComponent.h"
#include "QuitQuestion.h"
#include "StartupFonts.h"
#include "UpdaterLookAndFeel.h"

class Simulation;
class SimulatedDeviceWindow;
class SimulationRecorder;

/**
    The application object: it starts the log, owns the one main window, and ends the
    program through systemRequestedQuit whichever way it is asked to.

    Started with --simulate, the MIDI ports lead only to a simulated Orvane 44 CV in
    the process (the system's MIDI is never opened), its demo package is offered beside
    the packages on disk, and the device's own window stands beside the main window.
    --record DIR (with --simulate) keeps a record of the session in DIR.

    A request to quit while the device's flash is erased or written asks first (QuitQuestion).

    It owns the program's look, JUCE's default look-and-feel from before the first window
    is made until after the last one has gone.
*/
class KavrinFirmwareUpdaterApplication : public juce::JUCEApplication
{
public:
    KavrinFirmwareUpdaterApplication();
    ~KavrinFirmwareUpdaterApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

    //==============================================================================
    /** The one document window: the panel as its content and, where the platform has one
        (AppPlatform::mainWindowHasMenuBar), the menu bar. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow (juce::String name, juce::String deviceName,
                    FirmwareUpdater::PackagesInMemory packagesInMemory = {});
        ~MainWindow() override;

        void closeButtonPressed() override;

        /** The menu from the keyboard: F10 or Alt with the menu's first letter (Alt+P in
            English) opens it, where the window has a menu bar; each item's own key (menuKeys)
            chooses it directly. */
        bool keyPressed (const juce::KeyPress& key) override;

        /** The window's panel, its content. */
        MainComponent& getPanel() const;

        /** The one menu, "Preferences", with the about box, the preferences dialog, the
            user's firmware folder and "Save support report...". */
        class MenuBar : public juce::MenuBarModel
        {
        public:
            MenuBar() = default;

            juce::StringArray getMenuBarNames() override;
            juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
            void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

            enum ItemIds { aboutItem = 1, preferencesItem = 2, firmwareFolderItem = 3, supportReportItem = 4 };

            /** Each item's key: F1 the about box, Ctrl+, (Cmd+, on a Mac) the preferences,
                Ctrl+O (Cmd+O) the firmware folder. */
            static juce::KeyPress keyFor (int itemId);

            /** Creates the user's firmware folder if needed and opens it with openFolder; when
                either fails, an alert tells the user the folder's path. */
            void showFirmwareFolder();

            MainComponent* mainComponent = nullptr;   // the window's panel, not owned
            juce::String applicationName;
            std::function<bool (const juce::File&)> openFolder = AppPlatform::openInFileManager;

        private:
            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuBar)
        };

        static constexpr int menuBarHeight = 24;

    private:
        MenuBar menuBar;   // shown where AppPlatform::mainWindowHasMenuBar
        std::unique_ptr<juce::MenuBarModel> appMenu;   // macOS: "Save support report..." in the application menu

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    static constexpr const char* simulateOption = "--simulate";
    static constexpr const char* recordOption = "--record";

private:
    void startSimulation (const juce::StringArray& arguments);
    std::unique_ptr<MainWindow> createMainWindow();

    /** Chooses the language (the preference, else the system's), installs its texts and its
        typeface; returns why the choice fell back to English, or nothing. */
    juce::String startLanguage();

    // Declared in the order they are made: the look and the simulation outlive the windows.
    StartupFonts startupFonts;   // started with the application, waited for before the first window
    std::unique_ptr<UpdaterLookAndFeel> lookAndFeel;
    juce::Array<Translations::Language> languages;   // on offer, from start
    juce::String language;                           // the one spoken since start
    std::unique_ptr<Simulation> simulation;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<SimulatedDeviceWindow> deviceWindow;
    std::unique_ptr<SimulationRecorder> recorder;
    std::unique_ptr<QuitQuestion> quitQuestion;   // asks before quitting while the device is written
};
