/*
 * Turns the record of one road into labelled time intervals and accounts for the road's time by
 * them. The constructor walks the states entered, the messages sent and the device's events, and
 * appends to one shared list of intervals, which may overlap and may reach outside the road.
 * Splitting cuts the road at their ends and gives each slice to one category, or to the rest when
 * none covers it. Printing writes those shares, then the sends, waits and delays behind them, and
 * last a table of what came before each state.
 */
#pragma once

// Splits the wall time of a road into what it has to take (the senders' pacing, the waits
// the definitions ask for, the device's own delays) and what the updater adds, and prints
// when each state was entered beside what the device did before it.
#include "RoadBench.h"
#include "firmware/FirmwareFileNames.h"
#include "midi/SysexSender.h"
#include <algorithm>
#include <cstdio>

namespace RoadBench
{
    /** What one road left behind, all moments on the millisecond counter. */
    struct RoadRecord
    {
        juce::String title;
        juce::String userAction;              // what the road starts with
        double startMs = 0.0, endMs = 0.0;    // the user's action; the end state entered
        std::vector<StateLog::Entry> entries;
        std::vector<TimedPorts::Send> sends;
        std::vector<DeviceWatch::Event> deviceEvents;
        // While this is null no instructions can be looked up, so the analysis finds neither the
        // pacing of sends nor Waits, and their time falls to whatever else covers it or to the
        // rest.
        const FirmwareUpdater::StatesMachine* machine = nullptr;
        // A member missing here gets no pacing interval and no line in the table of sends.
        std::map<juce::String, size_t> memberSizes;   // by member name
        // Goes to SysexSender::getPacketLengths beside the member's size, so the planned pacing
        // depends on it.
        int tail = 2;
        EmulatedDevice::Timing timing;
    };

    /** After an erase command the engine waits 100 steps of 100 ms
        (engine/FirmwareUpdaterInstructions.cpp): the device's time to erase and restart. */
    constexpr double eraseCommandWaitMs = 100 * 100;

    // Keeps a reference to the record, not a copy, so the record must outlive it. The intervals
    // are worked out once, in the constructor; a record changed afterwards would be printed beside
    // intervals that no longer fit it.
    class RoadAnalysis
    {
    public:
        // The values index the nominal and counted arrays and the names in print, so numCategories
        // has to stay last. A new category needs a name there and a place in split's order of
        // precedence, which is not the order here.
        enum Category { pacing, waits, device, pace, numCategories };

        explicit RoadAnalysis (const RoadRecord& r) : record (r)
        {
            findSendsAndWaits();
            findDeviceDelays();
            findInquiryPace();
        }

        void print() const
        {
            const auto road = record.endMs - record.startMs;
            // Zeroed here because split only adds to them.
            double nominal[numCategories] {}, counted[numCategories] {};
            const auto rest = split (nominal, counted);

            std::printf ("\n== %s ==\n", record.title.toRawUTF8());
            std::printf ("road: %.0f ms, from \"%s\" to \"%s\" entered\n", road, record.userAction.toRawUTF8(),
                         record.entries.empty() ? "" : record.entries.back().state.toRawUTF8());
            std::printf ("  %-52s %10s %12s %8s\n", "", "nominal", "on the road", "share");

            const char* names[numCategories] { "(a) pacing the senders keep (packet rule)",
                                               "(b) the definitions' Waits (and an erase's wait)",
                                               "(c) the device's own delays (restart, erase, pause)",
                                               "(e) the inquiries' pace and the bootloader's silence" };

            // The shares on the road and the rest add up to the whole road. The nominal times need
            // not, as overlapping intervals each count in full.
            for (int c = 0; c < numCategories; ++c)
                std::printf ("  %-52s %8.0f ms %9.0f ms %7.2f %%\n", names[c], nominal[c], counted[c], 100.0 * counted[c] / road);

            std::printf ("  %-52s %10s %9.0f ms %7.2f %%   (goal: below 1 %%)\n", "(d) the rest: what the updater adds", "", rest,
                         100.0 * rest / road);
            std::printf ("  (on the road each moment counts once: pacing first, then the device, the waits, the\n"
                         "   inquiries' pace; what no one of them covers is the updater's. (e): a port is sent an\n"
                         "   Identity Request or panel-state request a second at most and any request 500 ms after\n"
                         "   the one before; the bootloader is told by 5 alternative inquiries left unanswered 500 ms)\n");

            std::printf ("\n  %-34s %7s %8s %12s %12s %10s %14s\n", "send", "bytes", "packets", "pacing ms", "took ms", "over ms",
                         "entry→1st ms");

            // The "over" column is the time from the first packet to the end of the last pause,
            // less the planned pacing: 1250 ms taken for 1200 ms planned shows +50. The last
            // column is how long the state had run before its first packet.
            for (auto& s : sendSpans)
                std::printf ("  %-34s %7zu %8zu %12.0f %12.1f %+10.1f %14.1f\n", s.member.toRawUTF8(), s.bytes, s.packets,
                             s.pacingMs, s.endMs - s.firstMs, s.endMs - s.firstMs - s.pacingMs, s.firstMs - s.entryMs);

            std::printf ("\n  %-34s %10s\n", "wait", "ms");

            // These are whole intervals, not clipped to the road, so one that began before the
            // user's action shows a negative t.
            for (auto& w : intervals)
                if (w.category == waits)
                    std::printf ("  %-34s %10.0f   from t=%.0f\n", w.what.toRawUTF8(), w.to - w.from, w.from - record.startMs);

            for (auto& d : intervals)
                if (d.category == device)
                    std::printf ("  %-34s %10.0f   from t=%.0f\n", d.what.toRawUTF8(), d.to - d.from, d.from - record.startMs);

            printTable();
        }

        /** The updater's added time in milliseconds. */
        double getRest() const
        {
            double nominal[numCategories] {}, counted[numCategories] {};
            return split (nominal, counted);
        }

    private:
        // One stretch of time with a known reason. It is half open: the start belongs to it, the
        // end does not. Several may cover the same moment, and split settles which one counts.
        struct Interval
        {
            double from, to;
            Category category;
            juce::String what;
        };

        // One firmware member's send. Bytes, packets and the first and end moments come from what
        // really left, while pacingMs is what the packet rule asks for the member's whole size.
        struct SendSpan
        {
            juce::String member;
            size_t bytes = 0, packets = 0;
            double entryMs = 0, firstMs = 0, endMs = 0, pacingMs = 0;
        };

        using State = FirmwareUpdater::StatesMachine::State;

        // A state lasts until the next one is entered, and the last one until the road ends.
        double entryEnd (size_t i) const
        {
            return i + 1 < record.entries.size() ? record.entries[i + 1].ms : record.endMs;
        }

        /** The first send of this kind in [from, to), or null. */
        const TimedPorts::Send* firstSend (double from, double to, bool packet) const
        {
            // Returns the first match in list order, so it relies on the sends being recorded in
            // order of time.
            for (auto& s : record.sends)
                if (s.packet == packet && s.ms >= from && s.ms < to)
                    return &s;

            return nullptr;
        }

        // Reads each state's instructions from the machine and looks in the record for what they
        // did between the state's entry and its end. A state left before the road or entered after
        // it is skipped; one entered earlier but still current at the start is kept.
        void findSendsAndWaits()
        {
            for (size_t i = 0; i < record.entries.size(); ++i)
            {
                const auto& entry = record.entries[i];
                const auto to = entryEnd (i);
                auto* state = record.machine != nullptr ? record.machine->getState (entry.state) : nullptr;

                if (state == nullptr || to < record.startMs || entry.ms > record.endMs)
                    continue;

                // The moment from which a Wait without a GotoState is reckoned: the state's entry
                // or, once a member was sent, the end of its last pause.
                double sendEnd = entry.ms;
                const auto& instructions = state->_instructions;

                for (size_t k = 0; k < instructions.size(); ++k)
                {
                    if (auto* send = dynamic_cast<State::SendSysExInstruction*> (instructions[k].get()))
                    {
                        if (send->_messageKind == "erase")
                        {
                            // The first short message in the state is taken for the command, and
                            // the wait is counted forward from it: a command at 2000 gives 2000 to
                            // 12000.
                            if (auto* command = firstSend (entry.ms, to, false))
                                intervals.push_back ({ command->ms, command->ms + eraseCommandWaitMs, waits,
                                                       "erase command's wait, " + entry.state });
                        }
                        else if (send->_messageKind != "panel update state")
                        {
                            sendEnd = addSend (*send, entry.ms, to);
                        }
                    }
                    else if (auto* wait = dynamic_cast<State::WaitInstruction*> (instructions[k].get()))
                    {
                        const auto ms = (double) FirmwareUpdater::getWaitMilliseconds (wait->_timeSeconds);
                        bool gotoFollows = false;

                        for (size_t j = k + 1; j < instructions.size(); ++j)
                            gotoFollows |= dynamic_cast<State::GotoStateInstruction*> (instructions[j].get()) != nullptr;

                        // The Wait ends where the engine is next seen acting: entering the state its
                        // GotoState names, or its first poll.
                        auto end = to;

                        // The search starts 2 ms early, so a Wait that reads slightly short still
                        // finds its poll. With the last pause over at 5000 and a Wait of 3 s it
                        // starts at 7998, and a poll at 8004 becomes the end. Without a poll the
                        // end of the state stands.
                        if (! gotoFollows)
                            if (auto* poll = firstSend (sendEnd + ms - 2.0, to, false))
                                end = poll->ms;

                        // Counted back from the end: in that example the Wait covers 5004 to 8004,
                        // and the 4 ms before it are left to another category or the rest.
                        intervals.push_back ({ end - ms, end, waits, "Wait " + juce::String (ms / 1000.0, 1) + " s, " + entry.state });
                    }
                }
            }
        }

        /** The pacing interval of one send; returns when its last pause ended. */
        double addSend (const State::SendSysExInstruction& send, double from, double to)
        {
            SendSpan span;
            span.member = getFirmwareMemberName (send._messageKind, version);
            span.entryMs = from;

            const auto size = record.memberSizes.find (span.member);

            // Without a size there is no plan to compare with; the state's entry is handed back,
            // and a following Wait is reckoned from there.
            if (size == record.memberSizes.end())
                return from;

            // Adds one pause for each planned packet, the last included, which is why the end of
            // the span also takes in the last pause.
            for (const auto length : SysexSender::getPacketLengths (size->second, (unsigned int) send._packetSize, record.tail))
                span.pacingMs += SysexSender::getPauseMs (length, send._waitTimeMs);

            const TimedPorts::Send* last = nullptr;

            for (auto& s : record.sends)
            {
                if (! s.packet || s.ms < from || s.ms >= to)
                    continue;

                if (span.packets++ == 0)
                    span.firstMs = s.ms;

                span.bytes += s.bytes;
                last = &s;
            }

            // No packet left during this state, so there is no span to show and no pacing to
            // count.
            if (last == nullptr)
                return from;

            span.endMs = last->ms + SysexSender::getPauseMs ((unsigned int) last->bytes, send._waitTimeMs);
            sendSpans.push_back (span);
            // The interval is as long as the plan, not as the send: where the packets took longer,
            // the excess is not covered by it and can fall to the rest.
            intervals.push_back ({ span.firstMs, span.firstMs + span.pacingMs, pacing, "pacing " + span.member });
            return span.endMs;
        }

        // Pairs a detached event with the next attached one. An attached event with no departure
        // before it is passed over, and a device still away when the events end leaves no
        // interval.
        void findDeviceDelays()
        {
            const DeviceWatch::Event* away = nullptr;

            for (auto& e : record.deviceEvents)
            {
                if (e.kind == DeviceWatch::Kind::detached)
                {
                    away = &e;
                }
                else if (e.kind == DeviceWatch::Kind::attached && away != nullptr)
                {
                    // The reason comes from the status at the moment of leaving. Erasing is tested
                    // first, so it wins over unplugged.
                    const auto why = away->status.away == EmulatedDevice::Away::erasing ? "erasing"
                                   : ! away->status.pluggedIn                            ? "unplugged"
                                                                                         : "restarting";
                    intervals.push_back ({ away->ms, e.ms, device, juce::String ("device away, ") + why });
                    away = nullptr;
                }
                else if (e.kind == DeviceWatch::Kind::streamEnded && e.stream.end == EmulatedDevice::StreamEnd::pause)
                {
                    // The event marks the end of the pause, so the pause is counted back from it:
                    // with a streamPauseMs of 300, an event at 4000 gives 3700 to 4000.
                    intervals.push_back ({ e.ms - record.timing.streamPauseMs, e.ms, device, "device's stream pause" });
                }
            }
        }

        /** The device's requests as the pace rule spaces them: from each request to the moment the
            next may leave (a second between Identity Requests and panel-state requests, 500 ms
            after any other), or, for an alternative inquiry, to the end of its 500 ms wait for an
            answer; each cut short where the next request left or a state was entered. */
        void findInquiryPace()
        {
            enum class Kind { identity, alternative, panel, other };

            auto kindOf = [] (const TimedPorts::Send& s)
            {
                const auto& m = s.message;

                // The size is tested before the bytes, which keeps each index in range. Byte 2 is
                // not compared: in an Identity Request it is the device ID, which may vary.
                if (m.size() == 6 && m[1] == 0x7e && m[3] == 0x06 && m[4] == 0x01)  return Kind::identity;
                if (m.size() == 6 && m[1] == 0x04 && m[3] == 0x16)                  return Kind::alternative;
                if (m.size() > 4 && m[1] == 0x04 && m[3] == 0x31)                   return Kind::panel;
                return Kind::other;
            };

            std::vector<std::pair<double, Kind>> requests;

            // Other short messages stay out of the list, so they neither open an interval nor cut
            // one.
            for (auto& s : record.sends)
                if (! s.packet && kindOf (s) != Kind::other)
                    requests.emplace_back (s.ms, kindOf (s));

            for (size_t i = 0; i < requests.size(); ++i)
            {
                const auto [ms, kind] = requests[i];
                const bool hasNext = i + 1 < requests.size();
                const auto nextKind = hasNext ? requests[i + 1].second : Kind::other;
                // The full second applies only between two requests that are both identity or
                // panel-state ones. An Identity Request at 0 followed by a panel-state request at
                // 1000 gives 0 to 1000; followed by an alternative inquiry at 500 it gives 0 to
                // 500.
                const bool bothPaced = kind != Kind::alternative && hasNext && nextKind != Kind::alternative;
                auto to = ms + (bothPaced ? 1000.0 : 500.0);

                if (hasNext)
                    to = juce::jmin (to, requests[i + 1].first);

                // An alternative inquiry at 500 followed by a new state at 620 counts 120 ms
                // instead of 500. The loop stops at the first later entry, which is the nearest
                // because entries are in order of time.
                if (! hasNext || kind == Kind::alternative)
                    for (auto& e : record.entries)
                        if (e.ms > ms)
                        {
                            to = juce::jmin (to, e.ms);
                            break;
                        }

                if (kind != Kind::alternative && ! hasNext)
                    continue;   // a last request's reply wait is the updater's

                intervals.push_back ({ ms, to, pace, "inquiry pace" });
            }
        }

        /** Fills each category's nominal time and its share of the road; returns the rest. */
        double split (double* nominal, double* counted) const
        {
            // No interval starts or ends between neighbouring cuts, so what covers the middle of a
            // slice covers all of it. Each slice is counted once, so the counted times and the
            // rest add up to the road. On a road of 1000 ms with pacing from 0 to 400 and a device
            // delay from 300 to 600, the nominal times are 400 and 300, the counted ones 400 and
            // 200, and the rest is 400.
            std::vector<double> cuts { record.startMs, record.endMs };

            for (auto& i : intervals)
            {
                // An interval wholly outside the road shrinks to nothing, as both its ends land on
                // the same edge.
                const auto from = juce::jlimit (record.startMs, record.endMs, i.from);
                const auto to = juce::jlimit (record.startMs, record.endMs, i.to);
                nominal[i.category] += to - from;
                cuts.push_back (from);
                cuts.push_back (to);
            }

            std::sort (cuts.begin(), cuts.end());
            double rest = 0.0;

            for (size_t k = 0; k + 1 < cuts.size(); ++k)
            {
                const auto length = cuts[k + 1] - cuts[k];
                const auto middle = (cuts[k] + cuts[k + 1]) / 2.0;
                bool in[numCategories] {};

                for (auto& i : intervals)
                    in[i.category] |= i.from <= middle && middle < i.to;

                // The order of these tests is the precedence. The device comes before the waits,
                // so a Wait that runs while the device is away counts as the device's time.
                if (in[pacing])       counted[pacing] += length;
                else if (in[device])  counted[device] += length;
                else if (in[waits])   counted[waits] += length;
                else if (in[pace])    counted[pace] += length;
                else                  rest += length;
            }

            return rest;
        }

        static juce::String describe (const DeviceWatch::Event& e)
        {
            // Indexed by the numeric value of the stream's kind, so the texts have to follow the
            // order of EmulatedDevice::StreamKind.
            static const char* const kinds[] { "DSP", "panel erase", "panel firmware", "firmware", "ignored" };
            const auto mode = e.status.mode == EmulatedDevice::Mode::bootloader ? "bootloader" : "application";

            switch (e.kind)
            {
                case DeviceWatch::Kind::detached:
                    return e.status.away == EmulatedDevice::Away::erasing ? "device away: erasing"
                         : ! e.status.pluggedIn ? "device unplugged" : "device away: restarting";
                case DeviceWatch::Kind::attached:
                    return juce::String ("device back, ") + mode;
                case DeviceWatch::Kind::streamEnded:
                    return juce::String ("device took ") + kinds[(int) e.stream.kind] + " stream, "
                           + juce::String ((int) e.stream.bytes.size()) + " B" + (e.stream.complete ? "" : " (incomplete)");
            }

            // Reached only for a kind the switch does not list, since each case returns.
            return {};
        }

        /** Each state entered beside the device event before it, or the end of a send or a Wait
            where one of those came later. */
        void printTable() const
        {
            std::printf ("\n  %9s  %-34s %-44s %9s %9s\n", "t ms", "state entered", "after (latest event before it)", "at t ms", "gap ms");

            for (auto& entry : record.entries)
            {
                // The search begins with the user's action, and each match moves "at" forward, so
                // the latest one is left at the end. On a tie the later loop wins: the end of a
                // send or a Wait replaces a device event of the same moment.
                juce::String cause = record.userAction;
                double at = record.startMs;

                if (entry.ms < record.startMs)
                {
                    // With "at" set to the entry itself, only something of the very same moment
                    // can replace this text, and the gap is 0.
                    cause = "(before the road)";
                    at = entry.ms;
                }

                for (auto& e : record.deviceEvents)
                {
                    // A short message its mode takes for no command is no event of the road.
                    const bool ignored = e.kind == DeviceWatch::Kind::streamEnded && e.stream.kind == EmulatedDevice::StreamKind::ignored
                                         && e.stream.bytes.size() < 32;

                    if (! ignored && e.ms <= entry.ms && e.ms >= at)
                    {
                        cause = describe (e);
                        at = e.ms;
                    }
                }

                for (auto& s : sendSpans)
                    if (s.endMs <= entry.ms && s.endMs >= at)
                    {
                        cause = "last pause of " + s.member + " over";
                        at = s.endMs;
                    }

                // The half millisecond leaves out a Wait whose end was set to this very entry, as
                // for one with a GotoState: its gap would be 0 and would hide the event before it.
                for (auto& w : intervals)
                    if (w.category == waits && w.to < entry.ms - 0.5 && w.to >= at)
                    {
                        cause = "end of " + w.what;
                        at = w.to;
                    }

                // Times count from the user's action, so a state entered before it shows a
                // negative t.
                std::printf ("  %9.0f  %-34s %-44s %9.0f %9.1f\n", entry.ms - record.startMs, entry.state.toRawUTF8(),
                             cause.toRawUTF8(), at - record.startMs, entry.ms - at);
            }

            std::printf ("  (a state that follows a Wait and its GotoState is entered at the Wait's end: its gap\n"
                         "   counts from the event before the Wait)\n");
        }

        const RoadRecord& record;
        // Held in the order they were found, not sorted by time; split sorts only its own cuts.
        std::vector<Interval> intervals;
        std::vector<SendSpan> sendSpans;
    };
}
