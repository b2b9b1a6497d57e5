#pragma once

#include "EmulatedSequencer.h"
#include <thread>

/**
    An EmulatedSequencer served on a UNIX socket, for processes that open /dev/snd/seq through
    the preload library of SequencerSocketPreload.c (KVU_SEQUENCER_SOCKET names the socket).

    The other way to reach the sequencer, SequencerDeviceNode, needs umockdev's preload in the
    process; Wine's processes do not run with it (it loses track of their descriptors), and a
    Windows program's process is a poor place for the sequencer's own state. Here each
    connection is one open of the node; the descriptor that the process hands out for it is a
    socket of the server's that is readable exactly while the client has events, so that poll()
    on it works as on the kernel's node (see SequencerSocketWire.h).

    One thread of its own serves every connection, one request at a time; the sequencer's
    kernel clients (the devices) get their events on it. It ends when the server is destroyed.
*/
class SequencerSocketServer
{
public:
    /** Listens at socketFile (replaced if it exists) and serves at once. */
    SequencerSocketServer (EmulatedSequencer& sequencer, const juce::File& socketFile);

    /** Stops serving: the thread ends, every connection's client leaves the sequencer and
        the socket file is removed. */
    ~SequencerSocketServer();

    /** False, with a reason in getError(), when the socket could not be made. */
    bool isReady() const noexcept               { return ready; }
    juce::String getError() const               { return error; }

    juce::File getSocketFile() const            { return socketFile; }

    /** How many opens of the node are open now. Any thread. */
    int getNumConnections() const;

    /** The preload library built beside the tests (empty when it isn't there). */
    static juce::File findPreloadLibrary();

private:
    struct Connection;

    void run();
    void accept();
    bool serve (Connection&);
    void drop (int client);
    bool answer (Connection&, long result, const void* data, size_t size);
    void showReadiness (Connection&);
    void noteInput (int client);
    bool sendAll (int fd, const void* data, size_t size);
    bool receiveAll (int fd, void* data, size_t size);

    EmulatedSequencer& sequencer;
    const juce::File socketFile;
    int listener = -1;
    int wake[2] { -1, -1 };   // written once to stop the thread
    bool ready = false;
    juce::String error;

    mutable std::mutex connectionLock;
    std::map<int, std::unique_ptr<Connection>> connections;   // by client id; guarded by connectionLock

    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerSocketServer)
};
