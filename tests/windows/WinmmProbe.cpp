// The system's MIDI ports as a Windows program meets them through WinMM, with no JUCE between:
// for the tests that run Windows programs under Wine against the emulated sequencer.
//   kvu_winmm_probe list               one line per port: "in N: NAME", "out N: NAME"
//   kvu_winmm_probe inquire NAME       sends an Identity Request to the output of this name and
//                                      prints the SysEx that its input of this name answers
// Exit status: 0 done, 1 no answer or no such port, 2 usage.
#include <windows.h>
#include <mmsystem.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    // Converts a WinMM name to UTF-8. A port name holds at most 31 UTF-16 units, so at most 93
    // bytes plus the terminator, which fits. The size passed is one short of the buffer, so its
    // last byte stays zero.
    std::string narrow (const wchar_t* text)
    {
        char buffer[128] {};
        WideCharToMultiByte (CP_UTF8, 0, text, -1, buffer, (int) sizeof (buffer) - 1, nullptr, nullptr);
        return buffer;
    }

    std::vector<std::string> inputNames()
    {
        std::vector<std::string> names;

        for (UINT i = 0; i < midiInGetNumDevs(); ++i)
        {
            MIDIINCAPSW caps {};
            // A port whose query fails still gets an entry, "?", because the position in the list
            // doubles as the WinMM device number that inquire() opens.
            names.push_back (midiInGetDevCapsW (i, &caps, sizeof (caps)) == MMSYSERR_NOERROR ? narrow (caps.szPname) : "?");
        }

        return names;
    }

    std::vector<std::string> outputNames()
    {
        std::vector<std::string> names;

        for (UINT i = 0; i < midiOutGetNumDevs(); ++i)
        {
            MIDIOUTCAPSW caps {};
            names.push_back (midiOutGetDevCapsW (i, &caps, sizeof (caps)) == MMSYSERR_NOERROR ? narrow (caps.szPname) : "?");
        }

        return names;
    }

    // Exact, case-sensitive match. When several ports share a name the first wins, and -1 means
    // none.
    int indexOf (const std::vector<std::string>& names, const char* name)
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return (int) i;

        return -1;
    }

    /** The first SysEx the input hands over; set on WinMM's callback thread. */
    struct Reply
    {
        // Manual-reset and unset at first: once set it stays set, so it also tells the callback
        // that a reply has already been stored.
        HANDLE arrived = CreateEventW (nullptr, TRUE, FALSE, nullptr);
        std::vector<unsigned char> bytes;
    };

    // Other messages carry something else in param1, so the header may only be read after the
    // message test. midiInReset() hands back an unfilled buffer with a length of 0, which is no
    // reply. The bytes are stored before the event is set, so the waiting thread reads them
    // complete.
    void CALLBACK onInput (HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR)
    {
        auto& reply = *reinterpret_cast<Reply*> (instance);
        auto* header = reinterpret_cast<MIDIHDR*> (param1);

        if (message == MIM_LONGDATA && header->dwBytesRecorded > 0 && WaitForSingleObject (reply.arrived, 0) != WAIT_OBJECT_0)
        {
            reply.bytes.assign (header->lpData, header->lpData + header->dwBytesRecorded);
            SetEvent (reply.arrived);
        }
    }

    int list()
    {
        const auto ins = inputNames();
        const auto outs = outputNames();

        for (size_t i = 0; i < ins.size(); ++i)
            std::printf ("in %u: %s\n", (unsigned) i, ins[i].c_str());

        for (size_t i = 0; i < outs.size(); ++i)
            std::printf ("out %u: %s\n", (unsigned) i, outs[i].c_str());

        return 0;
    }

    int inquire (const char* name)
    {
        const auto in = indexOf (inputNames(), name);
        const auto out = indexOf (outputNames(), name);

        if (in < 0 || out < 0)
        {
            std::printf ("no input and output named \"%s\"\n", name);
            return 1;
        }

        Reply reply;
        HMIDIIN input {};
        HMIDIOUT output {};

        // The callback gets the address of the local reply, which must therefore outlive the open
        // input.
        if (midiInOpen (&input, (UINT) in, (DWORD_PTR) &onInput, (DWORD_PTR) &reply, CALLBACK_FUNCTION) != MMSYSERR_NOERROR
            || midiOutOpen (&output, (UINT) out, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
        {
            std::printf ("can't open \"%s\"\n", name);
            return 1;
        }

        // One buffer is queued and never queued again, so at most 256 bytes of an answer are kept.
        // It is in place and the input running before the request goes out, so a quick answer is
        // not missed.
        std::vector<char> buffer (256);
        MIDIHDR inHeader {};
        inHeader.lpData = buffer.data();
        inHeader.dwBufferLength = (DWORD) buffer.size();
        midiInPrepareHeader (input, &inHeader, sizeof (inHeader));
        midiInAddBuffer (input, &inHeader, sizeof (inHeader));
        midiInStart (input);

        // A universal SysEx message addressed to all devices (7F). The casts are needed because F0
        // and F7 don't fit a signed char.
        char request[] { (char) 0xf0, 0x7e, 0x7f, 0x06, 0x01, (char) 0xf7 };
        MIDIHDR outHeader {};
        outHeader.lpData = request;
        outHeader.dwBufferLength = sizeof (request);
        midiOutPrepareHeader (output, &outHeader, sizeof (outHeader));
        const auto sent = midiOutLongMsg (output, &outHeader, sizeof (outHeader));

        // The bound of a device that does not answer.
        for (int i = 0; i < 500 && (outHeader.dwFlags & MHDR_DONE) == 0; ++i)
            Sleep (10);

        // A refused send skips this wait. Otherwise the worst case is 500 x 10 ms for the send
        // plus 5000 ms here, about ten seconds.
        const auto answered = sent == MMSYSERR_NOERROR && WaitForSingleObject (reply.arrived, 5000) == WAIT_OBJECT_0;

        // The reset returns a buffer that is still queued. Without it the header could not be
        // unprepared nor the input closed. The event goes last, since the callback uses it while
        // the input is open.
        midiInStop (input);
        midiInReset (input);
        midiInUnprepareHeader (input, &inHeader, sizeof (inHeader));
        midiOutUnprepareHeader (output, &outHeader, sizeof (outHeader));
        midiInClose (input);
        midiOutClose (output);
        CloseHandle (reply.arrived);

        if (! answered)
        {
            // "send: 0" means WinMM took the request and nothing came back; another number is
            // WinMM's error code.
            std::printf ("no answer (send: %u)\n", (unsigned) sent);
            return 1;
        }

        std::printf ("reply:");

        for (auto b : reply.bytes)
            std::printf (" %02X", (unsigned) b);

        std::printf ("\n");
        return 0;
    }
}

int main (int argc, char** argv)
{
    int status = 2;

    if (argc == 2 && std::strcmp (argv[1], "list") == 0)
        status = list();
    else if (argc == 3 && std::strcmp (argv[1], "inquire") == 0)
        status = inquire (argv[2]);
    else
        std::fprintf (stderr, "usage: kvu_winmm_probe list | inquire NAME\n");

    // TerminateProcess skips the C runtime's exit work, so text still buffered for a pipe would be
    // lost without this flush.
    std::fflush (stdout);
    TerminateProcess (GetCurrentProcess(), (UINT) status);
    return status;
}
