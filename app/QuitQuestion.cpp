/*
 * Turns a request to quit into an immediate quit or into an alert whose answer decides.
 * requestQuit shows the alert and returns at once; the answer comes later through the modal
 * callback to answered. The alert pointer doubles as the state: while it is set, a question is
 * open and further requests are dropped.
 */
#include "QuitQuestion.h"
#include "log/Logging.h"

QuitQuestion::QuitQuestion (std::function<bool()> writing, juce::String name, std::function<void()> quitProgram)
    : isWritingDevice (std::move (writing)),
      deviceName (std::move (name)),
      quit (std::move (quitProgram)),
      self (std::make_shared<QuitQuestion*> (this))
{
    jassert (isWritingDevice != nullptr && quit != nullptr);
}

QuitQuestion::~QuitQuestion()
{
    *self = nullptr;

    if (alert != nullptr)
        alert->exitModalState (0);   // the callback finds nothing to answer; the alert deletes itself
}

juce::String QuitQuestion::getTitle()            { return juce::translate ("Quit during the update?"); }
juce::String QuitQuestion::getQuitButtonText()   { return juce::translate ("Quit"); }
juce::String QuitQuestion::getKeepButtonText()   { return juce::translate ("Keep updating"); }

juce::String QuitQuestion::getMessage() const
{
    // The name goes in after the translation, so the text looked up is the same for every device.
    return juce::translate ("The firmware update is still running. If you quit now, the update stops and the %1 stays in its bootloader until you run the update again.")
             .replace ("%1", deviceName);
}

void QuitQuestion::requestQuit()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (alert != nullptr)
    {
        kvu_log ("Quit requested again while the question is shown: ignored");
        return;
    }

    if (! isWritingDevice())
    {
        quit();
        return;
    }

    kvu_log ("Quit requested while the device is being written: asking");

    // Keeping on is the answer to Enter and Escape: a stray key must not end the update.
    auto* box = new juce::AlertWindow (getTitle(), getMessage(), juce::MessageBoxIconType::WarningIcon);
    box->addButton (getQuitButtonText(), 1);
    box->addButton (getKeepButtonText(), 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    alert = box;

    // The alert deletes itself when dismissed, and its callback may outlast this object, so it
    // goes through the weak pointer instead of capturing this.
    box->enterModalState (true, juce::ModalCallbackFunction::create ([weak = std::weak_ptr<QuitQuestion*> (self)] (int result)
    {
        if (auto owner = weak.lock(); owner != nullptr && *owner != nullptr)
            (*owner)->answered (result == 1);
    }), true);

    // The button is found by its text, so the two button texts must differ in every language. It
    // can take the focus only now that the alert is on screen.
    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == getKeepButtonText())
            button->grabKeyboardFocus();
}

void QuitQuestion::answered (bool quitNow)
{
    // Cleared before quit is called, so that isAsking is already false by then.
    alert = nullptr;
    kvu_log (juce::String ("Quit question answered: ") + (quitNow ? "quit" : "keep updating")
             + (isWritingDevice() ? "" : " (the device was no longer being written)"));

    if (quitNow)
        quit();
}
