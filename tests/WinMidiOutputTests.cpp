// The Windows output against scripted WinMM: ports held elsewhere, moved, renamed, shared or
// vanishing, and drivers that keep a buffer. Windows' build only (under Wine).
#include "midi/native/WinMidiOutput_windows.h"

#if JUCE_WINDOWS
#include "midi/SysexSender.h"
#include "midi/ThreadStop.h"
#include "support/SyntheticSysex.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    // Generous bounds for the waits of the tests themselves: only a fault ever reaches them.
    constexpr int testWaitMs = 20000;

    // Short hand-back bounds, so that a kept buffer breaks the output in a tenth of a second.
    constexpr WinMidiOutput::Bounds shortBounds { 320.0, 1.0, 100.0 };

    /** What a port's driver does with the buffers it is given. */
    enum class Driver
    {
        handsBackAtOnce,   // done within midiOutLongMsg
        handsBackLater,    // done on the device's thread, after the call returned
        keepsBuffers,      // never done until midiOutReset
    };

    /** WinMM as a script: a list of ports in device-number order, each with its driver, and
        every byte they receive. The device's thread hands buffers back late for the ports
        that do so; it is stopped with the fake. */
    class ScriptedWinMm : public WinMmOutputCalls,
                          private juce::Thread
    {
    public:
        struct Port
        {
            // Open handles and recorded arrivals refer to a port by this key and not by its
            // position, so they still match after movePort or rename.
            int key;                     // stays with the port as it moves and is renamed
            juce::String name;           // what szPname reports (cut at 31 characters)
            juce::String interfaceName;  // empty: the port reports no device interface
            Driver driver = Driver::handsBackAtOnce;
            bool heldElsewhere = false;  // MMSYSERR_ALLOCATED at open
            // Counted per open handle over long messages. With 3, the first three buffers are
            // taken and the fourth finds the port gone.
            int buffersUntilGone = -1;   // the device vanishes at this long message (-1: never)
            bool shared = false;         // another program's bytes reach the device between buffers
        };

        /** One arrival at a device: our buffer's bytes, or another program's. */
        struct Arrival
        {
            Bytes bytes;
            bool ours;
        };

        // The thread starts in the constructor's body, when the members run() uses (lock, later,
        // arrivals) have already been built.
        ScriptedWinMm() : juce::Thread ("Scripted MIDI device") { startThread(); }

        // The thread has to end here: run() uses lock and later, which are destroyed before the
        // juce::Thread base.
        ~ScriptedWinMm() override
        {
            stopThreadWithoutForce (*this, testWaitMs);
        }

        void addPort (Port p)
        {
            const std::lock_guard<std::mutex> sl (lock);
            ports.push_back (std::move (p));
        }

        /** Moves the port at device number from to device number to. */
        void movePort (size_t from, size_t to)
        {
            const std::lock_guard<std::mutex> sl (lock);
            // A copy, taken before erase shifts the later elements over this slot.
            auto p = ports[from];
            ports.erase (ports.begin() + (std::ptrdiff_t) from);
            // The target position counts in the list as it is after the erase: movePort (1, 0)
            // turns { other, device } into { device, other }.
            ports.insert (ports.begin() + (std::ptrdiff_t) to, p);
        }

        // Handles already open on the port stay in the map. From then on getID answers
        // MMSYSERR_NODRIVER for them and longMsg MIDIERR_NODEVICE.
        void removePort (int key)
        {
            const std::lock_guard<std::mutex> sl (lock);
            ports.erase (std::remove_if (ports.begin(), ports.end(), [key] (const Port& p) { return p.key == key; }), ports.end());
        }

        // The key must belong to a port still in the list, as find gives nullptr for any other.
        void rename (int key, const juce::String& newName)
        {
            const std::lock_guard<std::mutex> sl (lock);
            find (key)->name = newName;
        }

        /** Called once, inside the next midiOutOpen, before it looks at the ports. */
        void beforeNextOpen (std::function<void (ScriptedWinMm&)> f)   { const std::lock_guard<std::mutex> sl (lock); openHook = std::move (f); }

        // Returns a copy made under the lock, so a test can read it while the device's thread goes
        // on adding. A key that has received nothing gives an empty list.
        std::vector<Arrival> arrivalsAt (int key)           { const std::lock_guard<std::mutex> sl (lock); return arrivals[key]; }
        // Takes no lock of its own: arrivalsAt locks, and std::mutex can't be locked twice by one
        // thread.
        Bytes ourBytesAt (int key)
        {
            Bytes all;

            for (auto& a : arrivalsAt (key))
                if (a.ours)
                    all.insert (all.end(), a.bytes.begin(), a.bytes.end());

            return all;
        }

        // Counts attempts, refused ones included, so 0 proves that midiOutOpen was not even tried.
        int numOpens()              { const std::lock_guard<std::mutex> sl (lock); return opens; }
        int numResets()             { const std::lock_guard<std::mutex> sl (lock); return resets; }
        int numOpenHandles()        { const std::lock_guard<std::mutex> sl (lock); return (int) handles.size(); }
        // Headers prepared and not yet unprepared. Above 0 once an output is closed means a header
        // was leaked.
        int numPreparedHeaders()    { const std::lock_guard<std::mutex> sl (lock); return prepared; }
        // Buffers still in the driver's hands, whether held until a reset or waiting for the
        // device's thread.
        int numBuffersKept()        { const std::lock_guard<std::mutex> sl (lock); return (int) (kept.size() + later.size()); }

        //==============================================================================
        UINT getNumDevs() override
        {
            const std::lock_guard<std::mutex> sl (lock);
            return (UINT) ports.size();
        }

        MMRESULT getDevCaps (UINT_PTR id, MIDIOUTCAPSW* caps, UINT size) override
        {
            const std::lock_guard<std::mutex> sl (lock);

            if (id >= ports.size() || size < sizeof (MIDIOUTCAPSW))
                return MMSYSERR_BADDEVICEID;

            *caps = {};
            // MAXPNAMELEN is 32 with the terminator, which leaves 31 characters. "Orvane 44 CV
            // MIDI 1 Firmware Port A" and its "Port B" twin both become "Orvane 44 CV MIDI 1
            // Firmware Po".
            const auto name = ports[id].name.substring (0, MAXPNAMELEN - 1);
            // The limit is in bytes, terminator included, hence sizeof and not the number of
            // characters.
            name.copyToUTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (caps->szPname), sizeof (caps->szPname));
            return MMSYSERR_NOERROR;
        }

        MMRESULT message (HMIDIOUT device, UINT msg, DWORD_PTR arg1, DWORD_PTR arg2) override
        {
            const std::lock_guard<std::mutex> sl (lock);
            // Here the handle argument carries a device number cast to HMIDIOUT, so it indexes the
            // ports directly and is not looked up in handles. A real handle from open lies far
            // above the port count and is refused below.
            const auto id = (size_t) reinterpret_cast<UINT_PTR> (device);

            if (id >= ports.size())
                return MMSYSERR_BADDEVICEID;

            const auto& interfaceName = ports[id].interfaceName;

            if (interfaceName.isEmpty())
                return MMSYSERR_NOTSUPPORTED;

            const auto bytes = (ULONG) (interfaceName.length() + 1) * (ULONG) sizeof (WCHAR);

            // The size query: the byte count is written through arg1, so the caller can provide a
            // large enough buffer for the string query below.
            if (msg == DRV_RESERVED + 13)
            {
                *reinterpret_cast<ULONG*> (arg1) = bytes;
                return MMSYSERR_NOERROR;
            }

            // Here arg1 is the caller's buffer and arg2 its size in bytes. A buffer too small for
            // the whole string falls through to MMSYSERR_NOTSUPPORTED, so no cut identifier is
            // handed out.
            if (msg == DRV_RESERVED + 12 && arg2 >= bytes)
            {
                interfaceName.copyToUTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (arg1), (size_t) arg2);
                return MMSYSERR_NOERROR;
            }

            return MMSYSERR_NOTSUPPORTED;
        }

        MMRESULT open (HMIDIOUT* handle, UINT id, DWORD_PTR callback, DWORD_PTR, DWORD flags) override
        {
            std::function<void (ScriptedWinMm&)> hook;

            {
                const std::lock_guard<std::mutex> sl (lock);
                // Swapping with an empty function disarms the hook, so it runs for one open and
                // not for the next.
                std::swap (hook, openHook);
            }

            // Run with the lock released, because the hooks call movePort and the like, which take
            // it themselves and would deadlock.
            if (hook)
                hook (*this);

            // The id is resolved only from here on, after the hook. If the hook moved the ports,
            // the number the caller looked up may now mean another port, just as when Windows
            // renumbers devices during an open.
            const std::lock_guard<std::mutex> sl (lock);
            ++opens;
            // The callback argument is stored and signalled as an event handle below, which is
            // right only for CALLBACK_EVENT.
            EXPECT_EQ (flags, (DWORD) CALLBACK_EVENT);

            if (id >= ports.size())
                return MMSYSERR_BADDEVICEID;

            if (ports[id].heldElsewhere)
                return MMSYSERR_ALLOCATED;

            // Handles count up from 0x1001 and are not reused, so one kept after close is refused
            // with MMSYSERR_INVALHANDLE instead of reaching a newer open.
            auto h = reinterpret_cast<HMIDIOUT> ((UINT_PTR) (0x1000 + ++handleSerial));
            // The handle stores the port's key and not the id, so it stays with its device when
            // the list is reordered.
            handles[h] = { ports[id].key, reinterpret_cast<HANDLE> (callback), 0 };
            *handle = h;
            // The same event is signalled for open, close and each buffer handed back. A set event
            // alone therefore doesn't prove a buffer is done; MHDR_DONE in its header does.
            SetEvent (reinterpret_cast<HANDLE> (callback));   // MOM_OPEN
            return MMSYSERR_NOERROR;
        }

        // Refuses while any buffer of this handle is still queued in either list, so the caller
        // must wait for its buffers or call reset first. A refused close leaves the handle open.
        MMRESULT close (HMIDIOUT h) override
        {
            const std::lock_guard<std::mutex> sl (lock);
            auto it = handles.find (h);

            if (it == handles.end())
                return MMSYSERR_INVALHANDLE;

            for (auto& k : kept)
                if (k.handle == h)
                    return MIDIERR_STILLPLAYING;

            for (auto& k : later)
                if (k.handle == h)
                    return MIDIERR_STILLPLAYING;

            SetEvent (it->second.event);   // MOM_CLOSE
            handles.erase (it);
            return MMSYSERR_NOERROR;
        }

        // Gives the port's present position, found by key. A handle opened at device number 1
        // reports 0 after movePort (1, 0), which lets a caller find out which port it really
        // holds.
        MMRESULT getID (HMIDIOUT h, UINT* id) override
        {
            const std::lock_guard<std::mutex> sl (lock);
            auto it = handles.find (h);

            if (it == handles.end())
                return MMSYSERR_INVALHANDLE;

            for (size_t i = 0; i < ports.size(); ++i)
                if (ports[i].key == it->second.key)
                {
                    *id = (UINT) i;
                    return MMSYSERR_NOERROR;
                }

            return MMSYSERR_NODRIVER;
        }

        MMRESULT prepareHeader (HMIDIOUT h, MIDIHDR* header, UINT) override
        {
            const std::lock_guard<std::mutex> sl (lock);

            if (handles.count (h) == 0)
                return MMSYSERR_INVALHANDLE;

            // The other flags are kept. longMsg refuses a header without this one.
            header->dwFlags |= MHDR_PREPARED;
            ++prepared;
            return MMSYSERR_NOERROR;
        }

        MMRESULT unprepareHeader (HMIDIOUT, MIDIHDR* header, UINT) override
        {
            const std::lock_guard<std::mutex> sl (lock);

            // A header the driver still holds can't be unprepared; it must first be handed back by
            // deliver or reset.
            if ((header->dwFlags & MHDR_INQUEUE) != 0)
                return MIDIERR_STILLPLAYING;

            // Unpreparing a header twice succeeds and leaves the count alone, so
            // numPreparedHeaders can't fall below zero.
            if ((header->dwFlags & MHDR_PREPARED) != 0)
            {
                header->dwFlags &= ~(DWORD) MHDR_PREPARED;
                --prepared;
            }

            return MMSYSERR_NOERROR;
        }

        MMRESULT longMsg (HMIDIOUT h, MIDIHDR* header, UINT) override
        {
            const std::lock_guard<std::mutex> sl (lock);
            auto it = handles.find (h);

            if (it == handles.end())
                return MMSYSERR_INVALHANDLE;

            if ((header->dwFlags & MHDR_PREPARED) == 0)
                return MIDIERR_UNPREPARED;

            // Looked up by key on every message, so a port that moved is still reached and one
            // that was removed gives nullptr.
            auto* port = find (it->second.key);

            if (port == nullptr)
                return MIDIERR_NODEVICE;

            // For buffersUntilGone = 3 the handle's counter reads 0, 1 and 2 for the buffers
            // accepted, and 3 >= 3 removes the port at the fourth. The first test short-circuits,
            // so the counter stands still for ports without a limit.
            if (port->buffersUntilGone >= 0 && it->second.buffers++ >= port->buffersUntilGone)
            {
                // Unplugged: the port leaves the list and takes nothing more.
                const auto key = port->key;
                // The key was copied first because port points into the vector being changed. The
                // header has not been marked MHDR_INQUEUE yet, so the caller can unprepare it at
                // once.
                ports.erase (std::remove_if (ports.begin(), ports.end(), [key] (const Port& p) { return p.key == key; }), ports.end());
                return MIDIERR_NODEVICE;
            }

            header->dwFlags = (header->dwFlags & ~(DWORD) MHDR_DONE) | MHDR_INQUEUE;
            // Key and shared are copied out of the port, since the list may change before the
            // device's thread gets to this buffer.
            const Pending pending { h, header, it->second.event, port->key, port->shared };

            // The lock is held throughout. With handsBackLater the woken thread can't deliver
            // before this call has let go of it, so the hand-back really comes after the send.
            switch (port->driver)
            {
                case Driver::handsBackAtOnce:   deliver (pending); break;
                case Driver::keepsBuffers:      kept.push_back (pending); break;
                case Driver::handsBackLater:    later.push_back (pending); notify(); break;
            }

            return MMSYSERR_NOERROR;
        }

        MMRESULT shortMsg (HMIDIOUT h, DWORD packed) override
        {
            const std::lock_guard<std::mutex> sl (lock);
            auto it = handles.find (h);

            if (it == handles.end())
                return MMSYSERR_INVALHANDLE;

            Bytes b;

            // The status byte in the lowest bits decides the length, and the bytes follow from low
            // to high: 0x643C90 gives 0x90, 0x3C, 0x64, a note-on of three bytes.
            for (int i = 0; i < juce::MidiMessage::getMessageLengthFromFirstByte ((juce::uint8) (packed & 0xff)); ++i)
                b.push_back ((juce::uint8) ((packed >> (8 * i)) & 0xff));

            arrivals[it->second.key].push_back ({ b, true });
            return MMSYSERR_NOERROR;
        }

        // Clears both lists for this handle alone. The bytes are not recorded as arrivals, so a
        // test can tell a buffer taken back from one that was delivered.
        MMRESULT reset (HMIDIOUT h) override
        {
            const std::lock_guard<std::mutex> sl (lock);
            ++resets;

            // Every buffer of the handle is marked done, its bytes never reaching the device.
            auto handBack = [h] (auto& list)
            {
                for (auto k = list.begin(); k != list.end();)
                {
                    if (k->handle == h)
                    {
                        // MHDR_PREPARED is left set, so the caller still has to unprepare the
                        // header.
                        k->header->dwFlags = (k->header->dwFlags & ~(DWORD) MHDR_INQUEUE) | MHDR_DONE;
                        SetEvent (k->event);
                        // erase returns the next element, so the iterator advances here or in the
                        // other branch, not in both.
                        k = list.erase (k);
                    }
                    else
                    {
                        ++k;
                    }
                }
            };

            handBack (kept);
            handBack (later);

            return MMSYSERR_NOERROR;
        }

    private:
        struct Handle
        {
            int key;
            HANDLE event;
            // Long messages tried so far, counted only while the port has a buffersUntilGone
            // limit.
            int buffers;
        };

        struct Pending
        {
            HMIDIOUT handle;
            // Not owned: the sender must keep the header and its data alive until MHDR_DONE is
            // set.
            MIDIHDR* header;
            HANDLE event;
            int key;
            bool shared;
        };

        // Call with the lock held. The pointer is good only until ports is next changed.
        Port* find (int key)
        {
            for (auto& p : ports)
                if (p.key == key)
                    return &p;

            return nullptr;
        }

        // Under the lock. The bytes are read only now: a buffer freed or reused before it
        // was handed back shows here.
        void deliver (const Pending& p)
        {
            auto& at = arrivals[p.key];

            // A shared port thus records two arrivals per buffer, the other program's first.
            if (p.shared)
                at.push_back ({ Bytes { 0x90, 0x3C, 0x40 }, false });   // another program's note

            const auto* data = reinterpret_cast<const juce::uint8*> (p.header->lpData);
            at.push_back ({ Bytes (data, data + p.header->dwBytesRecorded), true });
            // The flags change before the event is signalled, so a sender woken by it already
            // finds MHDR_DONE.
            p.header->dwFlags = (p.header->dwFlags & ~(DWORD) MHDR_INQUEUE) | MHDR_DONE;
            SetEvent (p.event);
        }

        void run() override
        {
            while (! threadShouldExit())
            {
                {
                    const std::lock_guard<std::mutex> sl (lock);

                    // Drained from the front, so buffers reach the device in the order they were
                    // sent.
                    while (! later.empty())
                    {
                        deliver (later.front());
                        later.pop_front();
                    }
                }

                // Waits outside the lock, or no send could get in. A notify that arrives between
                // the drain and this wait is remembered by the thread's event, so its buffer isn't
                // left lying.
                wait (-1);
            }
        }

        // Guards everything below. The mutex is not recursive, so a method holding it must not
        // call another that locks.
        std::mutex lock;
        std::vector<Port> ports;
        std::map<HMIDIOUT, Handle> handles;
        // By Port::key, and separate from ports, so what a device received can still be read after
        // it has vanished.
        std::map<int, std::vector<Arrival>> arrivals;
        std::vector<Pending> kept;
        std::deque<Pending> later;
        std::function<void (ScriptedWinMm&)> openHook;
        int opens = 0, resets = 0, prepared = 0;
        UINT_PTR handleSerial = 0;
    };

    juce::MidiDeviceInfo listed (ScriptedWinMm& winMm, int position)
    {
        return WinMidiOutput::listDevices (winMm)[position];
    }

    /** Sends a stream through the output in 256-byte packets on a SysexSender, to its end. */
    struct Send
    {
        // Returns when the sender has finished or after 200 waits of up to 100 ms each. It doesn't
        // report running out of time, so each test checks isFinished itself.
        Send (WinMidiOutput& output, size_t size)
            : block (makeSysexBlock (size)),
              sender (std::make_unique<SysexSender> (senderClock, output, block, 0.0f, 256u, 0))
        {
            for (int i = 0; i < testWaitMs / 100 && ! sender->isFinished(); ++i)
                sender->waitForProgress (100);
        }

        // The sender ends before the clock and the block it was built from. The output it sends
        // through must outlive this object.
        ~Send()   { sender.reset(); }

        Bytes stream() const   { auto* d = static_cast<const juce::uint8*> (block.getData()); return Bytes (d, d + block.getSize()); }

        // Declared before the sender because members are built in this order and the sender's
        // constructor takes the clock and the block.
        SystemClock senderClock;   // the output's bound is the system's time
        juce::MemoryBlock block;
        std::unique_ptr<SysexSender> sender;
    };

    // Keys, not device numbers: in the tests below the device with key 1 is added second and so
    // sits at position 1, after the other one.
    constexpr int device = 1, other = 2;
}

//==============================================================================
// Opening: the port the list named, or nothing; never another one.
TEST (WinMidiOutput, OpensTheNamedPortOrNothing)
{
    const juce::String longA = "Orvane 44 CV MIDI 1 Firmware Port A", longB = "Orvane 44 CV MIDI 1 Firmware Port B";

    struct Row
    {
        const char* what;
        std::vector<ScriptedWinMm::Port> ports;
        int listedPosition;                                   // the position the list showed
        std::function<void (ScriptedWinMm&)> betweenListingAndOpen;
        std::function<void (ScriptedWinMm&)> insideOpen;      // after the output's look-up
        WinMidiOutput::OpenFailure failure;
        juce::String openedName;                              // when it opens
    };

    const std::vector<Row> rows {
        { "in use by another program",
          { { other, "Other", "\\\\?\\usb#other" }, { device, "Orvane 44 CV", "\\\\?\\usb#orvane", Driver::handsBackAtOnce, true } },
          1, {}, {}, WinMidiOutput::OpenFailure::inUse, {} },
        { "renumbered between listing and open",
          { { other, "Other", "\\\\?\\usb#other" }, { device, "Orvane 44 CV", "\\\\?\\usb#orvane" } },
          1, [] (ScriptedWinMm& w) { w.movePort (1, 0); }, {}, WinMidiOutput::OpenFailure::none, "Orvane 44 CV" },
        { "renumbered between the look-up and midiOutOpen",
          { { other, "Other", "\\\\?\\usb#other" }, { device, "Orvane 44 CV", "\\\\?\\usb#orvane" } },
          1, {}, [] (ScriptedWinMm& w) { w.movePort (1, 0); }, WinMidiOutput::OpenFailure::none, "Orvane 44 CV" },
        { "renamed to a new-style name, same device interface",
          { { other, "Other", "\\\\?\\usb#other" }, { device, "Orvane 44 CV", "\\\\?\\usb#orvane" } },
          1, [] (ScriptedWinMm& w) { w.rename (device, "MIDIOUT2 (Orvane 44 CV)"); }, {},
          WinMidiOutput::OpenFailure::none, "MIDIOUT2 (Orvane 44 CV)" },
        { "renamed, no device interface: the name was its identifier",
          { { other, "Other", {} }, { device, "Orvane 44 CV", {} } },
          1, [] (ScriptedWinMm& w) { w.rename (device, "Orvane 44 CV [1]"); }, {}, WinMidiOutput::OpenFailure::notListed, {} },
        { "the second of two names alike in their 31 characters",
          { { other, longA, {} }, { device, longB, {} } },
          1, {}, {}, WinMidiOutput::OpenFailure::none, longA.substring (0, 31) + "-2" },
        { "gone between listing and open",
          { { other, "Other", "\\\\?\\usb#other" }, { device, "Orvane 44 CV", "\\\\?\\usb#orvane" } },
          1, [] (ScriptedWinMm& w) { w.removePort (device); }, {}, WinMidiOutput::OpenFailure::notListed, {} },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // A fresh fake for each row, declared before the output so that it outlives it.
        ScriptedWinMm winMm;

        for (auto& p : row.ports)
            winMm.addPort (p);

        // Taken before any change to the ports, so the open has to work from what may be an
        // outdated listing.
        const auto info = listed (winMm, row.listedPosition);

        if (row.betweenListingAndOpen)
            row.betweenListingAndOpen (winMm);

        if (row.insideOpen)
            winMm.beforeNextOpen (row.insideOpen);

        // Starts as a failure, so a successful open has to set it to none for the check to pass.
        auto failure = WinMidiOutput::OpenFailure::failed;
        auto output = WinMidiOutput::open (winMm, info, shortBounds, &failure);
        EXPECT_EQ (failure, row.failure);

        // Told on to the selector and the start-up check: only a port held elsewhere is in use.
        using PF = MidiPorts::OpenFailure;
        EXPECT_EQ (WinMidiOutput::toPortsFailure (failure), row.failure == WinMidiOutput::OpenFailure::none  ? PF::none
                                                          : row.failure == WinMidiOutput::OpenFailure::inUse ? PF::inUse
                                                                                                              : PF::gone);

        if (row.failure != WinMidiOutput::OpenFailure::none)
        {
            EXPECT_EQ (output, nullptr);
            EXPECT_EQ (winMm.numOpenHandles(), 0);

            // A port no longer listed is not stood in for by another.
            if (row.failure == WinMidiOutput::OpenFailure::notListed)
            {
                EXPECT_EQ (winMm.numOpens(), 0);
            }

            continue;
        }

        if (output == nullptr)
        {
            // Recorded without ending the test, so the remaining rows still run.
            ADD_FAILURE() << "nothing opened";
            continue;
        }

        // For the renamed port this is the new name, not the one in the listing passed to open.
        EXPECT_EQ (output->getName(), row.openedName);

        const Bytes identityRequest { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };
        output->sendBytesNow (identityRequest.data(), identityRequest.size());
        output->sendMessageNow (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        EXPECT_FALSE (output->isBroken());

        const Bytes noteOn { 0x90, 60, 100 };
        const auto arrivals = winMm.arrivalsAt (device);
        EXPECT_EQ (arrivals.size(), 2u);

        // The size check above doesn't stop the test, so this keeps the indexing within bounds.
        if (arrivals.size() == 2)
        {
            EXPECT_EQ (arrivals[0].bytes, identityRequest);
            EXPECT_EQ (arrivals[1].bytes, noteOn);
        }

        EXPECT_TRUE (winMm.arrivalsAt (other).empty());

        // Closed before the counts are read: the handle must be gone and each header unprepared.
        output.reset();
        EXPECT_EQ (winMm.numOpenHandles(), 0);
        EXPECT_EQ (winMm.numPreparedHeaders(), 0);
    }
}

TEST (WinMidiOutput, AStuckBufferBreaksTheOutputAndTheSenderEnds)
{
    ScriptedWinMm winMm;
    winMm.addPort ({ other, "Other", {} });
    winMm.addPort ({ device, "Orvane 44 CV", {}, Driver::keepsBuffers });

    auto output = WinMidiOutput::open (winMm, listed (winMm, 1), shortBounds);
    ASSERT_NE (output, nullptr);

    {
        // The inner scope ends the sender while the output it uses still exists, as output.reset()
        // follows below.
        Send send (*output, 2048);
        ASSERT_TRUE (send.sender->isFinished());
        EXPECT_TRUE (send.sender->hasOutputBroken());
        EXPECT_EQ (send.sender->getBytesSent(), 0u);
    }

    EXPECT_TRUE (output->isBroken());
    EXPECT_EQ (winMm.numResets(), 1);
    EXPECT_EQ (winMm.numBuffersKept(), 0);
    EXPECT_EQ (winMm.numPreparedHeaders(), 0);   // taken back and unprepared
    EXPECT_TRUE (winMm.ourBytesAt (device).empty());
    EXPECT_TRUE (winMm.arrivalsAt (other).empty());

    // A later send reaches nothing, and the output closes at once.
    const Bytes more { 0xF0, 0x01, 0xF7 };
    output->sendBytesNow (more.data(), more.size());
    // Still the one reset from before: the broken output did not start another round of sending
    // and taking back.
    EXPECT_EQ (winMm.numResets(), 1);
    output.reset();
    EXPECT_EQ (winMm.numOpenHandles(), 0);
}

TEST (WinMidiOutput, ADeviceGoneMidSendBreaksTheOutputAfterItsLastWholePacket)
{
    ScriptedWinMm winMm;
    winMm.addPort ({ other, "Other", "\\\\?\\usb#other" });
    auto port = ScriptedWinMm::Port { device, "Orvane 44 CV", "\\\\?\\usb#orvane" };
    port.buffersUntilGone = 3;
    winMm.addPort (port);

    auto output = WinMidiOutput::open (winMm, listed (winMm, 1), shortBounds);
    ASSERT_NE (output, nullptr);

    Send send (*output, 2048);
    ASSERT_TRUE (send.sender->isFinished());
    EXPECT_TRUE (send.sender->hasOutputBroken());
    EXPECT_TRUE (output->isBroken());
    // Three packets were accepted and the fourth refused, so 768 bytes count as sent and nothing
    // of the refused packet does.
    EXPECT_EQ (send.sender->getBytesSent(), 3u * 256u);

    const auto stream = send.stream();
    EXPECT_EQ (winMm.ourBytesAt (device), Bytes (stream.begin(), stream.begin() + 3 * 256));
    EXPECT_TRUE (winMm.arrivalsAt (other).empty());
    EXPECT_EQ (winMm.numPreparedHeaders(), 0);
    // The fake dropped the port when it refused the fourth buffer, so just the other one is still
    // listed.
    EXPECT_EQ (WinMidiOutput::listDevices (winMm).size(), 1);
}

TEST (WinMidiOutput, ASharedPortDeliversEachPacketWholeBetweenAnotherProgramsBytes)
{
    // The driver hands buffers back late, on its own thread: each send must wait for its buffer.
    ScriptedWinMm winMm;
    winMm.addPort ({ other, "Other", {} });
    auto port = ScriptedWinMm::Port { device, "MIDIOUT2 (Orvane 44 CV)", "\\\\?\\swd#midisrv#orvane", Driver::handsBackLater };
    port.shared = true;
    winMm.addPort (port);

    auto output = WinMidiOutput::open (winMm, listed (winMm, 1), shortBounds);
    ASSERT_NE (output, nullptr);

    Send send (*output, 2048 + 100);
    ASSERT_TRUE (send.sender->isFinished());
    EXPECT_FALSE (send.sender->hasOutputBroken());
    EXPECT_FALSE (output->isBroken());

    const auto lengths = SysexSender::getPacketLengths (2048 + 100, 256, 0);
    const auto arrivals = winMm.arrivalsAt (device);
    // One foreign note and one packet of ours for each buffer: even positions hold the note, odd
    // ones the packet.
    ASSERT_EQ (arrivals.size(), 2 * lengths.size());

    const auto stream = send.stream();
    size_t offset = 0;

    for (size_t i = 0; i < lengths.size(); ++i)
    {
        EXPECT_FALSE (arrivals[2 * i].ours);
        ASSERT_TRUE (arrivals[2 * i + 1].ours);
        EXPECT_EQ (arrivals[2 * i + 1].bytes, Bytes (stream.begin() + (std::ptrdiff_t) offset, stream.begin() + (std::ptrdiff_t) (offset + lengths[i])));
        offset += lengths[i];
    }

    EXPECT_TRUE (winMm.arrivalsAt (other).empty());
    EXPECT_EQ (winMm.numPreparedHeaders(), 0);
}

TEST (WinMidiOutput, ListsAndOpensTheSystemsOutputsAsJuceNamesThem)
{
    // Windows' own WinMM (Wine's, under the tests): the identifiers the output looks up are
    // the ones JUCE's listing gives the selector, and each listed port opens and closes.
    auto& system = WinMmOutputCalls::system();
    const auto ours = WinMidiOutput::listDevices (system);
    EXPECT_EQ (ours, juce::MidiOutput::getAvailableDevices());

    for (auto& d : ours)
    {
        SCOPED_TRACE (d.name);
        auto failure = WinMidiOutput::OpenFailure::failed;
        auto output = WinMidiOutput::open (system, d, {}, &failure);
        // A port that another program holds is no fault here. On a system without outputs the loop
        // doesn't run, and the comparison of the two lists is the whole test.
        EXPECT_TRUE (output != nullptr || failure == WinMidiOutput::OpenFailure::inUse);
    }
}

#endif
