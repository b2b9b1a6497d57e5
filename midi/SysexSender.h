#pragma once

#include "MidiPorts.h"
#include <atomic>
#include <vector>

/**
    Sends one firmware stream to an open output in paced packets, on a thread of its own,
    so that the engine can show progress, watch the ports and cancel meanwhile.
    The output and the block must outlive the sender.
*/
class SysexSender : public juce::Thread
{
public:
    /** Starts sending at once. */
    SysexSender (MidiPorts::Output& output, const juce::MemoryBlock& data,
                 float waitTime, unsigned int packetSize, int omittedTailBytes);

    /** Asks the thread to stop and waits up to 5000 ms for it. */
    ~SysexSender() override;

    void run() override;

    /** Sends one packet and pauses after it; returns true when the thread has been asked to stop. */
    bool sendBlock (const unsigned char* data, unsigned int offset, unsigned int length);

    /** Waits until bytesSent or finished changes, or the time runs out. */
    void waitForProgress (int timeoutMs);

    /** The packets a stream of this size is sent in, in order: packetSize bytes each, the
        omitted tail left out, and less than two full packets at the end sent as one, so
        that no short packet trails. */
    static std::vector<unsigned int> getPacketLengths (size_t streamSize, unsigned int packetSize,
                                                       int omittedTailBytes);

    /** The pause after a packet of this length, in whole milliseconds: the packet's time on
        a MIDI line (0.384 ms a byte, single precision, truncated) plus waitTime, truncated. */
    static int getPauseMs (unsigned int length, float waitTime);

    MidiPorts::Output& output;
    const juce::MemoryBlock& data;
    const float waitTime;
    std::atomic<bool> finished { false };
    const unsigned int packetSize;
    std::atomic<unsigned int> bytesSent { 0 };
    const int omittedTailBytes;

private:
    juce::WaitableEvent progressEvent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SysexSender)
};
