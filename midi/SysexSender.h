#pragma once

#include "MidiPorts.h"
#include "clock/ClockedThread.h"
#include <atomic>
#include <functional>
#include <vector>

/**
    Sends one firmware stream to an open output in paced packets, on a thread of its own,
    so that the engine can show progress, watch the ports and cancel meanwhile.
    The output and the block must outlive the sender.
*/
class SysexSender : public ClockedThread
{
public:
    /** Starts sending at once, on the sender's own thread.

        @param clock             what the pauses keep time with; it must outlive the sender
        @param output            where the packets go; sent to from the sender's thread only
                                 while it runs
        @param data              the stream
        @param waitTime          the pause after each packet beyond its time on the line, in ms
        @param packetSize        the bytes of a packet (more than 0)
        @param omittedTailBytes  trailing bytes of the stream that are not sent
        @param onProgress        called on the sender's thread each time getBytesSent() or
                                 isFinished() has changed, after waitForProgress has been
                                 woken: a watcher that waits for more than the progress (a
                                 click, a port gone) wakes itself with it. Must return
                                 quickly; may be empty.

        Any thread; the engine's makes it.
    */
    SysexSender (Clock& clock, MidiPorts::Output& output, const juce::MemoryBlock& data,
                 float waitTime, unsigned int packetSize, int omittedTailBytes,
                 std::function<void()> onProgress = {});

    /** Asks the thread to stop and waits up to 5000 ms for it. Any thread but the sender's. */
    ~SysexSender() override;

    /** Sends the stream's packets (getPacketLengths) one after the other with their pauses,
        then marks the send finished. The sender's thread. */
    void runClocked() override;

    /** Sends one packet and pauses after it (getPauseMs; a stop request cuts the pause short,
        and the packet counts in getBytesSent() all the same).

        @param data    the stream
        @param offset  where the packet begins in it
        @param length  the packet's bytes
        @returns true when the thread has been asked to stop or the output has broken (the
                 packet then counts for nothing and no pause follows).

        The sender's thread.
    */
    bool sendBlock (const unsigned char* data, unsigned int offset, unsigned int length);

    /** Waits until getBytesSent() or isFinished() changes, or the time runs out; returns at once once
        finished. Any thread but the sender's (the engine's watches with it). */
    void waitForProgress (int timeoutMs);

    /** The packets a stream of this size is sent in, in order: packetSize bytes each, the
        omitted tail left out, and less than two full packets at the end sent as one, so
        that no short packet trails. Any thread. */
    static std::vector<unsigned int> getPacketLengths (size_t streamSize, unsigned int packetSize,
                                                       int omittedTailBytes);

    /** The pause after a packet of this length, in whole milliseconds: the packet's time on
        a MIDI line (0.384 ms a byte, single precision, truncated) plus waitTime, truncated. Any thread. */
    static int getPauseMs (unsigned int length, float waitTime);

    /** The bytes sent so far, counted after each packet's pause. Any thread. */
    unsigned int getBytesSent() const noexcept   { return bytesSent.load(); }

    /** Whether the send has ended: the whole stream sent, a stop request obeyed, or the
        output broken. Any thread. */
    bool isFinished() const noexcept             { return finished.load(); }

    /** Whether the send ended because the output broke (MidiPorts::Output::isBroken): the
        packet that broke it is not counted in getBytesSent(). Set before isFinished(). Any thread. */
    bool hasOutputBroken() const noexcept        { return outputBroken.load(); }

private:
    MidiPorts::Output& output;
    const juce::MemoryBlock& data;
    const float waitTime;
    std::atomic<bool> finished { false };
    std::atomic<bool> outputBroken { false };
    const unsigned int packetSize;
    std::atomic<unsigned int> bytesSent { 0 };
    const int omittedTailBytes;

    Clock::Event progressEvent;
    const std::function<void()> onProgress;

    void signalProgress();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SysexSender)
};
