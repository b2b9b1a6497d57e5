#pragma once

// The Windows build's own outputs (WinMidiOutput) on a WinMM that the in-process ports stand
// behind: the updater's sends go through the real Windows output code, and its buffers reach
// the emulated devices, unless the script has the driver keep them. Windows' build only.
#include "midi/native/WinMidiOutput_windows.h"

#if JUCE_WINDOWS
#include "emulator/VirtualMidiPorts.h"
#include <atomic>
#include <map>
#include <mutex>

/** Ports whose inputs are the virtual ones and whose outputs are WinMidiOutputs on WinMM calls
    that hand each buffer to the virtual output of the same place. Each port reports the virtual
    port's identifier as its device interface (DRV_QUERYDEVICEINTERFACE), as a USB device's
    ports do; with reportsInterfaces (false) none, and ports are known by their names. */
class WinMmOverVirtualPorts : public MidiPorts,
                              public WinMmOutputCalls,
                              private MidiPorts::ChangeListener
{
public:
    explicit WinMmOverVirtualPorts (std::shared_ptr<VirtualMidiPorts> ports) : inner (std::move (ports))
    {
        inner->addChangeListener (this);
    }

    ~WinMmOverVirtualPorts() override
    {
        inner->removeChangeListener (this);
    }

    /** From now on the driver keeps every buffer it is given until midiOutReset (or hands
        them on again). Any thread. */
    void keepBuffers (bool shouldKeep)
    {
        const std::lock_guard<std::mutex> sl (lock);
        keeping = shouldKeep;
    }

    /** Whether the ports answer the driver's device-interface query. Any thread. */
    void setReportsInterfaces (bool shouldReport)   { reportsInterfaces = shouldReport; }

    int numResets()         { const std::lock_guard<std::mutex> sl (lock); return resets; }
    int numOpenHandles()    { const std::lock_guard<std::mutex> sl (lock); return (int) handles.size(); }

    //==============================================================================
    bool announcesChanges() override            { return true; }
    juce::StringArray getInputNames() override  { return inner->getInputNames(); }

    juce::StringArray getOutputNames() override
    {
        juce::StringArray names;

        for (auto& d : WinMidiOutput::listDevices (*this))
            names.add (d.name);

        return names;
    }

    std::unique_ptr<Input> openInput (int index, InputCallback& callback) override
    {
        return inner->openInput (index, callback);
    }

    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override   { return WinMidiOutput::listDevices (*this); }

    std::unique_ptr<Output> openOutput (int index, OpenFailure* failure = nullptr) override
    {
        const auto devices = WinMidiOutput::listDevices (*this);

        if (! juce::isPositiveAndBelow (index, devices.size()))
            return failWith (failure, OpenFailure::gone);

        auto why = WinMidiOutput::OpenFailure::none;
        auto output = WinMidiOutput::open (*this, devices.getReference (index), WinMidiOutput::Bounds(), &why);
        return succeed (failure, std::move (output), WinMidiOutput::toPortsFailure (why));
    }

    //==============================================================================
    UINT getNumDevs() override   { return (UINT) inner->getOutputNames().size(); }

    MMRESULT getDevCaps (UINT_PTR id, MIDIOUTCAPSW* caps, UINT) override
    {
        const auto names = inner->getOutputNames();

        if (id >= (UINT_PTR) names.size())
            return MMSYSERR_BADDEVICEID;

        *caps = {};
        names[(int) id].substring (0, MAXPNAMELEN - 1)
            .copyToUTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (caps->szPname), sizeof (caps->szPname));
        return MMSYSERR_NOERROR;
    }

    MMRESULT message (HMIDIOUT device, UINT msg, DWORD_PTR arg1, DWORD_PTR arg2) override
    {
        // The device number comes cast to a handle, as WinMidiOutput's listing asks it.
        const auto devices = inner->getOutputDevices();
        const auto id = (int) reinterpret_cast<UINT_PTR> (device);

        if (! reportsInterfaces || ! juce::isPositiveAndBelow (id, devices.size()))
            return MMSYSERR_NOTSUPPORTED;

        const auto interfaceName = devices.getReference (id).identifier;
        const auto bytes = (ULONG) ((size_t) (interfaceName.length() + 1) * sizeof (WCHAR));

        if (msg == DRV_RESERVED + 13)   // DRV_QUERYDEVICEINTERFACESIZE
        {
            *reinterpret_cast<ULONG*> (arg1) = bytes;
            return MMSYSERR_NOERROR;
        }

        if (msg == DRV_RESERVED + 12 && arg2 >= bytes)   // DRV_QUERYDEVICEINTERFACE
        {
            interfaceName.copyToUTF16 (reinterpret_cast<juce::CharPointer_UTF16::CharType*> (arg1), (size_t) arg2);
            return MMSYSERR_NOERROR;
        }

        return MMSYSERR_NOTSUPPORTED;
    }

    MMRESULT open (HMIDIOUT* handle, UINT id, DWORD_PTR callback, DWORD_PTR, DWORD) override
    {
        const auto names = inner->getOutputNames();

        if (id >= (UINT) names.size())
            return MMSYSERR_BADDEVICEID;

        auto output = inner->openOutput ((int) id);

        if (output == nullptr)
            return MMSYSERR_ALLOCATED;

        const auto identifier = inner->getOutputDevices()[(int) id].identifier;
        const std::lock_guard<std::mutex> sl (lock);
        auto h = reinterpret_cast<HMIDIOUT> ((UINT_PTR) (0x1000 + ++handleSerial));
        handles[h] = { std::move (output), reinterpret_cast<HANDLE> (callback), identifier };
        *handle = h;
        SetEvent (reinterpret_cast<HANDLE> (callback));
        return MMSYSERR_NOERROR;
    }

    MMRESULT close (HMIDIOUT h) override
    {
        std::unique_ptr<Output> output;

        {
            const std::lock_guard<std::mutex> sl (lock);
            auto it = handles.find (h);

            if (it == handles.end())
                return MMSYSERR_INVALHANDLE;

            for (auto& k : kept)
                if (k.first == h)
                    return MIDIERR_STILLPLAYING;

            SetEvent (it->second.event);
            output = std::move (it->second.output);
            handles.erase (it);
        }

        return MMSYSERR_NOERROR;   // the virtual handle closes outside the lock
    }

    MMRESULT getID (HMIDIOUT h, UINT* id) override
    {
        const auto names = identifiersOf (inner->getOutputDevices());
        const std::lock_guard<std::mutex> sl (lock);
        auto it = handles.find (h);

        if (it == handles.end())
            return MMSYSERR_INVALHANDLE;

        const auto position = names.indexOf (it->second.identifier);

        if (position < 0)
            return MMSYSERR_NODRIVER;

        *id = (UINT) position;
        return MMSYSERR_NOERROR;
    }

    MMRESULT prepareHeader (HMIDIOUT, MIDIHDR* header, UINT) override
    {
        header->dwFlags |= MHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }

    MMRESULT unprepareHeader (HMIDIOUT, MIDIHDR* header, UINT) override
    {
        const std::lock_guard<std::mutex> sl (lock);

        if ((header->dwFlags & MHDR_INQUEUE) != 0)
            return MIDIERR_STILLPLAYING;

        header->dwFlags &= ~(DWORD) MHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }

    MMRESULT longMsg (HMIDIOUT h, MIDIHDR* header, UINT) override
    {
        Output* output = nullptr;
        HANDLE event = nullptr;

        {
            const auto names = identifiersOf (inner->getOutputDevices());
            const std::lock_guard<std::mutex> sl (lock);
            auto it = handles.find (h);

            if (it == handles.end())
                return MMSYSERR_INVALHANDLE;

            // An unplugged device takes nothing more.
            if (! names.contains (it->second.identifier))
                return MIDIERR_NODEVICE;

            header->dwFlags = (header->dwFlags & ~(DWORD) MHDR_DONE) | MHDR_INQUEUE;

            if (keeping)
            {
                kept.push_back ({ h, header });
                return MMSYSERR_NOERROR;
            }

            output = it->second.output.get();
            event = it->second.event;
        }

        // One thread sends on a handle, and closes it: the output stays while it sends.
        output->sendBytesNow (header->lpData, header->dwBytesRecorded);

        {
            const std::lock_guard<std::mutex> sl (lock);
            header->dwFlags = (header->dwFlags & ~(DWORD) MHDR_INQUEUE) | MHDR_DONE;
        }

        SetEvent (event);
        return MMSYSERR_NOERROR;
    }

    MMRESULT shortMsg (HMIDIOUT h, DWORD packed) override
    {
        Output* output = nullptr;

        {
            const std::lock_guard<std::mutex> sl (lock);
            auto it = handles.find (h);

            if (it == handles.end())
                return MMSYSERR_INVALHANDLE;

            output = it->second.output.get();
        }

        juce::uint8 bytes[3] = { (juce::uint8) (packed & 0xff), (juce::uint8) ((packed >> 8) & 0xff), (juce::uint8) ((packed >> 16) & 0xff) };
        output->sendBytesNow (bytes, (size_t) juce::MidiMessage::getMessageLengthFromFirstByte (bytes[0]));
        return MMSYSERR_NOERROR;
    }

    MMRESULT reset (HMIDIOUT h) override
    {
        const std::lock_guard<std::mutex> sl (lock);
        ++resets;

        for (auto k = kept.begin(); k != kept.end();)
        {
            if (k->first == h)
            {
                k->second->dwFlags = (k->second->dwFlags & ~(DWORD) MHDR_INQUEUE) | MHDR_DONE;
                SetEvent (handles[h].event);
                k = kept.erase (k);
            }
            else
            {
                ++k;
            }
        }

        return MMSYSERR_NOERROR;
    }

private:
    void midiPortsChanged() override   { sendChangeNotice(); }

    static juce::StringArray identifiersOf (const juce::Array<juce::MidiDeviceInfo>& devices)
    {
        juce::StringArray identifiers;

        for (auto& d : devices)
            identifiers.add (d.identifier);

        return identifiers;
    }

    /** An open port, known by the virtual port's identifier (renames and moves leave it). */
    struct Handle
    {
        std::unique_ptr<Output> output;
        HANDLE event = nullptr;
        juce::String identifier;
    };

    const std::shared_ptr<VirtualMidiPorts> inner;
    std::atomic<bool> reportsInterfaces { true };
    std::mutex lock;
    std::map<HMIDIOUT, Handle> handles;
    std::vector<std::pair<HMIDIOUT, MIDIHDR*>> kept;
    bool keeping = false;
    int resets = 0;
    UINT_PTR handleSerial = 0;
};

#endif
