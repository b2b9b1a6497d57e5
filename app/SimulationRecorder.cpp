/*
 * Gathers a snapshot of the program's windows and of the simulated device as plain text. Both the
 * timer and the destructor go through record(), which has describe() fill two strings, one of
 * texts and one of positions, reads the device's state from the simulation, and passes each
 * finished string to write(). That compares it with what it last wrote under the same name, so a
 * quiet session costs no disk writes for these files.
 */
#include "SimulationRecorder.h"
#include "log/Logging.h"

namespace
{
    void describe (juce::Component& window, juce::Component& parent, juce::String& texts, juce::String& layout)
    {
        for (auto* child : parent.getChildren())
        {
            // A child without an ID gets no line of its own, but its children are still visited.
            if (const auto id = child->getComponentID(); id.isNotEmpty())
            {
                // getBounds() is relative to the parent, hence the conversion from the parent's
                // space to the window's.
                const auto r = window.getLocalArea (child->getParentComponent(), child->getBounds());
                layout << id << " " << r.getX() << " " << r.getY() << " " << r.getWidth() << " " << r.getHeight() << "\n";

                juce::String text;
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    text = label->getText();
                else if (auto* button = dynamic_cast<juce::Button*> (child))
                    text = button->getButtonText() + (button->isEnabled() ? "" : " (disabled)");
                else
                    continue;

                texts << id << "=" << text.replace ("\r", "").replace ("\n", " ") << "\n";
            }

            describe (window, *child, texts, layout);
        }
    }
}

SimulationRecorder::SimulationRecorder (const Simulation& s, const juce::File& f)
    : simulation (s), folder (f)
{
    folder.createDirectory();
    startTimer (200);
}

SimulationRecorder::~SimulationRecorder()
{
    stopTimer();
    // Catches changes made since the last tick, so the simulation must still be alive here.
    record();
}

void SimulationRecorder::timerCallback()
{
    record();
}

void SimulationRecorder::record()
{
    juce::String texts, layout;

    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i))
            describe (*window, *window, texts, layout);

    write ("window.txt", texts);
    write ("layout.txt", layout);
    write ("device.txt", simulation.getDisplayText().joinIntoString ("\n") + "\n");

    const auto panel = simulation.getFrontPanel();
    write ("panel.txt", "FilterCutoff=" + juce::String (panel.filterCutoff, 2)
                          + "\nFineTune=" + juce::String (panel.fineTune, 2)
                          + "\nPitchWheel=" + juce::String (panel.pitchWheel, 2)
                          + "\nPower=" + (simulation.isPowerOn() ? "on" : "off")
                          + "\nCable=" + (simulation.isCablePlugged() ? "in" : "out") + "\n");

    if (const auto result = simulation.writeStreams (folder.getChildFile ("streams")); result.failed())
        kvu_log (result.getErrorMessage());
}

void SimulationRecorder::write (const juce::String& name, const juce::String& content)
{
    // A reference into the map: a new name starts as an empty string, and the assignment below is
    // remembered for the next pass. It happens only on success, so a failed write is tried again
    // at the next tick.
    auto& previous = written[name];

    if (previous == content)
        return;

    // Replaced whole, so a reader never sees half a file.
    if (folder.getChildFile (name).replaceWithText (content, false, false, "\n"))
        previous = content;
}
