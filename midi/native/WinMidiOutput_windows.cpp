#include "midi/native/WinMidiOutput_windows.h"

#if JUCE_WINDOWS
#include "midi/SystemMidiPortsPlatform.h"
#include "log/Logging.h"
#include <cmath>

// MinGW-w64's mmddk.h is not always installed: the two driver messages that report a port's
// device interface, as JUCE's listing asks them.
#ifndef DRV_QUERYDEVICEINTERFACE
 #define DRV_QUERYDEVICEINTERFACE     (DRV_RESERVED + 12)
 #define DRV_QUERYDEVICEINTERFACESIZE (DRV_RESERVED + 13)
#endif

namespace
{
    class SystemWinMm : public WinMmOutputCalls
    {
    public:
        UINT getNumDevs() override                                         { return midiOutGetNumDevs(); }
        MMRESULT getDevCaps (UINT_PTR id, MIDIOUTCAPSW* c, UINT s) override { return midiOutGetDevCapsW (id, c, s); }
        MMRESULT message (HMIDIOUT d, UINT m, DWORD_PTR a, DWORD_PTR b) override { return midiOutMessage (d, m, a, b); }
        MMRESULT open (HMIDIOUT* h, UINT id, DWORD_PTR c, DWORD_PTR i, DWORD f) override { return midiOutOpen (h, id, c, i, f); }
        MMRESULT close (HMIDIOUT h) override                               { return midiOutClose (h); }
        MMRESULT getID (HMIDIOUT h, UINT* id) override                     { return midiOutGetID (h, id); }
        MMRESULT prepareHeader (HMIDIOUT h, MIDIHDR* m, UINT s) override   { return midiOutPrepareHeader (h, m, s); }
        MMRESULT unprepareHeader (HMIDIOUT h, MIDIHDR* m, UINT s) override { return midiOutUnprepareHeader (h, m, s); }
        MMRESULT longMsg (HMIDIOUT h, MIDIHDR* m, UINT s) override         { return midiOutLongMsg (h, m, s); }
        MMRESULT shortMsg (HMIDIOUT h, DWORD m) override                   { return midiOutShortMsg (h, m); }
        MMRESULT reset (HMIDIOUT h) override                               { return midiOutReset (h); }
    };

    // Rounds of looking up, opening and checking before a port that keeps moving counts as gone.
    constexpr int openAttempts = 3;

    // After midiOutReset a driver marks its buffers done at once; one that doesn't within this
    // long keeps them until the port closes.
    constexpr double resetReturnMs = 500.0;

    juce::String describe (MMRESULT r)
    {
        switch (r)
        {
            case MMSYSERR_ALLOCATED:    return "in use by another program (MMSYSERR_ALLOCATED)";
            case MMSYSERR_BADDEVICEID:  return "no such device number (MMSYSERR_BADDEVICEID)";
            case MMSYSERR_NODRIVER:     return "no driver (MMSYSERR_NODRIVER)";
            case MIDIERR_NODEVICE:      return "device gone (MIDIERR_NODEVICE)";
            case MMSYSERR_INVALHANDLE:  return "invalid handle (MMSYSERR_INVALHANDLE)";
            case MMSYSERR_NOMEM:        return "out of memory (MMSYSERR_NOMEM)";
            case MIDIERR_NOTREADY:      return "not ready (MIDIERR_NOTREADY)";
            case MIDIERR_STILLPLAYING:  return "buffer still held (MIDIERR_STILLPLAYING)";
            case MIDIERR_UNPREPARED:    return "buffer not prepared (MIDIERR_UNPREPARED)";
            default:                    return "WinMM error " + juce::String ((int) r);
        }
    }

    bool isGoneError (MMRESULT r)
    {
        return r == MIDIERR_NODEVICE || r == MMSYSERR_NODRIVER || r == MMSYSERR_BADDEVICEID;
    }

    juce::String interfaceOf (WinMmOutputCalls& calls, UINT deviceID)
    {
        // As JUCE asks it: the device number cast to a handle, which midiOutMessage takes.
        const auto device = reinterpret_cast<HMIDIOUT> ((UINT_PTR) deviceID);
        ULONG size = 0;

        if (calls.message (device, DRV_QUERYDEVICEINTERFACESIZE, (DWORD_PTR) &size, 0) != MMSYSERR_NOERROR)
            return {};

        WCHAR interfaceName[512] = {};

        if (! juce::isPositiveAndBelow (size, sizeof (interfaceName))
            || calls.message (device, DRV_QUERYDEVICEINTERFACE, (DWORD_PTR) interfaceName, sizeof (interfaceName)) != MMSYSERR_NOERROR)
            return {};

        interfaceName[511] = 0;
        return juce::String (interfaceName);
    }

    /** The listed ports with the device numbers they had at the listing. */
    struct Listing
    {
        juce::Array<juce::MidiDeviceInfo> devices;
        juce::Array<UINT> deviceIDs;
    };

    Listing list (WinMmOutputCalls& calls)
    {
        juce::StringArray names, identifiers;
        Listing listing;
        const auto numDevices = calls.getNumDevs();

        for (UINT id = 0; id < numDevices; ++id)
        {
            MIDIOUTCAPSW caps {};

            if (calls.getDevCaps (id, &caps, sizeof (caps)) != MMSYSERR_NOERROR)
                continue;

            // szPname holds 31 characters and its end; a driver that fills all 32 gets cut.
            caps.szPname[MAXPNAMELEN - 1] = 0;
            names.add (juce::String (caps.szPname));

            const auto identifier = interfaceOf (calls, id);
            identifiers.add (identifier.isNotEmpty() ? identifier : names[names.size() - 1]);
            listing.deviceIDs.add (id);
        }

        // JUCE's rule for ports that share a name or an interface: the later ones get "-2", "-3"...
        names.appendNumbersToDuplicates (false, false, juce::CharPointer_UTF8 ("-"), juce::CharPointer_UTF8 (""));
        identifiers.appendNumbersToDuplicates (false, false, juce::CharPointer_UTF8 ("-"), juce::CharPointer_UTF8 (""));

        for (int i = 0; i < names.size(); ++i)
            listing.devices.add ({ names[i], identifiers[i] });

        return listing;
    }

    int indexOf (const Listing& listing, const juce::String& identifier)
    {
        for (int i = 0; i < listing.devices.size(); ++i)
            if (listing.devices.getReference (i).identifier == identifier)
                return i;

        return -1;
    }
}

WinMmOutputCalls& WinMmOutputCalls::system()
{
    // Holds no state and no thread: safe to destroy at exit.
    static SystemWinMm calls;
    return calls;
}

//==============================================================================
juce::Array<juce::MidiDeviceInfo> WinMidiOutput::listDevices (WinMmOutputCalls& calls)
{
    return list (calls).devices;
}

double WinMidiOutput::getCompletionBoundMs (size_t numBytes, const Bounds& b)
{
    return (double) numBytes * b.usPerByte * b.factor / 1000.0 + b.floorMs;
}

std::unique_ptr<WinMidiOutput> WinMidiOutput::open (WinMmOutputCalls& calls, const juce::MidiDeviceInfo& device)
{
    return open (calls, device, Bounds());
}

std::unique_ptr<WinMidiOutput> WinMidiOutput::open (WinMmOutputCalls& calls, const juce::MidiDeviceInfo& device,
                                                    const Bounds& bounds, OpenFailure* failure)
{
    auto fail = [&] (OpenFailure why, const juce::String& line) -> std::unique_ptr<WinMidiOutput>
    {
        kvu_log ("MIDI output " + device.name + ": " + line);

        if (failure != nullptr)
            *failure = why;

        return {};
    };

    if (failure != nullptr)
        *failure = OpenFailure::none;

    // Auto-reset: each hand-back wakes one wait, which then looks at the buffer's flags.
    const auto event = CreateEventW (nullptr, FALSE, FALSE, nullptr);

    if (event == nullptr)
        return fail (OpenFailure::failed, "no event for the driver's hand-backs");

    for (int attempt = 0; attempt < openAttempts; ++attempt)
    {
        const auto listed = list (calls);
        const auto position = indexOf (listed, device.identifier);

        if (position < 0)
        {
            CloseHandle (event);
            return fail (OpenFailure::notListed, "no longer listed as " + device.identifier.quoted());
        }

        const auto deviceID = listed.deviceIDs[position];
        HMIDIOUT handle = nullptr;
        const auto result = calls.open (&handle, deviceID, (DWORD_PTR) event, 0, CALLBACK_EVENT);

        if (result == MMSYSERR_BADDEVICEID)
            continue;   // renumbered between the look-up and the open

        if (result != MMSYSERR_NOERROR)
        {
            CloseHandle (event);
            return fail (result == MMSYSERR_ALLOCATED ? OpenFailure::inUse
                                                      : (isGoneError (result) ? OpenFailure::gone : OpenFailure::failed),
                         "can't open device " + juce::String (deviceID) + ", " + describe (result));
        }

        // Another port may have taken the number between the look-up and the open: the number
        // the handle has now must still list the identifier asked for.
        UINT openedID = 0;
        const auto now = list (calls);
        const int opened = calls.getID (handle, &openedID) == MMSYSERR_NOERROR ? now.deviceIDs.indexOf (openedID) : -1;

        if (opened >= 0 && now.devices.getReference (opened).identifier == device.identifier)
            return std::unique_ptr<WinMidiOutput> (new WinMidiOutput (calls, handle, event, now.devices.getReference (opened).name,
                                                                      bounds));

        kvu_log ("MIDI output " + device.name + ": device " + juce::String (deviceID) + " was another port once open");
        calls.close (handle);
    }

    CloseHandle (event);
    return fail (OpenFailure::gone, "kept moving while it opened");
}

WinMidiOutput::WinMidiOutput (WinMmOutputCalls& c, HMIDIOUT h, HANDLE e, const juce::String& n, const Bounds& b)
    : calls (c), handle (h), event (e), name (n), bounds (b)
{
}

WinMidiOutput::~WinMidiOutput()
{
    if (bytesDropped > 0)
        kvu_log ("MIDI output " + name + ": " + juce::String ((juce::int64) bytesDropped) + " bytes dropped after it broke");

    // midiOutReset also turns every note off on the device: only a buffer still out needs it.
    if (! keptByDriver.empty())
        calls.reset (handle);

    const auto closed = calls.close (handle);

    // The driver signals the event as it closes and may still write into buffers it kept:
    // both stay while it holds the port.
    if (closed != MMSYSERR_NOERROR)
    {
        kvu_log ("MIDI output " + name + ": close failed, " + describe (closed) + "; its buffers are left to the driver");

        for (auto& b : keptByDriver)
            (void) b.release();

        return;
    }

    CloseHandle (event);
}

//==============================================================================
void WinMidiOutput::sendMessageNow (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const auto size = (size_t) message.getRawDataSize();

    if (size == 0)
        return;

    if (broken)
    {
        bytesDropped += size;
        return;
    }

    const bool sent = (size <= 3 && data[0] != 0xF0) ? sendShort (data, size)
                                                      : sendLong (data, size);
    juce::ignoreUnused (sent);
}

void WinMidiOutput::sendBytesNow (const void* data, size_t numBytes)
{
    if (numBytes == 0)
        return;

    if (broken)
    {
        bytesDropped += numBytes;
        return;
    }

    sendLong (data, numBytes);
}

bool WinMidiOutput::sendShort (const juce::uint8* data, size_t numBytes)
{
    DWORD packed = 0;

    for (size_t i = 0; i < numBytes; ++i)
        packed |= (DWORD) data[i] << (8 * i);

    const auto result = calls.shortMsg (handle, packed);

    if (result == MMSYSERR_NOERROR)
        return true;

    breakOff (juce::String ((int) numBytes) + " bytes not sent, " + describe (result));
    return false;
}

bool WinMidiOutput::sendLong (const void* data, size_t numBytes)
{
    // A packet is a few hundred bytes; WinMM takes no buffer beyond 64 KB.
    jassert (numBytes <= maxLongMessageBytes);

    if (numBytes > maxLongMessageBytes)
    {
        breakOff (juce::String ((juce::int64) numBytes) + " bytes are more than one buffer takes");
        return false;
    }

    // The bytes are copied: a buffer the driver never hands back must not point into the caller's.
    auto buffer = std::make_unique<Buffer>();
    buffer->bytes.assign (static_cast<const char*> (data), static_cast<const char*> (data) + numBytes);
    auto& header = buffer->header;
    header.lpData = buffer->bytes.data();
    header.dwBufferLength = header.dwBytesRecorded = (DWORD) numBytes;

    auto result = calls.prepareHeader (handle, &header, sizeof (header));

    if (result != MMSYSERR_NOERROR)
    {
        breakOff (juce::String ((juce::int64) numBytes) + " bytes not prepared, " + describe (result));
        return false;
    }

    result = calls.longMsg (handle, &header, sizeof (header));

    if (result != MMSYSERR_NOERROR)
    {
        takeBack (*buffer);
        breakOff (juce::String ((juce::int64) numBytes) + " bytes not sent, " + describe (result));
        return false;
    }

    const auto boundMs = getCompletionBoundMs (numBytes, bounds);

    if (waitUntilDone (header, boundMs))
    {
        if (takeBack (*buffer))
            return true;

        keptByDriver.push_back (std::move (buffer));
        breakOff ("a sent buffer could not be taken back");
        return false;
    }

    // The driver keeps the buffer: reset takes it back, and the device's stream ends here.
    const auto reset = calls.reset (handle);

    if (! (waitUntilDone (header, resetReturnMs) && takeBack (*buffer)))
        keptByDriver.push_back (std::move (buffer));

    breakOff ("a buffer of " + juce::String ((juce::int64) numBytes) + " bytes not handed back within "
              + juce::String (juce::roundToInt (boundMs)) + " ms; output reset ("
              + (reset == MMSYSERR_NOERROR ? juce::String ("done") : describe (reset)) + ")");
    return false;
}

bool WinMidiOutput::waitUntilDone (const MIDIHDR& header, double boundMs)
{
    // The driver sets MHDR_DONE on its own thread and then the event; WaitForSingleObject is
    // a full barrier, and the volatile read makes each look a fresh one.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + boundMs;
    const volatile DWORD& flags = header.dwFlags;

    for (;;)
    {
        if ((flags & MHDR_DONE) != 0)
            return true;

        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();

        if (left <= 0.0)
            return false;

        // Wakes at each hand-back (of this buffer: one is out at a time) or at the deadline.
        WaitForSingleObject (event, (DWORD) std::ceil (left));
    }
}

bool WinMidiOutput::takeBack (Buffer& buffer)
{
    return calls.unprepareHeader (handle, &buffer.header, sizeof (buffer.header)) == MMSYSERR_NOERROR;
}

void WinMidiOutput::breakOff (const juce::String& why)
{
    kvu_log ("MIDI output " + name + ": " + why + "; the output is broken");
    broken = true;
}

//==============================================================================
MidiPorts::OpenFailure WinMidiOutput::toPortsFailure (OpenFailure failure)
{
    switch (failure)
    {
        case OpenFailure::none:       return MidiPorts::OpenFailure::none;
        case OpenFailure::inUse:      return MidiPorts::OpenFailure::inUse;
        case OpenFailure::notListed:
        case OpenFailure::gone:       return MidiPorts::OpenFailure::gone;
        case OpenFailure::failed:     break;
    }

    return MidiPorts::OpenFailure::other;
}

std::unique_ptr<MidiPorts::Output> SystemMidiPortsPlatform::openOutput (const juce::MidiDeviceInfo& device,
                                                                        const juce::String&,
                                                                        MidiPorts::OpenFailure& failure)
{
    // JUCE's Windows output can hold its sender for ever on a buffer the driver keeps.
    auto why = WinMidiOutput::OpenFailure::none;
    auto output = WinMidiOutput::open (WinMmOutputCalls::system(), device, WinMidiOutput::Bounds(), &why);
    failure = WinMidiOutput::toPortsFailure (why);
    return output;
}

#endif
