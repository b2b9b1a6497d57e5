#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

/**
    Decides what a request to quit does (the close button, Alt+F4, the system's quit): at
    once, or, while the device's flash is being erased or written, only after the user has
    answered "Quit" to a question that says what stops and the state the device is left in.

    The question is an alert that runs asynchronously: the engine and its reports carry on
    while it is shown. A further request while it is shown changes nothing. The question
    and its answer go to the log.

    Message thread only.
*/
class QuitQuestion
{
public:
    /** @param isWritingDevice  true while the device is being erased or written (asked at
                                each request, and again at the answer, for the log)
        @param deviceName       the device's name as the program knows it, for the question
        @param quit             ends the program; called at most once per "Quit" */
    QuitQuestion (std::function<bool()> isWritingDevice, juce::String deviceName, std::function<void()> quit);

    /** Closes a question still shown, without quitting. */
    ~QuitQuestion();

    /** A request to quit: quits at once unless the device is being written; then shows the
        question, or does nothing when it is already shown. */
    void requestQuit();

    /** True while the question is shown. */
    bool isAsking() const noexcept      { return alert != nullptr; }

    /** The question's texts, in the language in use. */
    static juce::String getTitle();
    juce::String getMessage() const;
    static juce::String getQuitButtonText();
    static juce::String getKeepButtonText();

private:
    void answered (bool quitNow);

    std::function<bool()> isWritingDevice;
    juce::String deviceName;
    std::function<void()> quit;
    juce::Component::SafePointer<juce::AlertWindow> alert;
    std::shared_ptr<QuitQuestion*> self;   // the alert's callback reaches this object only while it lives

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitQuestion)
};
