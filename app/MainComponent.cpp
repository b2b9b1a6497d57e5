#include "MainComponent.h"
#include "../log/Logging.h"
#include "BinaryData.h"

MainComponent::MainComponent (juce::String deviceName)
{
    setSize (640, 320);
    startUp (deviceName);
}

MainComponent::~MainComponent()
{
    // The engine goes first: it may be waiting for this panel to take a report.
    updater.reset();
}

juce::StringArray MainComponent::getPackageFolders()
{
    juce::StringArray folders;

   #if JUCE_MAC
    folders.add (juce::File::getSpecialLocation (juce::File::currentApplicationFile).getFullPathName()
                   + "/Contents/Resources/dist");
   #else
    folders.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getFullPathName());
   #endif

    folders.add (juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getFullPathName());
    return folders;
}

juce::File MainComponent::getDefinitionsFile()
{
   #if JUCE_MAC
    auto onDesktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("StateMachines.xml");

    if (onDesktop.exists())
        return onDesktop;

    return juce::File::getSpecialLocation (juce::File::currentApplicationFile)
             .getChildFile ("Contents/Resources/StateMachines.xml");
   #else
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
             .getParentDirectory().getChildFile ("StateMachines.xml");
   #endif
}

static void requestQuit()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void MainComponent::startUp (const juce::String& deviceName)
{
    try
    {
        auto folders = getPackageFolders();
        auto definitions = getDefinitionsFile();

        if (definitions.exists())
        {
            updater = std::make_unique<FirmwareUpdater> (definitions, deviceName, false, this, folders);
            kvu_log ("Using state machine definition in " + definitions.getFullPathName());
        }
        else
        {
            updater = std::make_unique<FirmwareUpdater> (juce::String (BinaryData::StateMachines_xml),
                                                         deviceName, false, this, folders);
            kvu_log ("Using inbuilt state machine definitions");
        }

        updater->setAdvancedMode (false);

        if (! updater->getAvailableFirmwares().isEmpty())
        {
            updater->selectFirmware (updater->getLatestAvailableFirmware());
            updater->start();
        }
        else
        {
            juce::AlertWindow alert (juce::translate ("Error..."),
                                     juce::translate ("No firmware file was found.\n\nThe application will quit."),
                                     juce::MessageBoxIconType::WarningIcon);
            alert.addButton (juce::translate ("OK"), 1);
            alert.runModalLoop();

            requestQuit();
        }
    }
    catch (const FirmwareUpdater::FirmwareUpdaterException& e)
    {
        if (e.code == 0)
            juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon,
                                               juce::translate ("Bad XML Document"),
                                               e.message);

        updater.reset();
        requestQuit();
    }
}

void MainComponent::stateChanged (juce::String, juce::String) {}
void MainComponent::updateTextField (juce::String, juce::String, bool) {}
void MainComponent::updateButton (juce::String, juce::String, bool) {}
void MainComponent::print (juce::String text, bool) { std::cout << text << std::endl; }
void MainComponent::downloadingProgress (double) {}
