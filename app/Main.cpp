#include "MainWindow.h"
#include "AppPlatform.h"
#include "LanguageChoice.h"
#include "DetailedLogChoice.h"
#include "SimulatedDeviceWindow.h"
#include "SimulationRecorder.h"
#include "log/Logging.h"
#include "KvuVersion.h"
#include "midi/DeviceModels.h"
#include "midi/MidiAccess.h"

namespace
{
    const juce::String deviceName (DeviceModels::product.name);
}

KavrinFirmwareUpdaterApplication::KavrinFirmwareUpdaterApplication() = default;
KavrinFirmwareUpdaterApplication::~KavrinFirmwareUpdaterApplication() = default;

const juce::String KavrinFirmwareUpdaterApplication::getApplicationName()      { return "Orvane 44 CV Firmware Updater"; }
const juce::String KavrinFirmwareUpdaterApplication::getApplicationVersion()   { return KVU_APPLICATION_VERSION; }
bool KavrinFirmwareUpdaterApplication::moreThanOneInstanceAllowed()            { return false; }

void KavrinFirmwareUpdaterApplication::initialise (const juce::String& commandLine)
{
    const auto arguments = juce::StringArray::fromTokens (commandLine, true);

    if (! AppPlatform::canShowWindows (getApplicationName()))
    {
        setApplicationReturnValue (1);
        quit();
        return;
    }

    AppPlatform::keepWindowsPainted();

    lookAndFeel = std::make_unique<UpdaterLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    // The windows' first fonts need the list, started with the application: by now it has
    // been built beside the display's set-up.
    startupFonts.wait();

    // Before any window or engine thread: every text they show goes through the language.
    const auto languageNote = startLanguage();

    quitQuestion = std::make_unique<QuitQuestion> ([this] { return mainWindow != nullptr && mainWindow->getPanel().isWritingDevice(); },
                                                   deviceName,
                                                   [] { juce::JUCEApplicationBase::quit(); });

    // Before the log opens, so that its first lines are in it when the user wants them.
    kvu_log_set_detailed (DetailedLogChoice::loadPreference (ProgramFolders::getPreferencesFile()));

    if (arguments.contains (simulateOption))
    {
        kvu_log_enable (deviceName, "Simulated: the MIDI ports lead only to a simulated " + deviceName
                                      + "; the system's MIDI is not opened");
        kvu_log ("Language: " + language + languageNote);
        startSimulation (arguments);
        return;
    }

    kvu_log_enable (deviceName);
    kvu_log ("Language: " + language + languageNote);
    // alsa-lib tells of a missing sequencer at every look for it: once on stderr, then the log.
    MidiAccess::routeSystemMessagesToLog (MidiAccess::SystemMessages::firstOnStderrToo);
    mainWindow = createMainWindow();
    AppPlatform::explainMissingMidiAccess();   // only where the system's MIDI ports are used
}

std::unique_ptr<KavrinFirmwareUpdaterApplication::MainWindow> KavrinFirmwareUpdaterApplication::createMainWindow()
{
    if (simulation == nullptr)
    {
        auto window = std::make_unique<MainWindow> (getApplicationName(), deviceName);
        window->getPanel().setLanguageChoices (languages, language);
        return window;
    }

    auto window = std::make_unique<MainWindow> (getApplicationName(), deviceName, simulation->getPackagesInMemory());
    window->setName (juce::translate ("%1 (simulated)").replace ("%1", getApplicationName()));
    window->getPanel().setLanguageChoices (languages, language);
    return window;
}

juce::String KavrinFirmwareUpdaterApplication::startLanguage()
{
    const auto folders = ProgramFolders::getTranslationFolders();

    // Only languages whose script an installed typeface draws: the others would show as boxes.
    for (const auto& available : Translations::getAvailableLanguages (folders))
        if (available.typefaces.isEmpty() || UpdaterLookAndFeel::findTypeface (available.typefaces) != nullptr)
            languages.add (available);

    language = LanguageChoice::chooseAtStart (LanguageChoice::loadPreference (ProgramFolders::getPreferencesFile()),
                                              Translations::getSystemLanguage(), languages);
    auto loaded = Translations::load (language, folders);
    juce::String note;

    // A script that no installed typeface draws would show as boxes: English instead.
    if (! lookAndFeel->useLanguageTypeface (loaded.getTypefaces()))
    {
        note = " is not used, none of its typefaces is installed (" + loaded.getTypefaces().joinIntoString (", ") + ")";
        language = Translations::english;
        loaded = Translations::load (language, folders);
    }

    Translations::install (loaded);
    return note;
}

void KavrinFirmwareUpdaterApplication::startSimulation (const juce::StringArray& arguments)
{
    // Installed before anything asks for MIDI ports, so the system's ports are never made.
    simulation = std::make_unique<Simulation>();
    mainWindow = createMainWindow();
    deviceWindow = std::make_unique<SimulatedDeviceWindow> (*simulation);

    // Side by side, centred together.
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const int gap = 16, totalWidth = mainWindow->getWidth() + gap + deviceWindow->getWidth();
    const int left = screen.getX() + juce::jmax (0, (screen.getWidth() - totalWidth) / 2);
    const int top = mainWindow->getY();
    mainWindow->setTopLeftPosition (left, top);
    deviceWindow->setTopLeftPosition (left + mainWindow->getWidth() + gap, top);

    deviceWindow->onOfferedVersionChanged = [this]
    {
        // The updater collects its packages once: a new demo package needs a new updater.
        const auto position = mainWindow->getPosition();
        mainWindow.reset();
        mainWindow = createMainWindow();
        mainWindow->setTopLeftPosition (position);
    };

    if (const auto index = arguments.indexOf (recordOption); index >= 0 && index + 1 < arguments.size())
        recorder = std::make_unique<SimulationRecorder> (*simulation,
                                                         juce::File::getCurrentWorkingDirectory()
                                                             .getChildFile (arguments[index + 1].unquoted()));
}

void KavrinFirmwareUpdaterApplication::shutdown()
{
    kvu_log ("shutdown");
    kvu_log_stop();
    quitQuestion.reset();
    recorder.reset();
    deviceWindow.reset();
    mainWindow.reset();
    simulation.reset();

    // JUCE keeps the default look-and-feel by pointer: it must stop being the default first.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel.reset();
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}

void KavrinFirmwareUpdaterApplication::systemRequestedQuit()
{
    if (quitQuestion != nullptr)
        quitQuestion->requestQuit();
    else
        juce::JUCEApplicationBase::quit();
}

void KavrinFirmwareUpdaterApplication::anotherInstanceStarted (const juce::String&) {}

START_JUCE_APPLICATION (KavrinFirmwareUpdaterApplication)
