#include "MainWindow.h"
#include "../log/Logging.h"

#if KVU_SIMULATED_DEVICE
 #include "SimulatedDevice.h"
#endif

class KavrinFirmwareUpdaterApplication : public juce::JUCEApplication
{
public:
    KavrinFirmwareUpdaterApplication() = default;

    const juce::String getApplicationName() override       { return "Orvane 44 CV Firmware Updater"; }
    const juce::String getApplicationVersion() override    { return "1.3.1"; }
    bool moreThanOneInstanceAllowed() override             { return false; }

    void initialise (const juce::String&) override
    {
        const juce::String deviceName ("Orvane 44 CV");

        kvu_log_enable (deviceName);

       #if KVU_SIMULATED_DEVICE
        installSimulatedDevice();   // test builds: the MIDI ports lead to an emulated device
       #endif
        mainWindow = std::make_unique<MainWindow> (getApplicationName(), deviceName);
    }

    void shutdown() override
    {
        kvu_log ("shutdown");
        kvu_log_stop();
        mainWindow.reset();
    }

    void systemRequestedQuit() override
    {
        juce::JUCEApplicationBase::quit();
    }

    void anotherInstanceStarted (const juce::String&) override {}

private:
    std::unique_ptr<MainWindow> mainWindow;
};

START_JUCE_APPLICATION (KavrinFirmwareUpdaterApplication)
