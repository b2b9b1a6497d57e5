#pragma once

#include "PreparedProcess.h"
#include "SequencerSocketServer.h"
#include "SequencerSocketWire.h"

/**
    The environment of a program whose opens of /dev/snd/seq reach this process's
    SequencerSocketServer: the sequencer socket's preload library in place of umockdev's (which
    belongs to this process alone: it loses Wine's descriptors), and the socket's path.

    @param server  the server the program's opens reach
    @param home    HOME for the program; empty for this test process's own
*/
inline PreparedProcess::Environment sequencerSocketEnvironment (const SequencerSocketServer& server,
                                                                const juce::String& home = {})
{
    PreparedProcess::Environment environment;
    environment.remove ("UMOCKDEV_DIR")
               .set ("LD_PRELOAD", SequencerSocketServer::findPreloadLibrary().getFullPathName())
               .set (KVU_SEQUENCER_SOCKET_ENV, server.getSocketFile().getFullPathName());

    if (home.isNotEmpty())
        environment.set ("HOME", home);

    return environment;
}
