/*
 * Runs a firmware update as a dialogue on the terminal. begin() chooses a package, builds the
 * updater, opens the input and starts the machine; from there the updater's reports and the user's
 * events take turns on the message thread. stateChanged() notes what a state sends and whether the
 * button leads anywhere, updateButton() turns an offered button into a prompt, and handle() turns
 * keys and signals into clicks or an end. The run ends in finish(), which acts once; reports reach
 * it through finishLater(), because the engine waits while a report is handled.
 */
#include "TerminalUpdate.h"
#include "Kvu.h"
#include "engine/StateRoles.h"
#include "firmware/FirmwareFileNames.h"
#include "midi/FirmwareVersion.h"
#include "firmware/ProgramFolders.h"
#include "lang/Translations.h"

#include <iostream>
#include <unistd.h>

namespace
{
    const juce::String instructionsFieldName ("InstructionsField");
    const juce::String progressFieldName ("Installing");

    /** How the panel's fields are called when their texts are printed. */
    juce::String captionOf (const juce::String& fieldName)
    {
        static const std::map<juce::String, juce::String> captions {
            { "InstalledVersion", NEEDS_TRANS ("Installed version") },
            { "AvailableVersion", NEEDS_TRANS ("Available version") } };

        const auto found = captions.find (fieldName);
        return found != captions.end() ? juce::translate (found->second) : fieldName;
    }
}

//==============================================================================
TerminalUpdate::TerminalUpdate (MessageLoop& l, const Arguments& args)
    : loop (l), arguments (args), yes (args.has ("--yes")),
      progress (std::cout, ::isatty (STDOUT_FILENO) != 0)
{
}

TerminalUpdate::~TerminalUpdate()
{
    stopTimer();

    // The engine first: it may be waiting for a report, and none may reach what is gone.
    updater.reset();
    input.reset();
    // Last, since the updater works with the simulated device.
    simulation.reset();
}

//==============================================================================
void TerminalUpdate::begin()
{
    // Null without --simulate; the later tests for a simulated run are tests of this pointer.
    simulation = SimulatedSession::startIf (arguments.has ("--simulate"));
    juce::StringArray packageFolders;

    if (! choosePackage (packageFolders))
        return;

    try
    {
        updater = FirmwareUpdater::createForProgram (Kvu::deviceName, collaborators.with (this), packageFolders,
                                                     simulation != nullptr ? simulation->getPackages() : FirmwareUpdater::PackagesInMemory());
    }
    catch (const FirmwareUpdater::FirmwareUpdaterException& e)
    {
        return finish (ExitStatus::failed, e.text.toUserLanguage());
    }

    // Each update's transcript is kept for a support report (kvu report, the window's).
    updater->setRecorder (&recorder);

    const auto version = chosenVersion.isNotEmpty() ? chosenVersion : updater->getLatestAvailableFirmware();

    if (version.isEmpty() || ! updater->selectFirmware (version))
        return finish (ExitStatus::failed, juce::translate ("No firmware file was found."));

    // The package whose members are sent is the one the updater took; its sizes give the
    // progress line its bytes.
    package = updater->getAvailableFirmware (version);

    if (! Kvu::choosePorts (arguments, *updater))
        return finish (ExitStatus::usage, {});

    std::cout << captionOf ("AvailableVersion") << ": " << version << std::endl;

    // Made only after the last refusal, so a run that fails earlier leaves the terminal and the
    // signal handlers alone.
    input = std::make_unique<TerminalInput> ([this] (TerminalInput::Event e) { handle (e); });
    updater->start();
}

// False means that finish() has already been called with the reason, so the caller has only to
// return.
bool TerminalUpdate::choosePackage (juce::StringArray& packageFolders)
{
    if (arguments.has ("--package"))
    {
        if (simulation != nullptr)
        {
            finish (ExitStatus::usage, "kvu: " + juce::translate ("the simulated device takes its demo package; --package does not go with --simulate"));
            return false;
        }

        // Checked here for the refusal's reason, before any updater exists; the updater then
        // collects it as any package.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (arguments.value ("--package"));
        const auto verification = FirmwarePackage::verify (file);

        if (! verification.isAccepted())
        {
            finish (ExitStatus::failed, TranslatableText::fillIn (juce::translate ("The package %1 is refused: %2"),
                                                                  { file.getFullPathName(), verification.refusal.toUserLanguage() }));
            return false;
        }

        // Fixes the version to that of the verified file, so that begin() selects it instead of
        // asking the updater for the newest.
        chosenVersion = FirmwareVersion::toText (verification.version);
        packageFolders.add (file.getFullPathName());
        return true;
    }

    if (simulation != nullptr)
    {
        // The demo package alone: nothing on the desktop may take its place.
        chosenVersion = simulation->getOfferedVersion();
        return true;
    }

    // The program's own places: the updater takes the newest package it finds there.
    packageFolders = ProgramFolders::getPackageFolders();
    return true;
}

//==============================================================================
void TerminalUpdate::stateChanged (juce::String, juce::String newState)
{
    progress.finish();
    state = newState;
    stateFirmwareBytes = firmwareBytesOf (newState);
    // The button's look may outlive a state while its target does not, so the target is looked up
    // again under the name last reported.
    button.hasTarget = hasButtonTarget (newState, button.name);
}

const FirmwareUpdater::StatesMachine::State* TerminalUpdate::findState (const juce::String& stateName) const
{
    // Null before begin() has built the updater and after finish() has let it go.
    const auto* machine = updater != nullptr ? updater->getStatesMachine() : nullptr;
    return machine != nullptr ? machine->getState (stateName) : nullptr;
}

bool TerminalUpdate::hasButtonTarget (const juce::String& stateName, const juce::String& buttonName) const
{
    // The same look-up as a click's.
    const auto* entered = findState (stateName);
    return entered != nullptr && entered->getButtonTarget (buttonName).isNotEmpty();
}

StateRoles TerminalUpdate::rolesOf (const juce::String& stateName) const
{
    const auto* machine = updater != nullptr ? updater->getStatesMachine() : nullptr;
    return machine != nullptr ? StateRoles::of (*machine, stateName) : StateRoles();
}

juce::int64 TerminalUpdate::firmwareBytesOf (const juce::String& stateName) const
{
    const auto* entered = findState (stateName);

    if (entered == nullptr)
        return 0;

    // The first send instruction whose member the package holds gives the size; one whose member
    // is not found is passed over. If none fits, the result is 0.
    for (const auto& instruction : entered->_instructions)
    {
        if (auto* send = dynamic_cast<FirmwareUpdater::StatesMachine::State::SendSysExInstruction*> (instruction.get()))
        {
            const auto name = getFirmwareMemberName (send->_messageKind, updater->getSelectedFirmwareVersion());

            if (const auto* member = package != nullptr ? package->findMember (name) : nullptr)
                return member->getSize();
        }
    }

    return 0;
}

void TerminalUpdate::updateTextField (juce::String name, juce::String text, bool visible)
{
    if (name == progressFieldName)
        return;   // the progress line stands for it

    text = Translations::translateDefinitionText (text).trim();

    // Hidden and empty texts are not remembered, so a text that is hidden and then shown again
    // unchanged is not printed twice.
    if (! visible || text.isEmpty() || shownTexts[name] == text)
        return;

    shownTexts[name] = text;

    if (name == instructionsFieldName)
        sayParagraph (text);
    else
        say (captionOf (name) + ": " + text);
}

void TerminalUpdate::updateButton (juce::String name, juce::String text, bool enabled)
{
    // Both are read before the button is replaced. A report that leaves an offered button's text
    // and enabled flag as they were then prints no second prompt and, with --yes, makes no second
    // click.
    const auto wasOffered = button.offersCancel() || button.offersInstall();
    const auto sameLook = button.enabled == enabled && button.text == text;
    button = { name, text, enabled, hasButtonTarget (state, name) };

    if (! (button.offersCancel() || button.offersInstall()) || (wasOffered && sameLook))
        return;

    if (button.offersCancel())
    {
        say (juce::translate ("(Press c or Ctrl-C to cancel.)"));
    }
    else if (yes)
    {
        say ("[" + Translations::translateDefinitionText (text) + ": --yes]");
        // The click gets a message of its own, so this report returns to the engine first; click()
        // then checks that the run has not ended meanwhile.
        juce::MessageManager::callAsync ([this] { click(); });
    }
    else
    {
        // The button's word as a verb: "Press Enter to install".
        say (juce::translate ("Press Enter to %1, or c to leave.").replace ("%1", Translations::translateDefinitionText (text).toLowerCase()));

        // The input closed before this prompt, so no answer can come. handle() covers the opposite
        // order, when it closes while Install is already offered.
        if (inputClosed)
            finishLater (ExitStatus::failed, juce::translate ("No answer: standard input is closed."));
    }
}

void TerminalUpdate::print (juce::String text, bool)
{
    say (text);
}

// Reports are dropped when the state's send has no known size and the package is missing or empty.
// With members but no size, a line still starts, with 0 as its byte count.
void TerminalUpdate::downloadingProgress (double fraction)
{
    // A send's first report, and the report at every state entry, say 0: the line starts
    // with the first byte handed on.
    if (stateFirmwareBytes <= 0 && (package == nullptr || package->getMembers().empty()))
        return;

    if (! progress.isActive())
    {
        if (fraction <= 0.0)
            return;

        progress.start (stateFirmwareBytes, fraction);
    }

    progress.update (fraction);
    afterBlankLine = false;
}

void TerminalUpdate::instructionsDone (juce::String stateName)
{
    const auto roles = rolesOf (stateName);

    if (roles.endsUpdate())
    {
        // Reaching the verdict is not success in itself: the device must also report the selected
        // version. Another ending gives failed without that question.
        const bool succeeded = roles.ending == StateRoles::Ending::verdict && updater->deviceReportsSelectedFirmware();
        finishLater (succeeded ? ExitStatus::ok : ExitStatus::failed);
        return;
    }

    // The simulated hands keep the power off until the updater shows that it noticed, as
    // its texts ask a person to.
    if (simulation != nullptr && ! roles.asksForBootloader)
        simulation->powerOnAgain();

    // Someone must make the bootloader gesture on the simulated device when the texts ask
    // for it: with --yes the simulated hands, once, a moment later; otherwise the user, by
    // pressing Enter.
    if (simulation != nullptr && roles.asksForBootloader)
    {
        // Without --yes the hint is printed each time such a state has run its instructions; with
        // it, handsDone keeps the timer from being started twice.
        if (! yes)
            say (juce::translate ("[simulated device] Press Enter to make the gesture on the simulated device."));
        else if (! handsDone)
            startTimer (simulatedHandsDelayMs);

        handsDone = true;
    }
}

void TerminalUpdate::timerCallback()
{
    // juce::Timer repeats until it is stopped, and one gesture is wanted.
    stopTimer();
    makeGesture();
}

void TerminalUpdate::makeGesture()
{
    // The state may have moved on during the timer's 1500 ms, and Enter can come in any state; the
    // power is cut only while the gesture is asked for. Callers make sure that simulation is not
    // null.
    if (! rolesOf (state).asksForBootloader || finished)
        return;

    say (juce::translate ("[simulated device] Filter Cutoff and Fine Tune to minimum; the power off and on again, holding the Pitch Wheel up."));
    simulation->restartIntoBootloader();
}

//==============================================================================
void TerminalUpdate::handle (TerminalInput::Event event)
{
    // Events queued before the input was destroyed can still arrive after the end.
    if (finished)
        return;

    switch (event)
    {
        case TerminalInput::Event::enter:
            // An offered Install takes Enter before the gesture does. With --yes the gesture is
            // the timer's, so Enter does not make it.
            if (button.offersInstall())
                click();
            else if (simulation != nullptr && ! yes)
                makeGesture();
            break;

        case TerminalInput::Event::cancelKey:
            // Goes through interrupt() and so shares cancelRequested with Ctrl-C: a second c while
            // Cancel is still offered ends the run.
            if (button.offersCancel())
                interrupt();
            else if (button.offersInstall())
                finish (ExitStatus::failed, juce::translate ("Left without installing."));
            break;

        case TerminalInput::Event::interrupt:
            interrupt();
            break;

        case TerminalInput::Event::terminate:
            finish (ExitStatus::failed, juce::translate ("Stopped."));
            break;

        case TerminalInput::Event::endOfInput:
            // Not an end in itself: a send under way or a run with --yes needs no more keys. The
            // flag is kept for a later Install prompt.
            inputClosed = true;

            if (button.offersInstall() && ! yes)
                finish (ExitStatus::failed, juce::translate ("No answer: standard input is closed."));
            break;
    }
}

void TerminalUpdate::click()
{
    if (updater != nullptr && ! finished)
        updater->buttonClicked (button.name);
}

void TerminalUpdate::interrupt()
{
    // cancelRequested is not cleared again, so the run has one cancel. With Cancel offered, the
    // first Ctrl-C clicks it and the second finishes with failed; with none offered, the first
    // already finishes.
    if (button.offersCancel() && ! cancelRequested)
    {
        cancelRequested = true;
        say (juce::translate ("Cancelling ... (Ctrl-C again quits once the engine has stopped.)"));
        click();
        return;
    }

    finish (ExitStatus::failed, juce::translate ("Stopped."));
}

//==============================================================================
void TerminalUpdate::say (const juce::String& text)
{
    progress.finish();
    std::cout << text << std::endl;
    afterBlankLine = false;
}

void TerminalUpdate::sayParagraph (const juce::String& text)
{
    progress.finish();
    // Of two paragraphs in a row, the second adds no blank line in front, as the first has left
    // one behind.
    std::cout << (afterBlankLine ? "" : "\n") << text << "\n" << std::endl;
    afterBlankLine = true;
}

void TerminalUpdate::finishLater (int status, const juce::String& message)
{
    // Reports arrive while the engine waits for them: it is stopped from a message of its own.
    juce::MessageManager::callAsync ([this, status, message] { finish (status, message); });
}

void TerminalUpdate::finish (int status, const juce::String& message)
{
    // Several ends can be queued, such as a verdict and a Ctrl-C; the first one sets the exit
    // status.
    if (finished)
        return;

    // Set before the engine stops, so that handle(), click() and makeGesture() turn away what is
    // still queued.
    finished = true;
    stopTimer();
    progress.finish();

    // Stopping the engine ends a send after the packet under way; the sender is joined.
    updater.reset();
    input.reset();

    // Recording waits until the updater is gone and its send has ended; the simulation itself
    // stays alive for it.
    if (simulation != nullptr && arguments.has ("--record"))
    {
        const auto recorded = simulation->record (juce::File::getCurrentWorkingDirectory().getChildFile (arguments.value ("--record")));

        if (recorded.failed())
            Kvu::fail (recorded.getErrorMessage(), status);
    }

    if (message.isNotEmpty())
        (status == ExitStatus::ok ? std::cout : std::cerr) << message << std::endl;

    loop.quit (status);
}

//==============================================================================
int Kvu::update (const Arguments& args)
{
    if (args.has ("--record") && ! args.has ("--simulate"))
        throw Arguments::UsageError { juce::translate ("--record needs --simulate") };

    MessageLoop loop;
    // Declared after the loop it refers to, so that it is destroyed first.
    TerminalUpdate session (loop, args);
    return loop.run ([&session] { session.begin(); });
}
