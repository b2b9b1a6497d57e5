#ifndef KVU_SEQUENCER_SOCKET_WIRE_H
#define KVU_SEQUENCER_SOCKET_WIRE_H

/*
    What the sequencer's socket carries between a process that opened /dev/snd/seq through
    the preload library (SequencerSocketPreload.c) and the SequencerSocketServer that serves
    it from an EmulatedSequencer. C, so that the preload library needs no C++ runtime.

    A connection is one open of the device node. The server speaks first: one answer whose
    result is the client id, or -errno when the sequencer refused the open; with a client id it
    carries (SCM_RIGHTS) the descriptor that the process hands out for the open: a socket that
    the server makes readable while the client has events, and drains when it has none, so that
    poll() on it says what the kernel's node says. Then the process sends requests over the
    connection and reads one answer each.
*/
#include <stdint.h>

#define KVU_SEQUENCER_SOCKET_ENV "KVU_SEQUENCER_SOCKET"

enum
{
    kvuSequencerIoctl = 1,   /* request, then _IOC_SIZE (request) bytes in; the same bytes back */
    kvuSequencerRead = 2,    /* size: the bytes wanted; the events back */
    kvuSequencerWrite = 3    /* size bytes of events in; nothing back */
};

enum
{
    kvuSequencerAnswer = 1   /* the result of the last request, and its bytes */
};

struct KvuSequencerRequest
{
    uint32_t op;
    uint32_t size;           /* the bytes following (ioctl, write) or wanted (read) */
    uint64_t request;        /* the ioctl's request */
};

struct KvuSequencerFrame
{
    uint32_t kind;
    int32_t result;          /* the call's return value, or -errno */
    uint32_t size;           /* the bytes following */
    uint32_t reserved;
};

#endif
