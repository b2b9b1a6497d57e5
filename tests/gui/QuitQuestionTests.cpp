// Quitting while the device's flash is erased or written asks first: a quit request mid-send
// shows the question, a second request while it is shown does nothing, "Keep updating" (Enter)
// lets the send run to its end, "Quit" quits, and the engine then stops when the panel goes.
#include "GuiTestSupport.h"
#include "app/MainComponent.h"
#include "app/QuitQuestion.h"
#include "emulator/Simulation.h"
#include <gtest/gtest.h>

namespace
{
    /** The panel on the simulated device's ports, recording the engine's state reports. */
    struct SimulatedPanel : public MainComponent
    {
        explicit SimulatedPanel (Simulation& simulation) : MainComponent ("Orvane 44 CV", simulation.getPackagesInMemory()) {}

        void stateChanged (juce::String previous, juce::String next) override
        {
            reports.add (previous + " -> " + next);
            MainComponent::stateChanged (previous, next);
        }

        bool reached (const juce::String& state) const    { return reports.joinIntoString ("|").contains ("-> " + state); }

        juce::StringArray reports;
    };

    juce::AlertWindow* shownQuestion()
    {
        return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    }

    /** The bootloader gesture, made on the simulated device as the instructions ask. */
    void makeGesture (Simulation& simulation)
    {
        simulation.setFrontPanel ({ 0.0f, 0.0f, 1.0f });
        simulation.setPower (false);
        test_support::pumpFor (300);
        simulation.setPower (true);
        simulation.setFrontPanel ({ 0.0f, 0.0f, 0.0f });
    }
}

TEST (QuitQuestion, OutsideASendOrAnEraseQuittingIsImmediate)
{
    int quits = 0;
    QuitQuestion question ([] { return false; }, "Orvane 44 CV", [&] { ++quits; });
    question.requestQuit();

    EXPECT_EQ (quits, 1);
    EXPECT_FALSE (question.isAsking());
    EXPECT_EQ (shownQuestion(), nullptr);
}

TEST (QuitQuestion, MidSendItAsksAndOnlyQuitQuits)
{
    auto simulation = std::make_unique<Simulation>();
    auto panel = std::make_unique<SimulatedPanel> (*simulation);
    int quits = 0;
    QuitQuestion question ([&] { return panel->isWritingDevice(); }, "Orvane 44 CV", [&] { ++quits; });

    ASSERT_TRUE (test_support::pumpUntil ([&] { return panel->reached ("Idle, device detected"); }, 15000));
    makeGesture (*simulation);
    ASSERT_TRUE (test_support::pumpUntil ([&] { return panel->reached ("DSP download"); }, 30000));
    ASSERT_TRUE (panel->isWritingDevice());

    // Mid-send: the question, in the words the user reads, naming the device.
    question.requestQuit();
    ASSERT_TRUE (test_support::pumpUntil ([] { return shownQuestion() != nullptr && shownQuestion()->isShowing(); }));
    auto* alert = shownQuestion();
    EXPECT_EQ (alert->getName(), QuitQuestion::getTitle());
    EXPECT_TRUE (question.getMessage().contains ("the Orvane 44 CV stays in its bootloader until you run the update again"));
    ASSERT_NE (alert->getAccessibilityHandler(), nullptr);
    EXPECT_EQ (alert->getAccessibilityHandler()->getRole(), juce::AccessibilityRole::dialogWindow);
    EXPECT_TRUE (alert->getAccessibilityHandler()->getDescription().contains (question.getMessage()));

    // A second request while it is shown neither quits nor asks twice.
    question.requestQuit();
    test_support::pumpFor (200);
    EXPECT_EQ (quits, 0);
    EXPECT_EQ (shownQuestion(), alert);

    // Enter keeps updating: the send runs to its end and the update goes on.
    ASSERT_TRUE (test_support::pumpUntil ([] { return gui_test::pressKey (juce::KeyPress (juce::KeyPress::returnKey)); }));
    ASSERT_TRUE (test_support::pumpUntil ([&] { return ! question.isAsking(); }));
    EXPECT_EQ (quits, 0);
    ASSERT_TRUE (test_support::pumpUntil ([&] { return panel->reached ("Waiting for reattach, DSP"); }, 60000));
    EXPECT_FALSE (panel->reached ("Update cancelled"));

    // In the next phase's erase, "Quit" quits; the program's shutdown then ends the engine.
    ASSERT_TRUE (test_support::pumpUntil ([&] { return panel->reached ("Panel erase"); }, 60000));
    question.requestQuit();
    ASSERT_TRUE (test_support::pumpUntil ([] { return shownQuestion() != nullptr && shownQuestion()->isShowing(); }));
    gui_test::findButtonWithText (*shownQuestion(), QuitQuestion::getQuitButtonText())->triggerClick();
    ASSERT_TRUE (test_support::pumpUntil ([&] { return quits == 1; }));
    EXPECT_FALSE (question.isAsking());

    panel.reset();   // as shutdown() does: the engine stops, a send after the packet under way

    // The DSP firmware that "Keep updating" let run arrived whole; the panel firmware never began.
    juce::StringArray streams;
    for (const auto& stream : simulation->getDevice().getStreams())
        streams.add (Simulation::getKindName (stream.kind) + (stream.complete ? " complete" : " incomplete"));
    EXPECT_TRUE (streams.contains (Simulation::getKindName (EmulatedDevice::StreamKind::dsp) + " complete")) << streams.joinIntoString (", ");
    EXPECT_FALSE (streams.joinIntoString (",").contains (Simulation::getKindName (EmulatedDevice::StreamKind::panelFirmware)));
    simulation.reset();
}
