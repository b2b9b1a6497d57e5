/*
 * Puts an emulated device into the running program and lets a test drive and watch it through
 * files in the home folder. One object holds the ports, which it also hands to MidiPorts, and the
 * device that sits on them. Once the device is configured and plugged in, a 100 ms timer does the
 * work: a tick takes at most one command, then writes the window's texts if they changed, then the
 * streams not yet written. JUCE runs timer callbacks on the message thread, so the reporting state
 * needs no lock.
 */
#include "SimulatedDevice.h"
#include "emulator/EmulatedDevice.h"
#include "midi/VirtualMidiPorts.h"
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    class SimulatedDevice : public juce::DeletedAtShutdown,
                            private juce::Timer
    {
    public:
        SimulatedDevice()
            : ports (std::make_shared<VirtualMidiPorts>()),
              device (std::make_unique<EmulatedDevice> (ports, EmulatedDevice::Model::orvane44))
        {
            MidiPorts::install (ports);
            device->setVersion (EmulatedDevice::Version::release (1, 3, 1));
            device->setVersionAfterUpdate (EmulatedDevice::Version::release (1, 3, 2));
            // The package is read once, here, so it has to be on the desktop before the program
            // starts.
            expectPackageOnDesktop();

            // The device's own restart after an update takes a few seconds, as the real one's does.
            auto timing = device->getTiming();
            timing.restartMs = 3000;
            device->setTiming (timing);

            device->plugIn();
            startTimer (100);
        }

        ~SimulatedDevice() override
        {
            // The timer stops first because its callback uses the device that the next line
            // destroys. The ports are withdrawn last, when this object has no device on them.
            stopTimer();
            device.reset();
            MidiPorts::install (nullptr);
        }

    private:
        static juce::File home()    { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }

        void timerCallback() override
        {
            followCommand();
            reportWindow();
            reportStreams();
        }

        void reportStreams()
        {
            const auto streams = device->getStreams();
            auto folder = home().getChildFile ("simulated-device-streams");

            // streamsReported counts the streams already written, so a tick writes just the new
            // ones: with 1 reported and 3 present, it writes 2.syx and 3.syx.
            for (auto n = streamsReported; n < streams.size(); ++n)
            {
                folder.createDirectory();
                folder.getChildFile (juce::String (n + 1) + ".syx").replaceWithData (streams[n].bytes.data(), streams[n].bytes.size());
            }

            streamsReported = streams.size();
        }

        void followCommand()
        {
            auto file = home().getChildFile ("simulated-device-command");

            if (! file.existsAsFile())
                return;

            const auto command = file.loadFileAsString().trim();
            // Deleted before the command is carried out, so that the next tick does not run it
            // again. An unknown word is used up in the same way and does nothing.
            file.deleteFile();

            if (command == "bootloader")   powerCycleIntoBootloader();
            else if (command == "restart") device->restart();
            else if (command == "unplug")  device->unplug();
            else if (command == "plugin")  device->plugIn();
            else if (command == "quit")    juce::JUCEApplicationBase::getInstance()->systemRequestedQuit();
        }

        /** The device knows when a firmware stream is complete (and restarts at once, as the
            real one does) by the length of the members of the package on the desktop, less
            the two bytes that the updater leaves unsent. */
        void expectPackageOnDesktop()
        {
            const std::pair<const char*, EmulatedDevice::StreamKind> kinds[] = {
                { "-fw2-", EmulatedDevice::StreamKind::dsp },
                { "-fw3-", EmulatedDevice::StreamKind::panelErase },
                { "-fw4-", EmulatedDevice::StreamKind::panelFirmware } };

            auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);

            for (auto& file : desktop.findChildFiles (juce::File::findFiles, false, "orvane44-*.mfw"))
            {
                juce::ZipFile package (file);

                // A member of 1000 bytes gives an expected length of 998. The subtraction is
                // clamped at 0 while still signed, because a member of 0 or 1 bytes would
                // otherwise turn into a huge size_t.
                for (int i = 0; i < package.getNumEntries(); ++i)
                    for (auto& [marker, kind] : kinds)
                        if (auto* entry = package.getEntry (i); entry->filename.contains (marker))
                            device->setExpectedStreamLength (kind, (size_t) juce::jmax ((juce::int64) 0, entry->uncompressedSize - 2));
            }
        }

        /** The user holds the bootloader keys while switching the device off and on again: a
            person takes seconds for it, long enough for several of the updater's inquiries to
            find the device gone. */
        void powerCycleIntoBootloader()
        {
            device->unplug();
            // The program may quit within these five seconds. The weak reference is then null, and
            // the late call does nothing instead of reaching a deleted object.
            juce::Timer::callAfterDelay (powerCycleMs, [safe = juce::WeakReference<SimulatedDevice> (this)]
            {
                if (auto* self = safe.get())
                    self->device->plugIn (EmulatedDevice::Boot::bootloader);
            });
        }

        void reportWindow()
        {
            juce::String state;

            // Looks only at direct children of a document window's content component; a widget
            // nested deeper is not reported.
            for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                if (auto* window = dynamic_cast<juce::DocumentWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                    if (auto* panel = window->getContentComponent())
                        for (auto* child : panel->getChildren())
                        {
                            if (child->getComponentID().isEmpty())
                                continue;

                            // A child that is neither a label nor a button still gets its line,
                            // with nothing after the equals sign. Line breaks in a text become
                            // spaces, which keeps one widget to one line.
                            juce::String text;
                            if (auto* label = dynamic_cast<juce::Label*> (child))       text = label->getText();
                            if (auto* button = dynamic_cast<juce::Button*> (child))     text = button->getButtonText()
                                                                                               + (button->isEnabled() ? "" : " (disabled)");
                            state << child->getComponentID() << "=" << text.replace ("\n", " ") << "\n";
                        }

            // Nothing is written until a first widget shows up, as lastState starts empty. When
            // the widgets go away, the state is empty again and replaces the last texts.
            if (state != lastState)
            {
                lastState = state;
                home().getChildFile ("simulated-window-state").replaceWithText (state);
            }
        }

        // Must stay above device: members are initialised in the order of declaration, and the
        // device is built from these ports.
        std::shared_ptr<VirtualMidiPorts> ports;
        std::unique_ptr<EmulatedDevice> device;
        juce::String lastState;
        size_t streamsReported = 0;
        static constexpr int powerCycleMs = 5000;

        JUCE_DECLARE_WEAK_REFERENCEABLE (SimulatedDevice)
    };
}

// Call it once, on the message thread: the object starts a juce::Timer, and a second one would
// compete for the same command file.
void installSimulatedDevice()
{
    new SimulatedDevice();   // a DeletedAtShutdown: JUCE deletes it after the window has gone
}
