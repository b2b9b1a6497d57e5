#pragma once

#include "SysexStreamEnd.h"
#include <juce_core/juce_core.h>
#include <vector>

/**
    A device's MIDI receiver: takes the bytes from the host one at a time, however the
    host's packets cut them, and sorts them into commands and firmware streams.

    - Outside a stream, bytes from F0 collect into a message. A complete message that
      the listener calls a command is handed over as a command. A message that grows
      longer than any command, or completes without being one, starts a firmware stream;
      other short messages and stray bytes are ignored.
    - In a stream, every byte that arrives is recorded exactly, F0 and F7 included.
      The last message of a stream usually never gets its F7, so the stream does not end
      at an F7: it ends when it has the length the listener expects, when the owner
      ends it (a pause, a restart), or when a complete command arrives after it (the
      command's bytes are not part of the stream).

    Not thread-safe: its owner feeds it under its own lock.
*/
class SysexStreamReceiver
{
public:
    using Bytes = std::vector<juce::uint8>;

    using StreamEnd = SysexStreamEnd;

    class Listener
    {
    public:
        virtual ~Listener() = default;

        // Each is called from within feed, endStream or reset, on the thread that calls them.

        /** Returns whether this complete message (F0 ... F7) is a command the device understands. */
        virtual bool isCommand (const Bytes& message) = 0;

        /** A command has arrived, outside a stream or just after one (which has ended first). */
        virtual void commandReceived (const Bytes& message) = 0;

        /** A stream starts; returns the number of bytes it is expected to hold, or 0
            when that is not known (it then ends by a pause or a command). */
        virtual size_t streamStarted() = 0;

        /** A stream has ended.

            @param stream  its bytes exactly as they arrived (a command that ended it not included)
            @param end     why it ended
        */
        virtual void streamEnded (const Bytes& stream, StreamEnd end) = 0;
    };

    /** Creates a receiver that reports to this listener, which must outlive it. */
    explicit SysexStreamReceiver (Listener& listener);

    /** Takes the next byte from the host; may call any of the listener's functions. Real-time
        bytes (F8 to FF) are passed over wherever they come, as a device's MIDI parser does. */
    void feed (juce::uint8 byte);

    /** Returns true while a stream is under way. */
    bool isInStream() const noexcept        { return inStream; }

    /** Returns the bytes of the stream under way so far. */
    size_t getStreamSize() const noexcept   { return stream.size(); }

    /** Returns the length expected of the stream under way (0: unknown). */
    size_t getExpectedLength() const noexcept { return expectedLength; }

    /** Ends the stream under way, if any, reporting it to the listener with this reason. */
    void endStream (StreamEnd end);

    /** Forgets everything under way; a stream under way ends as interrupted. */
    void reset();

private:
    void startStream();
    void appendToStream (juce::uint8 byte);

    Listener& listener;
    Bytes pending;                       // a message that may still be a command
    Bytes stream;                        // the stream under way
    bool inStream = false;
    size_t expectedLength = 0;
    size_t lastMessageStart = 0;         // position of the last F0 in the stream

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SysexStreamReceiver)
};
