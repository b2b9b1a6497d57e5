// kvu ports and kvu identify: the MIDI ports as the selector sees them, and the device inquiry.
#include "Kvu.h"
#include "MessageLoop.h"
#include "SimulatedSession.h"

#include <iostream>

namespace
{
    // The number is the one --input and --output accept: the position plus 1. A name that is not
    // in names gives 0, because indexOf() returns -1.
    juce::var numbered (const juce::String& name, const juce::StringArray& names)
    {
        auto* port = new juce::DynamicObject();
        port->setProperty ("number", names.indexOf (name) + 1);
        port->setProperty ("name", name);
        return juce::var (port);
    }

    juce::var portList (const juce::StringArray& names)
    {
        juce::Array<juce::var> list;

        for (const auto& name : names)
            list.add (numbered (name, names));

        return list;
    }

    void printPortList (const char* title, const juce::StringArray& names)
    {
        std::cout << title << ":\n";

        if (names.isEmpty())
            std::cout << "  " << juce::translate ("(none)") << "\n";

        for (int i = 0; i < names.size(); ++i)
            std::cout << "  " << (i + 1) << "  " << names[i] << "\n";
    }

    // The text doubles as the test for a device: a result outside the map gives an empty string,
    // which identify() takes as nothing found. It stays in English here; identify() writes it so
    // in JSON and translates it on the terminal.
    juce::String modeText (MIDIPortsSelector::Result result)
    {
        static const std::map<MIDIPortsSelector::Result, juce::String> modes {
            { MIDIPortsSelector::deviceDetected,     NEEDS_TRANS ("application") },
            { MIDIPortsSelector::bootloaderDetected, NEEDS_TRANS ("bootloader") },
            { MIDIPortsSelector::panelModeDetected,  NEEDS_TRANS ("unfinished panel update") } };

        const auto found = modes.find (result);
        return found != modes.end() ? found->second : juce::String();
    }
}

//==============================================================================
bool Kvu::choosePorts (const Arguments& args, FirmwareUpdater& updater)
{
    // Both lists are read before either port is selected. The input comes first, so a wrong
    // --output returns false with the input already selected; identify() then gives up.
    for (const auto& [option, names, isInput] : { std::make_tuple ("--input", updater.getAvailableMidiInputs(), true),
                                                  std::make_tuple ("--output", updater.getAvailableMidiOutputs(), false) })
    {
        if (! args.has (option))
            continue;

        // Turns a number into its name; "Auto" passes through and is selected like a port.
        auto name = portName (args.value (option), names);

        if (name.isEmpty())
        {
            const auto* text = isInput ? NEEDS_TRANS ("no MIDI input %1 ('%2' lists them)")
                                       : NEEDS_TRANS ("no MIDI output %1 ('%2' lists them)");
            // The hint repeats --simulate, because the simulated ports are listed only with that
            // option.
            fail (juce::translate (text).replace ("%1", args.value (option).quoted())
                                        .replace ("%2", args.has ("--simulate") ? "kvu ports --simulate" : "kvu ports"),
                  ExitStatus::usage);
            return false;
        }

        if (isInput)
            updater.selectMidiInputName (name);
        else
            updater.selectMidiOutputName (name);
    }

    return true;
}

int Kvu::ports (const Arguments& args)
{
    // Created first and so destroyed last: the message thread exists before the ports are read,
    // and the message manager outlives the simulation.
    MessageLoop loop;
    // Started before the names are read and held until the function returns.
    const auto simulation = SimulatedSession::startIf (args.has ("--simulate"));
    const auto inputs = MidiPorts::getCurrentInputNames();
    const auto outputs = MidiPorts::getCurrentOutputNames();
    const auto notice = checkMidiAccess (args);

    if (args.has ("--json"))
    {
        auto* document = new juce::DynamicObject();
        document->setProperty ("inputs", portList (inputs));
        document->setProperty ("outputs", portList (outputs));

        // The key is left out when there is no notice, so its presence alone tells a script of a
        // problem.
        if (notice.title.isNotEmpty())
            document->setProperty ("problem", noticeJson (notice));

        printJson (juce::var (document));
    }
    else
    {
        // The translated string is a temporary that lives until the call returns, so the raw
        // pointer stays valid during it.
        printPortList (juce::translate ("MIDI inputs").toRawUTF8(), inputs);
        printPortList (juce::translate ("MIDI outputs").toRawUTF8(), outputs);
        std::cout << std::flush;
    }

    // The lists are what the system offers, even empty; the reason they are empty is told beside them.
    printNotice (notice);
    return ExitStatus::ok;
}

// Creates an updater, has choosePorts() pin the named ports, then runs the inquiry on a
// BackgroundJob while this thread dispatches messages. The answer comes back as the loop's status
// and is printed as JSON or as aligned text.
int Kvu::identify (const Arguments& args)
{
    MessageLoop loop;
    const auto simulation = SimulatedSession::startIf (args.has ("--simulate"));
    // Declared before updater and so destroyed after it; selector below refers to a member of it.
    FirmwareUpdater::SystemCollaborators collaborators;
    std::unique_ptr<FirmwareUpdater> updater;

    try
    {
        updater = FirmwareUpdater::createForProgram (deviceName, collaborators.with(), {});
    }
    catch (const FirmwareUpdater::FirmwareUpdaterException& e)
    {
        return fail (e.text.toUserLanguage(), ExitStatus::failed);
    }

    auto& selector = collaborators.selector;

    if (! choosePorts (args, *updater))
        return ExitStatus::usage;

    // Read here and copied into the job, so the worker thread need not ask the updater.
    const auto deviceID = updater->getMIDIDeviceID();
    // Lives outside the lambda: a job local to it would be stopped by its destructor as soon as
    // the lambda returned.
    std::unique_ptr<BackgroundJob> inquiry;

    // The loop's status carries the inquiry's Result as an int here, not an exit status, hence the
    // casts both ways.
    const auto result = (MIDIPortsSelector::Result) loop.run ([&]
    {
        inquiry = std::make_unique<BackgroundJob> ([deviceID, &selector] { return (int) selector.processMIDIDeviceInquiry (deviceID, true, 1000); },
                                                   [&loop] (int r) { loop.quit (r); });
    });

    // Waits for the thread to end, so the selector is read below with no inquiry running.
    inquiry.reset();
    const auto mode = modeText (result);
    const auto input = selector.getSelectedInputName();
    const auto output = selector.getSelectedOutputName();
    const auto version = selector.getFirmwareVersion().isNotEmpty() ? selector.getFirmwareVersion() : juce::String (NEEDS_TRANS ("unknown"));
    // The system's MIDI is checked only when nothing answered, to give a possible reason.
    const auto notice = mode.isEmpty() ? checkMidiAccess (args) : MidiAccess::Notice();

    if (args.has ("--json"))
    {
        auto* document = new juce::DynamicObject();
        // found and device are written either way; mode, version, input and output only when a
        // device answered.
        document->setProperty ("found", mode.isNotEmpty());
        document->setProperty ("device", deviceName);

        if (notice.title.isNotEmpty())
            document->setProperty ("problem", noticeJson (notice));

        if (mode.isNotEmpty())
        {
            document->setProperty ("mode", mode);
            document->setProperty ("version", version);
            document->setProperty ("input", numbered (input, MidiPorts::getCurrentInputNames()));
            document->setProperty ("output", numbered (output, MidiPorts::getCurrentOutputNames()));
        }

        printJson (juce::var (document));
    }
    else if (mode.isNotEmpty())
    {
        // The captions in the user's language, the values lined up after the longest.
        const auto captions = lineUp ({ juce::translate ("Device:"), juce::translate ("Mode:"), juce::translate ("Version:"),
                                        juce::translate ("Input:"), juce::translate ("Output:") });

        std::cout << captions[0] << deviceName << "\n"
                  << captions[1] << juce::translate (mode) << "\n"
                  << captions[2] << juce::translate (version) << "\n"
                  << captions[3] << (MidiPorts::getCurrentInputNames().indexOf (input) + 1) << "  " << input << "\n"
                  << captions[4] << (MidiPorts::getCurrentOutputNames().indexOf (output) + 1) << "  " << output << std::endl;
    }

    // Applies with --json too: the document is on stdout and these texts on stderr, so they do not
    // mix.
    if (mode.isEmpty())
    {
        fail (juce::translate ("no %1 answered on the MIDI ports").replace ("%1", deviceName), ExitStatus::noDevice);
        printNotice (notice);
        return ExitStatus::noDevice;
    }

    return ExitStatus::ok;
}
