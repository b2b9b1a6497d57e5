// Quitting while the device's flash is erased or written asks first: a quit request mid-send
// shows the question, a second request while it is shown does nothing, "Quit" quits, and the
// engine then stops when the panel goes. (KeyboardUpdate answers "Keep updating" from the
// keyboard and sees the update to its end.)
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

    // "Quit" quits (Enter and Escape keep updating: KeyboardUpdate answers so and sees the
    // update to its end); the program's shutdown then ends the engine mid-send.
    gui_test::findButtonWithText (*alert, QuitQuestion::getQuitButtonText())->triggerClick();
    ASSERT_TRUE (test_support::pumpUntil ([&] { return quits == 1; }));
    EXPECT_FALSE (question.isAsking());
    EXPECT_TRUE (panel->isWritingDevice());

    panel.reset();   // as shutdown() does: the engine stops, a send after the packet under way

    // The device got part of the DSP firmware and nothing after it: it stays in its bootloader.
    for (const auto& stream : simulation->getDevice().getStreams())
    {
        EXPECT_EQ (stream.kind, EmulatedDevice::StreamKind::dsp);
        EXPECT_FALSE (stream.complete);
    }

    const auto status = simulation->getDevice().getStatus();
    EXPECT_EQ (status.mode, EmulatedDevice::Mode::bootloader);
    EXPECT_NE (status.streamKind, EmulatedDevice::StreamKind::panelFirmware);
    simulation.reset();
}
