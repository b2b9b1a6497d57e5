// What the user is told when the system's MIDI leaves no way to a device: no input listed,
// or ports that another program holds where the system gives a port to one program only.
#include "midi/MidiAccess.h"
#include <gtest/gtest.h>

namespace
{
    /** Ports of these names; those named in "held" will not open, as when another program has
        them, and those named in "vanishing" leave the lists as they are opened (the device was
        unplugged), the output saying so. */
    class HeldPorts : public MidiPorts
    {
    public:
        // The vanishing list defaults to empty, so the first test's table, which passes three
        // lists, has ports that are only free or held.
        HeldPorts (juce::StringArray in, juce::StringArray out, juce::StringArray h, juce::StringArray v = {})
            : inputs (std::move (in)), outputs (std::move (out)), held (std::move (h)), vanishing (std::move (v)) {}

        // The names are worked out afresh on each call, so a port that vanished in an open is
        // missing from the next listing. That change is how a caller can notice the unplugging.
        juce::StringArray getInputNames() override  { return without (inputs, vanished); }
        juce::StringArray getOutputNames() override { return without (outputs, vanished); }

        std::unique_ptr<Input> openInput (int index, InputCallback&) override
        {
            // Counted before the outcome is known, so a refused open counts as much as one that
            // succeeds.
            ++opened;

            // The index is looked up in the full list, so it fits a listing taken before anything
            // vanished. Vanishing is tested ahead of held, so a name in both lists vanishes.
            if (vanishing.contains (inputs[index]))
            {
                // An input has no failure argument: a vanished port and a held one both come back
                // as null. Only the shorter list tells them apart, so the name must be recorded
                // before returning.
                vanished.addIfNotAlreadyThere (inputs[index]);
                return {};
            }

            return held.contains (inputs[index]) ? nullptr : std::make_unique<OpenInput>();
        }

        std::unique_ptr<Output> openOutput (int index, OpenFailure* failure = nullptr) override
        {
            ++opened;

            if (vanishing.contains (outputs[index]))
            {
                // An output gives its reason through the failure argument and also leaves the
                // list, so both signs of an unplugged device agree.
                vanished.addIfNotAlreadyThere (outputs[index]);
                return failWith (failure, OpenFailure::gone);
            }

            if (held.contains (outputs[index]))
                return failWith (failure, OpenFailure::inUse);

            return succeed (failure, std::make_unique<OpenOutput>());
        }

        int opened = 0;

    private:
        // The open ports do nothing, since the tests depend on whether an open succeeds and send
        // no MIDI.
        struct OpenInput : Input
        {
            juce::String getName() const override { return {}; }
            void start() override {}
            void stop() override {}
        };

        struct OpenOutput : Output
        {
            juce::String getName() const override { return {}; }
            void sendMessageNow (const juce::MidiMessage&) override {}
            void sendBytesNow (const void*, size_t) override {}
        };

        // The names are taken by value, so removing from them leaves the caller's full list, and
        // with it the indices used for opening, unchanged.
        static juce::StringArray without (juce::StringArray names, const juce::StringArray& gone)
        {
            for (auto& g : gone)
                names.removeString (g);

            return names;
        }

        // One vanished list serves both directions: a device that goes while its input is opened
        // also drops out of the output names. It starts empty and only grows.
        juce::StringArray inputs, outputs, held, vanishing, vanished;
    };
}

TEST (MidiAccess, EachPlatformsRulesDecideTheNotice)
{
    const juce::StringArray device { "Orvane 44 CV MIDI 1" };
    const juce::StringArray synth { "Microsoft GS Wavetable Synth" };
    const juce::StringArray both { "Orvane 44 CV MIDI 1", "Other Keys" };

    struct Case
    {
        const char* name;
        const MidiAccess::Rules& rules;
        // Held applies by name to inputs and outputs alike, so one entry blocks both sides of a
        // device.
        juce::StringArray inputs, outputs, held;
        const char* title;       // empty: no notice
        const char* mentions;    // a part of the message
        int opens;               // ports the survey opened
    };

    // The opens add up over both directions: two held devices, each with an input and an output,
    // make 2 + 2 = 4. The synthesizer row opens its one output successfully and still expects the
    // missing device notice, so a working output of that kind is not enough.
    const Case cases[] = {
        { "Windows, a device free",             MidiAccess::windowsRules, device, device, {},     "",                 "",                                   2 },
        { "Windows, no port at all",            MidiAccess::windowsRules, {},     {},     {},     "No MIDI Device",   "Windows lists no MIDI input",        0 },
        { "Windows, only its own synthesizer",  MidiAccess::windowsRules, {},     synth,  {},     "No MIDI Device",   "USB cable",                          1 },
        { "Windows, the device's port held",    MidiAccess::windowsRules, device, device, device, "MIDI Port In Use", "the MIDI port \"Orvane 44 CV MIDI 1\", and Windows lets only one program", 2 },
        { "Windows, two ports held",            MidiAccess::windowsRules, both,   both,   both,   "MIDI Port In Use", "ports \"Orvane 44 CV MIDI 1\" and \"Other Keys\"", 4 },
        { "Windows, the only input held",       MidiAccess::windowsRules, device, {},     device, "MIDI Port In Use", "Close the other program",            1 },
        { "Linux: the sequencer is its own",    MidiAccess::linuxRules,   {},     {},     {},     "",                 "",                                   0 },
        { "Linux opens no port to look",        MidiAccess::linuxRules,   device, device, device, "",                 "",                                   0 },
        { "macOS shares its ports",             MidiAccess::macRules,     device, device, device, "",                 "",                                   0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Fresh ports for each row, so the open count starts at zero and nothing carries over.
        HeldPorts ports (c.inputs, c.outputs, c.held);

        const auto survey = MidiAccess::survey (ports, c.rules);
        const auto notice = MidiAccess::describe (MidiAccess::diagnose (survey, c.rules), survey, c.rules);

        EXPECT_EQ (notice.title, juce::String (c.title));
        EXPECT_TRUE (notice.message.contains (c.mentions)) << notice.message;
        // Title and message must be both empty or both filled, which catches a message left
        // without a title in the rows that expect no notice.
        EXPECT_EQ (notice.message.isEmpty(), notice.title.isEmpty());
        EXPECT_EQ (ports.opened, c.opens);
    }
}

// A port whose device was unplugged between the listing and the open (Windows: MIDIERR_NODEVICE,
// or gone from the list) is no port that another program holds: closing programs would not help.
TEST (MidiAccess, APortThatVanishesAsItOpensIsNotInUse)
{
    const juce::StringArray device { "Orvane 44 CV MIDI 1" };
    const juce::StringArray other { "Other Keys" };
    const juce::StringArray both { "Orvane 44 CV MIDI 1", "Other Keys" };

    struct Case
    {
        const char* name;
        juce::StringArray inputs, outputs, held, vanishing;
        const char* title;         // empty: no notice
        const char* mentions;      // a part of the message
        const char* notMentioned;  // never in the message
    };

    // In the second row the first device vanishes and "Other Keys" is held, so the notice must
    // name the held port alone. In the third, "Other Keys" still opens as an input, so losing the
    // other device's output calls for no notice.
    const Case cases[] = {
        { "the only device vanishes",                device, device, {},    device, "No MIDI Device",   "USB cable",      "In Use" },
        { "it vanishes beside a held port",          both,   both,   other, device, "MIDI Port In Use", "\"Other Keys\"", "Orvane" },
        { "its output vanishes, another input stays", other, device, {},    device, "",                 "",               "Orvane" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HeldPorts ports (c.inputs, c.outputs, c.held, c.vanishing);

        const auto survey = MidiAccess::survey (ports, MidiAccess::windowsRules);
        const auto notice = MidiAccess::describe (MidiAccess::diagnose (survey, MidiAccess::windowsRules), survey,
                                                  MidiAccess::windowsRules);

        EXPECT_EQ (notice.title, juce::String (c.title));
        EXPECT_TRUE (notice.message.contains (c.mentions)) << notice.message;
        EXPECT_FALSE (notice.message.contains (c.notMentioned)) << notice.message;
        // Each row makes the same device vanish, so its name can be checked directly. A row with a
        // different vanishing port would need this line changed.
        EXPECT_TRUE (survey.vanished.contains (device[0])) << survey.vanished.joinIntoString (", ");
    }
}
