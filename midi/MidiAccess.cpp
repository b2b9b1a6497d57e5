/*
 * Finds out whether the system's MIDI ports can be reached and turns the answer into a notice for
 * the user. check() runs the whole path: where the rules name a sequencer it examines only that
 * device, otherwise it surveys the current ports, reduces the result to one problem and words that
 * problem. The same rules go to each step, and the Survey carries the findings between them, so
 * nothing is remembered from one call to the next.
 */
#include "MidiAccess.h"
#include "log/Logging.h"

namespace
{
    // openInput() needs a callback even for a trial opening. These inputs are never started, so
    // nothing is delivered to it.
    struct IgnoredInput : MidiPorts::InputCallback
    {
        void handleIncomingMidiMessage (const juce::String&, const juce::MidiMessage&) override {}
    };

    juce::String quotedList (const juce::StringArray& names)
    {
        juce::StringArray quoted;

        for (auto& name : names)
            quoted.add (name.quoted());

        // No names give an empty text and one name stands alone. The line below needs at least
        // two.
        if (quoted.size() < 2)
            return quoted.joinIntoString ({});

        // The third argument is a number of elements: for A, B and C it is 2, which gives "A", "B"
        // and "C" with the last name joined by the translated "and".
        return juce::translate ("%1 and %2").replace ("%1", quoted.joinIntoString (", ", 0, quoted.size() - 1))
                                            .replace ("%2", quoted[quoted.size() - 1]);
    }
}

MidiAccess::Survey MidiAccess::survey (MidiPorts& ports, const Rules& rules)
{
    Survey result;
    // Copies taken before anything is opened, so a port that disappears during the survey can
    // still be named.
    const auto inputs = ports.getInputNames();
    const auto outputs = ports.getOutputNames();
    result.inputs = inputs.size();
    result.outputs = outputs.size();

    if (! rules.portsAreExclusive)
        return result;

    IgnoredInput ignored;

    // Each port is closed again at once: the engine opens what it needs itself. An input
    // does not say why it failed: one that has left the lists since has vanished.
    for (int i = 0; i < inputs.size(); ++i)
    {
        // The opened port is a temporary, destroyed at the end of this condition, so it is closed
        // before the next one is tried.
        if (ports.openInput (i, ignored) != nullptr)
            continue;

        if (ports.getInputNames().contains (inputs[i]))
        {
            result.unopened.addIfNotAlreadyThere (inputs[i]);
        }
        else
        {
            result.vanished.addIfNotAlreadyThere (inputs[i]);
            // Counted apart from the names: vanished drops duplicates and also takes outputs, so
            // its size would not tell how many inputs went.
            ++result.inputsVanished;
        }
    }

    for (int i = 0; i < outputs.size(); ++i)
    {
        // Unlike an input, an output gives its reason, so the list need not be read again. A
        // reason other than gone or inUse is only logged and leads to no notice.
        auto failure = MidiPorts::OpenFailure::none;

        if (ports.openOutput (i, &failure) != nullptr)
            continue;

        if (failure == MidiPorts::OpenFailure::gone)
            result.vanished.addIfNotAlreadyThere (outputs[i]);
        else if (failure == MidiPorts::OpenFailure::inUse)
            result.unopened.addIfNotAlreadyThere (outputs[i]);
        else
            kvu_log ("MIDI output " + outputs[i].quoted() + " would not open, for a reason the system did not tell");
    }

    return result;
}

MidiAccess::Problem MidiAccess::diagnose (const Survey& survey, const Rules& rules)
{
    // A port held elsewhere says more than an empty list: it names what to close.
    if (rules.portsAreExclusive && ! survey.unopened.isEmpty())
        return Problem::portsInUse;

    // With 2 inputs listed and 2 vanished, 0 remain and this is noInputs; with 1 vanished, 1
    // remains and it is not.
    if (rules.reportsMissingInputs && survey.inputs - survey.inputsVanished <= 0)
        return Problem::noInputs;

    return Problem::none;
}

MidiAccess::Notice MidiAccess::describe (Problem problem, const Survey& survey, const Rules& rules)
{
    const juce::String system (rules.systemName);

    switch (problem)
    {
        case Problem::noInputs:
            // The texts in the user's language (juce::translate), the names filled in.
            return { juce::translate ("No MIDI Device"),
                     juce::translate ("%1 lists no MIDI input, so no device can answer the updater.\n\n"
                                      "Connect the synthesizer with its USB cable and switch it on: the updater finds it as soon as "
                                      "%1 lists it. If it does not appear, try another USB port or cable.").replace ("%1", system) };

        case Problem::portsInUse:
        {
            const bool one = survey.unopened.size() == 1;
            const auto message = one ? juce::translate ("Another program is using the MIDI port %2, and %1 lets only one program at a time "
                                                        "use a MIDI port, so the updater cannot reach a device there.\n\n"
                                                        "Close the other program (a music program, say) or make it let go of the port, "
                                                        "then start the updater again.")
                                     : juce::translate ("Another program is using the MIDI ports %2, and %1 lets only one program at a time "
                                                        "use a MIDI port, so the updater cannot reach a device there.\n\n"
                                                        "Close the other program (a music program, say) or make it let go of the port, "
                                                        "then start the updater again.");
            // The port names go in last, so a "%1" inside a port's name is left as it is.
            return { juce::translate ("MIDI Port In Use"),
                     message.replace ("%1", system).replace ("%2", quotedList (survey.unopened)) };
        }

        case Problem::none:
            break;
    }

    return {};
}

MidiAccess::Notice MidiAccess::check (const Rules& rules)
{
    // Without its sequencer no port can ever appear, and the port lists would only be empty.
    if (rules.sequencer != nullptr)
    {
        const auto problem = describeSequencerProblem (juce::File (rules.sequencer));

        if (problem.isNotEmpty())
            return { juce::translate ("No MIDI Access"), problem };

        // Ends here even if no port is listed: under rules with a sequencer, the survey is never
        // made.
        return {};
    }

    // Returns before getCurrent(), which would create the system ports at their first use.
    if (! (rules.portsAreExclusive || rules.reportsMissingInputs))
        return {};

    // Holding the shared pointer keeps these ports alive through the survey, even if others are
    // installed meanwhile.
    const auto ports = MidiPorts::getCurrent();

    if (ports == nullptr)
        return {};

    const auto found = survey (*ports, rules);
    return describe (diagnose (found, rules), found, rules);
}
