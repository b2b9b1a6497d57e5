#pragma once

#include "midi/MidiPorts.h"

#if JUCE_WINDOWS
#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <atomic>
#include <memory>
#include <vector>

/**
    The WinMM calls that a WinMidiOutput makes, one virtual function each with WinMM's own
    arguments and results. system() calls Windows' WinMM; the tests put a scripted one in
    its place, so that the output's own code meets stuck buffers, ports held elsewhere and
    ports that vanish, move or change their names.

    Every function may be called on any thread; a WinMidiOutput calls those of one handle
    from one thread at a time.
*/
class WinMmOutputCalls
{
public:
    virtual ~WinMmOutputCalls() = default;

    virtual UINT getNumDevs() = 0;                                                           // midiOutGetNumDevs
    virtual MMRESULT getDevCaps (UINT_PTR deviceID, MIDIOUTCAPSW* caps, UINT size) = 0;      // midiOutGetDevCapsW
    virtual MMRESULT message (HMIDIOUT device, UINT msg, DWORD_PTR arg1, DWORD_PTR arg2) = 0; // midiOutMessage
    virtual MMRESULT open (HMIDIOUT* handle, UINT deviceID, DWORD_PTR callback,
                           DWORD_PTR instance, DWORD flags) = 0;                             // midiOutOpen
    virtual MMRESULT close (HMIDIOUT handle) = 0;                                            // midiOutClose
    virtual MMRESULT getID (HMIDIOUT handle, UINT* deviceID) = 0;                            // midiOutGetID
    virtual MMRESULT prepareHeader (HMIDIOUT handle, MIDIHDR* header, UINT size) = 0;        // midiOutPrepareHeader
    virtual MMRESULT unprepareHeader (HMIDIOUT handle, MIDIHDR* header, UINT size) = 0;      // midiOutUnprepareHeader
    virtual MMRESULT longMsg (HMIDIOUT handle, MIDIHDR* header, UINT size) = 0;              // midiOutLongMsg
    virtual MMRESULT shortMsg (HMIDIOUT handle, DWORD message) = 0;                          // midiOutShortMsg
    virtual MMRESULT reset (HMIDIOUT handle) = 0;                                            // midiOutReset

    /** Windows' own WinMM. Holds nothing; any thread. */
    static WinMmOutputCalls& system();
};

//==============================================================================
/**
    A system MIDI output on WinMM whose sends end in bounded time.

    JUCE's Windows output waits without end for the driver to hand a long message back, so a
    driver that keeps one holds the sending thread, and the program can never quit; and it
    opens another port (the mapper, a software synthesizer) when the one it was asked for
    has gone from the list meanwhile. Here:

    - the port opened is the one that the list named: its identifier is looked up again at
      the open (ports are renumbered while a program runs), and the opened handle's number
      is checked against a fresh list afterwards; a port no longer listed opens nothing;
    - each packet travels in a buffer of its own that holds exactly its bytes, and its
      return is awaited on the Win32 event that the driver sets (CALLBACK_EVENT) for at
      most getCompletionBoundMs (its length);
    - a buffer not returned by then is taken back with midiOutReset, a failed call or a
      vanished device ends the output for good: isBroken() turns true, the send returns,
      and every later send is dropped, so that the device sees a stream cut short and
      never one with a hole in it.
*/
class WinMidiOutput : public MidiPorts::Output
{
public:
    /** How long the driver may keep one buffer: bytes * usPerByte * factor / 1000 + floorMs.
        320 µs a byte is a byte's time on a 31,250-baud MIDI line (10 bits); the factor and
        the floor leave room for a driver that paces slower or hands back late. */
    struct Bounds
    {
        double usPerByte = 320.0;
        double factor = 10.0;
        double floorMs = 1000.0;
    };

    /** Why open() gave no output. */
    enum class OpenFailure
    {
        none,
        notListed,   // no listed port has the identifier any more (it left, or was renamed)
        inUse,       // another program holds the port (MMSYSERR_ALLOCATED)
        gone,        // the device vanished while it opened, or kept moving
        failed       // another error of WinMM, or no event could be made
    };

    /** Opens the listed port of this identifier.

        @param calls    the WinMM calls; must outlive the output
        @param device   the port as JUCE (or listDevices) listed it: its identifier is looked up
        @param bounds   the completion bounds of the sends
        @param failure  where to say why nothing opened; may be null
        @returns the output; null when the port is not listed, is held by another program, has
                 gone, or does not open.

        Message thread, as MidiPorts::openOutput (any thread for the tests' calls).
    */
    static std::unique_ptr<WinMidiOutput> open (WinMmOutputCalls& calls, const juce::MidiDeviceInfo& device,
                                                const Bounds& bounds, OpenFailure* failure = nullptr);

    /** The reason in the words of MidiPorts::openOutput: a port no longer listed has gone. */
    static MidiPorts::OpenFailure toPortsFailure (OpenFailure failure);

    /** Opens it with the standard Bounds. */
    static std::unique_ptr<WinMidiOutput> open (WinMmOutputCalls& calls, const juce::MidiDeviceInfo& device);

    /** The outputs WinMM lists now, as JUCE's Windows listing names them: each port's name
        (MIDIOUTCAPSW::szPname), its identifier the device interface it reports, or its name
        where it reports none; later duplicates of a name or identifier get "-2", "-3"... Any thread. */
    static juce::Array<juce::MidiDeviceInfo> listDevices (WinMmOutputCalls& calls);

    /** Closes the port (after a midiOutReset where the driver still holds a buffer), logging
        the bytes dropped after the output broke. The thread that sent, or any once no send runs. */
    ~WinMidiOutput() override;

    /** See MidiPorts::Output. Each returns when the driver has handed the bytes back, its
        bound has passed, or WinMM has refused them; one thread at a time. */
    juce::String getName() const override   { return name; }
    void sendMessageNow (const juce::MidiMessage& message) override;
    void sendBytesNow (const void* data, size_t numBytes) override;
    bool isBroken() const override          { return broken.load(); }

    /** How long the driver may keep a buffer of this many bytes, in ms. Any thread. */
    static double getCompletionBoundMs (size_t numBytes, const Bounds& bounds);

    /** WinMM's limit for one long message. */
    static constexpr size_t maxLongMessageBytes = 65536;

private:
    /** One packet's bytes and the header that lends them to the driver. */
    struct Buffer
    {
        std::vector<char> bytes;
        MIDIHDR header {};
    };

    WinMidiOutput (WinMmOutputCalls& calls, HMIDIOUT handle, HANDLE event, const juce::String& name, const Bounds& bounds);

    bool sendLong (const void* data, size_t numBytes);
    bool sendShort (const juce::uint8* data, size_t numBytes);
    bool waitUntilDone (const MIDIHDR& header, double boundMs);
    bool takeBack (Buffer& buffer);
    void breakOff (const juce::String& why);

    WinMmOutputCalls& calls;
    const HMIDIOUT handle;
    const HANDLE event;   // set by the driver when it hands a buffer back (and on open and close)
    const juce::String name;
    const Bounds bounds;

    std::atomic<bool> broken { false };

    // Touched by the sending thread only.
    size_t bytesDropped = 0;
    std::vector<std::unique_ptr<Buffer>> keptByDriver;   // never taken back: freed once the port closes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WinMidiOutput)
};

#endif
