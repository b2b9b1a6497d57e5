/*
    A preload library that serves /dev/snd/seq from a SequencerSocketServer: for programs that
    cannot host the emulated sequencer themselves, a Windows program under Wine above all, whose
    process is Wine's and whose alsa-lib runs inside it.

    An open of /dev/snd/seq (and of nothing else) connects to the UNIX socket named by
    KVU_SEQUENCER_SOCKET and returns the descriptor that the server hands over for it: a socket
    that the server keeps readable exactly while the client has events, so that poll() needs no
    help. ioctl, read and write on that descriptor become requests over the connection, which
    the library keeps beside it, answered in turn; close ends both and with them the client.
    Every other descriptor goes straight through.

    Readiness and answers travel apart on purpose: a poller (Wine's MIDI input thread) must not
    wake for another thread's answer, or it reads with nothing to read and, blocking, waits
    while holding its driver's lock.

    A read with nothing to read blocks, as the kernel's does, unless the descriptor is
    non-blocking (O_NONBLOCK at open or set with fcntl, which acts on the socket itself): then
    it fails with EAGAIN. Calls on one descriptor take turns; a blocked read waits outside its
    turn, so that another thread's write (the one that makes its events, say) goes on.
*/
#define _GNU_SOURCE
#include "SequencerSocketWire.h"
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#define NODE_PATH "/dev/snd/seq"
#define MAX_HANDLES 4096

typedef int (*OpenFn) (const char*, int, ...);
typedef int (*OpenatFn) (int, const char*, int, ...);
typedef int (*Open2Fn) (const char*, int);
typedef int (*Openat2Fn) (int, const char*, int);
typedef int (*IoctlFn) (int, unsigned long, ...);
typedef ssize_t (*ReadFn) (int, void*, size_t);
typedef ssize_t (*WriteFn) (int, const void*, size_t);
typedef int (*CloseFn) (int);

/* One per descriptor handed out; `used` is read without the lock on every call of the process. */
struct Handle
{
    int used;
    int connection;          /* the requests' socket */
    pthread_mutex_t turn;
};

static struct Handle handles[MAX_HANDLES];
static pthread_mutex_t tableLock = PTHREAD_MUTEX_INITIALIZER;

/* The calls this library stands in front of, looked up once each (every thread finds the same). */
static void* nextOf (void** cache, const char* name)
{
    void* f = __atomic_load_n (cache, __ATOMIC_ACQUIRE);

    if (f == NULL)
    {
        f = dlsym (RTLD_NEXT, name);
        __atomic_store_n (cache, f, __ATOMIC_RELEASE);
    }

    return f;
}

#define next(name) nextOf (&cached_##name, #name)
static void* cached_open;
static void* cached_open64;
static void* cached_openat;
static void* cached___open_2;
static void* cached___open64_2;
static void* cached___openat_2;
static void* cached_ioctl;
static void* cached_read;
static void* cached_write;
static void* cached_close;

static int isOurs (int fd)
{
    return fd >= 0 && fd < MAX_HANDLES && __atomic_load_n (&handles[fd].used, __ATOMIC_ACQUIRE) != 0;
}

static int isNode (const char* path)
{
    return path != NULL && strcmp (path, NODE_PATH) == 0;
}

/* Waits until the socket can take (POLLOUT) or give (POLLIN); 0, or -errno. */
static int waitFor (int fd, short events)
{
    struct pollfd p = { fd, events, 0 };

    for (;;)
    {
        const int n = poll (&p, 1, -1);

        if (n > 0)
            return (p.revents & (POLLERR | POLLNVAL)) != 0 ? -EIO : 0;

        if (n < 0 && errno != EINTR)
            return -errno;
    }
}

/* Whole transfers on the socket, whatever its blocking mode; 0 or -errno (-EIO at its end). */
static int sendAll (int fd, const void* data, size_t size)
{
    const char* p = (const char*) data;

    while (size > 0)
    {
        const ssize_t n = send (fd, p, size, MSG_NOSIGNAL);

        if (n > 0)
        {
            p += n;
            size -= (size_t) n;
        }
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            const int r = waitFor (fd, POLLOUT);

            if (r < 0)
                return r;
        }
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return n < 0 ? -errno : -EIO;
    }

    return 0;
}

static int receiveAll (int fd, void* data, size_t size)
{
    char* p = (char*) data;

    while (size > 0)
    {
        const ssize_t n = recv (fd, p, size, 0);

        if (n > 0)
        {
            p += n;
            size -= (size_t) n;
        }
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            const int r = waitFor (fd, POLLIN);

            if (r < 0)
                return r;
        }
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return n < 0 ? -errno : -EIO;
    }

    return 0;
}

/* The next answer, its bytes into `into` (at most `room`; more is dropped). Returns the
   answer's result (or -errno of the socket). */
static long receiveAnswer (int fd, void* into, size_t room)
{
    struct KvuSequencerFrame frame;
    int r = receiveAll (fd, &frame, sizeof (frame));
    size_t left, kept;

    if (r < 0)
        return r;

    if (frame.kind != kvuSequencerAnswer)
        return -EIO;

    left = frame.size;
    kept = left < room ? left : room;

    if (kept > 0 && (r = receiveAll (fd, into, kept)) < 0)
        return r;

    for (left -= kept; left > 0;)
    {
        char sink[256];
        const size_t n = left < sizeof (sink) ? left : sizeof (sink);

        if ((r = receiveAll (fd, sink, n)) < 0)
            return r;

        left -= n;
    }

    return frame.result;
}

/* One request and its answer, in the descriptor's turn. */
static long call (int fd, uint32_t op, uint64_t request, const void* out, uint32_t outSize,
                  void* in, size_t inRoom, uint32_t wanted)
{
    struct KvuSequencerRequest header = { op, op == kvuSequencerRead ? wanted : outSize, request };
    const int connection = handles[fd].connection;
    long result;

    pthread_mutex_lock (&handles[fd].turn);
    result = sendAll (connection, &header, sizeof (header));

    if (result == 0 && outSize > 0)
        result = sendAll (connection, out, outSize);

    if (result == 0)
        result = receiveAnswer (connection, in, inRoom);

    pthread_mutex_unlock (&handles[fd].turn);
    return result;
}

static int failWith (long result)
{
    errno = (int) -result;
    return -1;
}

/* The first answer and the descriptor it carries: 0, or -errno. */
static int receiveOpening (int connection, int* result, int* given)
{
    struct KvuSequencerFrame frame;
    char control[CMSG_SPACE (sizeof (int))];
    struct iovec part = { &frame, sizeof (frame) };
    struct msghdr message;
    struct cmsghdr* c;
    ssize_t n;

    memset (&message, 0, sizeof (message));
    memset (control, 0, sizeof (control));
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof (control);

    do
        n = recvmsg (connection, &message, MSG_CMSG_CLOEXEC | MSG_WAITALL);
    while (n < 0 && errno == EINTR);

    if (n != (ssize_t) sizeof (frame) || frame.kind != kvuSequencerAnswer)
        return -EIO;

    *result = frame.result;
    *given = -1;

    for (c = CMSG_FIRSTHDR (&message); c != NULL; c = CMSG_NXTHDR (&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
            memcpy (given, CMSG_DATA (c), sizeof (int));

    return frame.result >= 0 && *given < 0 ? -EIO : 0;
}

/* The server's descriptor for a new open, or -1 with errno. */
static int openNode (int flags)
{
    const char* socketPath = getenv (KVU_SEQUENCER_SOCKET_ENV);
    struct sockaddr_un address;
    int connection, fd = -1, result = 0;
    const CloseFn realClose = (CloseFn) next (close);

    if (socketPath == NULL || strlen (socketPath) >= sizeof (address.sun_path))
        return failWith (-ENOENT);

    connection = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (connection < 0)
        return -1;

    memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    strcpy (address.sun_path, socketPath);

    if (connect (connection, (struct sockaddr*) &address, sizeof (address)) != 0
        || receiveOpening (connection, &result, &fd) < 0)
    {
        realClose (connection);
        return failWith (-ENOENT);
    }

    if (result < 0 || fd >= MAX_HANDLES)
    {
        if (fd >= 0)
            realClose (fd);

        realClose (connection);
        return failWith (result < 0 ? result : -EMFILE);
    }

    if ((flags & O_CLOEXEC) == 0)
        fcntl (fd, F_SETFD, 0);

    if ((flags & O_NONBLOCK) != 0)
        fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) | O_NONBLOCK);

    pthread_mutex_lock (&tableLock);
    pthread_mutex_init (&handles[fd].turn, NULL);
    handles[fd].connection = connection;
    __atomic_store_n (&handles[fd].used, 1, __ATOMIC_RELEASE);
    pthread_mutex_unlock (&tableLock);
    return fd;
}

/*============================================================================*/
int open (const char* path, int flags, ...)
{
    mode_t mode = 0;

    if ((flags & (O_CREAT | O_TMPFILE)) != 0)
    {
        va_list args;
        va_start (args, flags);
        mode = va_arg (args, mode_t);
        va_end (args);
    }

    return isNode (path) ? openNode (flags) : ((OpenFn) next (open)) (path, flags, mode);
}

int open64 (const char* path, int flags, ...)
{
    mode_t mode = 0;

    if ((flags & (O_CREAT | O_TMPFILE)) != 0)
    {
        va_list args;
        va_start (args, flags);
        mode = va_arg (args, mode_t);
        va_end (args);
    }

    return isNode (path) ? openNode (flags) : ((OpenFn) next (open64)) (path, flags, mode);
}

int openat (int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;

    if ((flags & (O_CREAT | O_TMPFILE)) != 0)
    {
        va_list args;
        va_start (args, flags);
        mode = va_arg (args, mode_t);
        va_end (args);
    }

    return isNode (path) ? openNode (flags) : ((OpenatFn) next (openat)) (dir, path, flags, mode);
}

int __open_2 (const char* path, int flags)
{
    return isNode (path) ? openNode (flags) : ((Open2Fn) next (__open_2)) (path, flags);
}

int __open64_2 (const char* path, int flags)
{
    return isNode (path) ? openNode (flags) : ((Open2Fn) next (__open64_2)) (path, flags);
}

int __openat_2 (int dir, const char* path, int flags)
{
    return isNode (path) ? openNode (flags) : ((Openat2Fn) next (__openat_2)) (dir, path, flags);
}

int ioctl (int fd, unsigned long request, ...)
{
    va_list args;
    void* arg;
    long result;
    uint32_t size;

    va_start (args, request);
    arg = va_arg (args, void*);
    va_end (args);

    if (! isOurs (fd))
        return ((IoctlFn) next (ioctl)) (fd, request, arg);

    size = (uint32_t) _IOC_SIZE (request);

    if (size > 0 && arg == NULL)
        return failWith (-EFAULT);

    result = call (fd, kvuSequencerIoctl, request, arg, size, arg, size, 0);
    return result < 0 ? failWith (result) : (int) result;
}

ssize_t read (int fd, void* buffer, size_t size)
{
    if (! isOurs (fd))
        return ((ReadFn) next (read)) (fd, buffer, size);

    for (;;)
    {
        const long result = call (fd, kvuSequencerRead, 0, NULL, 0, buffer, size,
                                  (uint32_t) (size < 0x7fffffff ? size : 0x7fffffff));

        if (result != -EAGAIN || (fcntl (fd, F_GETFL) & O_NONBLOCK) != 0)
            return result < 0 ? failWith (result) : (ssize_t) result;

        /* Blocking: the server's next readiness frame says when to ask again. */
        const int r = waitFor (fd, POLLIN);

        if (r < 0)
            return failWith (r);
    }
}

ssize_t write (int fd, const void* data, size_t size)
{
    if (! isOurs (fd))
        return ((WriteFn) next (write)) (fd, data, size);

    if (size > 0x7fffffff)
        return failWith (-EINVAL);

    const long result = call (fd, kvuSequencerWrite, 0, data, (uint32_t) size, NULL, 0, 0);
    return result < 0 ? failWith (result) : (ssize_t) result;
}

int close (int fd)
{
    if (isOurs (fd))
    {
        pthread_mutex_lock (&tableLock);
        __atomic_store_n (&handles[fd].used, 0, __ATOMIC_RELEASE);
        pthread_mutex_lock (&handles[fd].turn);       /* a call in progress ends first */
        pthread_mutex_unlock (&handles[fd].turn);
        pthread_mutex_destroy (&handles[fd].turn);
        ((CloseFn) next (close)) (handles[fd].connection);
        pthread_mutex_unlock (&tableLock);
    }

    return ((CloseFn) next (close)) (fd);
}
