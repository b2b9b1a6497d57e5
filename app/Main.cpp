#include "MainWindow.h"
#include "../log/Logging.h"
#include "KvuVersion.h"
#include "../midi/DeviceModels.h"

#if JUCE_LINUX
 #include "SequencerNotice.h"
 #include <iostream>
#endif

#if KVU_SIMULATED_DEVICE
 #include "SimulatedDevice.h"
#endif

KavrinFirmwareUpdaterApplication::KavrinFirmwareUpdaterApplication() = default;
KavrinFirmwareUpdaterApplication::~KavrinFirmwareUpdaterApplication() = default;

const juce::String KavrinFirmwareUpdaterApplication::getApplicationName()      { return "Orvane 44 CV Firmware Updater"; }
const juce::String KavrinFirmwareUpdaterApplication::getApplicationVersion()   { return KVU_APPLICATION_VERSION; }
bool KavrinFirmwareUpdaterApplication::moreThanOneInstanceAllowed()            { return false; }

void KavrinFirmwareUpdaterApplication::initialise (const juce::String&)
{
    const juce::String deviceName (DeviceModels::orvane44.name);

   #if JUCE_LINUX
    // Without an X server JUCE finds no screen, and a window cannot even be placed.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        const auto* display = std::getenv ("DISPLAY");
        std::cerr << getApplicationName() << ": cannot open the X display "
                  << (display != nullptr ? juce::String (display).quoted() : juce::String ("(DISPLAY is not set)"))
                  << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }
   #endif

    kvu_log_enable (deviceName);

   #if KVU_SIMULATED_DEVICE
    installSimulatedDevice();   // test builds: the MIDI ports lead to an emulated device
   #endif
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), deviceName);

   #if JUCE_LINUX && ! KVU_SIMULATED_DEVICE
    showSequencerNoticeIfUnavailable();   // only where the system's MIDI ports are used
   #endif
}

void KavrinFirmwareUpdaterApplication::shutdown()
{
    kvu_log ("shutdown");
    kvu_log_stop();
    mainWindow.reset();
}

void KavrinFirmwareUpdaterApplication::systemRequestedQuit()
{
    juce::JUCEApplicationBase::quit();
}

void KavrinFirmwareUpdaterApplication::anotherInstanceStarted (const juce::String&) {}

START_JUCE_APPLICATION (KavrinFirmwareUpdaterApplication)
