#pragma once

// What an updater reported to its window, recorded in order. Its reports run on the message
// thread, which is the test's own thread: a test waits for them with test_support::pumpUntil.
#include "MessagePump.h"
#include "engine/FirmwareUpdater.h"
#include "emulator/VirtualMidiPorts.h"
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <functional>

class UpdaterReports : public FirmwareUpdaterCallback
{
public:
    struct Report
    {
        juce::String kind, name, text;
        bool flag = false;
        double progress = 0.0;
        double receivedMs = 0.0;   // when the message thread ran it (millisecond counter)

        /** One line that a failing test can print: state "A" > "B", text Name = "..." (shown), ... */
        juce::String describe() const
        {
            if (kind == "state")    return "state " + name.quoted() + " > " + text.quoted();
            if (kind == "progress") return "progress " + juce::String (progress, 4);
            return kind + " " + name + " = " + text.quoted() + (flag ? " (on)" : " (off)");
        }
    };

    void stateChanged (juce::String previous, juce::String next) override
    {
        add ({ "state", previous, next });

        if (onStateEntered)
            onStateEntered (next);
    }

    /** Called as the engine enters a state, after the report is recorded: on the message thread,
        while the engine waits for the report, so before the state's first instruction. A test
        changes the ports here to strike at a known point of the road. */
    std::function<void (const juce::String& state)> onStateEntered;
    void updateTextField (juce::String n, juce::String t, bool visible) override { add ({ "text", n, t, visible }); }
    void updateButton (juce::String n, juce::String t, bool enabled) override { add ({ "button", n, t, enabled }); }
    void print (juce::String t, bool flag) override                         { add ({ "print", {}, t, flag }); }
    void downloadingProgress (double p) override                            { add ({ "progress", {}, {}, false, p }); }

    /** Waits until the engine has entered this state (counting from report number from). */
    bool waitForState (const juce::String& state, int timeoutMs, size_t from = 0) const
    {
        return test_support::pumpUntil ([&] { return indexOfState (state, from) >= 0; }, timeoutMs);
    }

    int indexOfState (const juce::String& state, size_t from = 0) const
    {
        for (size_t i = from; i < reports.size(); ++i)
            if (reports[i].kind == "state" && reports[i].text == state)
                return (int) i;

        return -1;
    }

    /** The first report from report number from on that describes itself so, or -1. */
    int indexOf (const juce::String& description, size_t from = 0) const
    {
        for (size_t i = from; i < reports.size(); ++i)
            if (reports[i].describe() == description)
                return (int) i;

        return -1;
    }

    /** The names of the states entered, in order. */
    juce::StringArray enteredStates() const
    {
        juce::StringArray names;

        for (auto& r : reports)
            if (r.kind == "state")
                names.add (r.text);

        return names;
    }

    /** The last text reported for this field, or "-" when none was. */
    juce::String lastText (const juce::String& field) const
    {
        for (auto it = reports.rbegin(); it != reports.rend(); ++it)
            if (it->kind == "text" && it->name == field)
                return it->text;

        return "-";
    }

    /** The progress reported from report number from on, up to the next state entry after it. */
    std::vector<double> progressValues (size_t from = 0) const
    {
        std::vector<double> values;

        for (size_t i = from; i < reports.size(); ++i)
        {
            if (reports[i].kind == "state" && i > from)
                break;

            if (reports[i].kind == "progress")
                values.push_back (reports[i].progress);
        }

        return values;
    }

    juce::String describeAll (size_t from = 0) const
    {
        juce::String s;

        for (size_t i = from; i < reports.size(); ++i)
            s << reports[i].describe() << "\n";

        return s;
    }

    std::vector<Report> reports;   // touched on the message thread only

private:
    void add (Report r)
    {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread())
            << "a report off the message thread: " << r.describe();
        r.receivedMs = test_support::nowMs();
        reports.push_back (std::move (r));
    }
};

/** Fresh virtual ports for one test on a clock of its own, and a selector on Auto that keeps
    the same time: what an updater of the test works with (collaborators()). */
struct VirtualPortsInstalled
{
    /** @param c  the ports', the devices' and the selector's clock; the system's by default */
    explicit VirtualPortsInstalled (std::shared_ptr<Clock> c = std::make_shared<SystemClock>())
        : clock (std::move (c)), ports (std::make_shared<VirtualMidiPorts> (clock)), selector (*clock)
    {
        MidiPorts::install (ports);
    }

    /** The clock, the selector and this callback, for an updater of the test. */
    FirmwareUpdater::Collaborators collaborators (FirmwareUpdaterCallback* callback)
    {
        return { *clock, selector, callback };
    }

    ~VirtualPortsInstalled()
    {
        MidiPorts::install (nullptr);
    }

    /** Handles still open on any port ever added: ids count up from 1 and are never reused. */
    int countOpenHandles() const
    {
        int open = 0;

        for (VirtualMidiPorts::PortId id = 1; id < 100; ++id)
            open += ports->getNumOpenHandles (id);

        return open;
    }

    std::shared_ptr<Clock> clock;
    std::shared_ptr<VirtualMidiPorts> ports;
    MIDIPortsSelector selector;
};
