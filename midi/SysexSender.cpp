// Placeholder: the packetised sender.
#include "SysexSender.h"

SysexSender::SysexSender (MidiPorts::Output& o, const juce::MemoryBlock& d, float w, unsigned int p, int t)
    : juce::Thread ("SysexSender"), output (o), data (d), waitTime (w), packetSize (p), omittedTailBytes (t) {}
SysexSender::~SysexSender() { stopThread (5000); }
void SysexSender::run() { finished = true; }
bool SysexSender::sendBlock (const unsigned char*, unsigned int, unsigned int) { return false; }
void SysexSender::waitForProgress (int) {}
