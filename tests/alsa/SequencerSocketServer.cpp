/*
 * Serves an EmulatedSequencer to other processes over a UNIX stream socket, with one sequencer
 * client for each connection. A single thread polls the listener and the connections; it reads a
 * request, calls the sequencer and sends back a frame with the result and its bytes. Beside the
 * connection, each process holds one end of a socket pair, and a byte waiting there means that its
 * client has events. That byte is set from the sequencer's listener call as well as from the
 * serving thread, so connectionLock and each connection's readinessLock guard the shared state.
 */
#include "SequencerSocketServer.h"
#include "SequencerSocketWire.h"
#include "support/BuildPaths.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace
{
    // The largest request taken: a read of a whole enlarged input buffer, a long SysEx write.
    constexpr juce::uint32 largestTransfer = 1u << 20;
}

/** One open of the node: its connection, its client and its readiness. */
struct SequencerSocketServer::Connection
{
    // Closes only the server's descriptors; the copy of shown[1] passed to the process is the
    // process's own to close. The -1 defaults let a half-built connection be destroyed at any
    // stage of accept().
    ~Connection()
    {
        for (auto d : { fd, shown[0], shown[1] })
            if (d >= 0)
                ::close (d);
    }

    int fd = -1;
    // Stays -1 until the sequencer has opened a client; afterwards it is also the key in
    // connections.
    int client = -1;

    // A socket pair whose second end is the process's descriptor too (handed over): a byte
    // written to the first makes it readable; the server drains it through its own copy.
    int shown[2] { -1, -1 };
    // Taken after connectionLock where both are needed, as in noteInput.
    std::mutex readinessLock;
    bool ready = false;   // guarded by readinessLock: a byte waits in the process's descriptor
};

//==============================================================================
SequencerSocketServer::SequencerSocketServer (EmulatedSequencer& s, const juce::File& file)
    : sequencer (s), socketFile (file)
{
    const auto path = socketFile.getFullPathName();
    sockaddr_un address {};

    // The byte count leaves out the terminating zero, hence >=. With Linux's 108-byte sun_path, a
    // path of 107 bytes still fits and one of 108 is refused, which keeps the strcpy below within
    // bounds.
    if ((size_t) path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
    {
        error = "the socket's path is too long: " + path;
        return;
    }

    address.sun_family = AF_UNIX;
    std::strcpy (address.sun_path, path.toRawUTF8());
    ::unlink (address.sun_path);

    // Non-blocking, so that a connection that vanishes between poll() and accept4() can't hold up
    // the thread.
    listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (listener < 0 || ::bind (listener, (sockaddr*) &address, sizeof (address)) != 0 || ::listen (listener, 16) != 0
        || ::pipe2 (wake, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        error = "can't listen at " + path + ": " + juce::String (std::strerror (errno));
        return;
    }

    sequencer.setInputListener ([this] (int client) { noteInput (client); });
    thread = std::thread ([this] { run(); });
    ready = true;
}

SequencerSocketServer::~SequencerSocketServer()
{
    // No listener call is in progress once this returns: they run under the sequencer's lock.
    sequencer.setInputListener ({});

    // Not joinable when the constructor returned early: then there is no thread to wake.
    if (thread.joinable())
    {
        const char byte = 0;
        // Nobody reads this byte, so the pipe stays readable: it ends a wait inside sendAll or
        // receiveAll first, and then the loop in run().
        juce::ignoreUnused (::write (wake[1], &byte, 1));
        thread.join();
    }

    // The ids are copied because drop() takes connectionLock itself and erases from the map.
    std::vector<int> clients;

    {
        const std::lock_guard<std::mutex> cl (connectionLock);

        for (auto& c : connections)
            clients.push_back (c.first);
    }

    for (auto client : clients)
        drop (client);

    // Closed only after the join, since the thread polls these descriptors.
    for (auto fd : { listener, wake[0], wake[1] })
        if (fd >= 0)
            ::close (fd);

    if (listener >= 0)
        socketFile.deleteFile();
}

int SequencerSocketServer::getNumConnections() const
{
    const std::lock_guard<std::mutex> cl (connectionLock);
    return (int) connections.size();
}

juce::File SequencerSocketServer::findPreloadLibrary()
{
    const auto library = test_support::builtProgram ("libkvu_sequencer_preload.so");
    return library.existsAsFile() ? library : juce::File();
}

//==============================================================================
void SequencerSocketServer::run()
{
    for (;;)
    {
        // The first two places are fixed, so clients[i] belongs to fds[i + 2]: with two
        // connections, the second one's events are in fds[3].
        std::vector<pollfd> fds { { wake[0], POLLIN, 0 }, { listener, POLLIN, 0 } };
        std::vector<int> clients;

        {
            const std::lock_guard<std::mutex> cl (connectionLock);

            for (auto& c : connections)
            {
                fds.push_back ({ c.second->fd, POLLIN, 0 });
                clients.push_back (c.first);
            }
        }

        if (::poll (fds.data(), (nfds_t) fds.size(), -1) < 0)
        {
            if (errno == EINTR)
                continue;

            return;
        }

        if (fds[0].revents != 0)
            return;

        // A connection taken here is not in this round's fds; the next round polls it.
        if ((fds[1].revents & POLLIN) != 0)
            accept();

        for (size_t i = 0; i < clients.size(); ++i)
        {
            // A hang-up or an error counts too: serve() then fails to receive and the connection
            // is dropped.
            if (fds[i + 2].revents == 0)
                continue;

            Connection* connection = nullptr;

            {
                // Only this thread takes connections away: the pointer stays good after the lock.
                const std::lock_guard<std::mutex> cl (connectionLock);
                const auto it = connections.find (clients[i]);
                connection = it != connections.end() ? it->second.get() : nullptr;
            }

            // One request for each connection in a round. Further requests already waiting keep
            // the socket readable, so the next poll() returns at once.
            if (connection != nullptr && ! serve (*connection))
                drop (clients[i]);
        }
    }
}

void SequencerSocketServer::accept()
{
    const auto fd = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);

    if (fd < 0)
        return;

    // Room for a whole enlarged input buffer in one answer.
    const int room = (int) largestTransfer;
    ::setsockopt (fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof (room));

    // Owned from here on, so that each early return below closes whatever has been made.
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;

    // Blocking, as the kernel's node opens: the process sets O_NONBLOCK when it wants it.
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, connection->shown) != 0)
        return;

    connection->client = sequencer.open();

    // The first answer carries the process's descriptor.
    KvuSequencerFrame frame { kvuSequencerAnswer, (int32_t) connection->client, 0, 0 };
    iovec part { &frame, sizeof (frame) };
    char control[CMSG_SPACE (sizeof (int))] {};
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;

    // A refused open is still answered, with the sequencer's negative result and no descriptor.
    if (connection->client >= 0)
    {
        message.msg_control = control;
        message.msg_controllen = sizeof (control);
        auto* c = CMSG_FIRSTHDR (&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN (sizeof (int));
        // The kernel gives the receiver a duplicate of shown[1]. The server keeps its own, through
        // which showReadiness drains the shared socket.
        std::memcpy (CMSG_DATA (c), &connection->shown[1], sizeof (int));
    }

    // A fresh connection's buffer takes the frame whole.
    const auto sent = ::sendmsg (fd, &message, MSG_NOSIGNAL);

    if (sent != (ssize_t) sizeof (frame) || connection->client < 0)
    {
        if (connection->client >= 0)
            sequencer.close (connection->client);

        return;
    }

    const auto client = connection->client;
    // Entered only after the first answer has gone out. Until then noteInput doesn't find the
    // client; showReadiness asks the sequencer itself at the next answer.
    const std::lock_guard<std::mutex> cl (connectionLock);
    connections[client] = std::move (connection);
}

void SequencerSocketServer::drop (int client)
{
    std::unique_ptr<Connection> connection;

    {
        // Under the lock, so that no readiness frame is being written to it meanwhile.
        const std::lock_guard<std::mutex> cl (connectionLock);
        const auto it = connections.find (client);

        if (it == connections.end())
            return;

        connection = std::move (it->second);
        connections.erase (it);
    }

    // Called without connectionLock: noteInput takes that lock while the sequencer's is held, and
    // the opposite order here could deadlock. The descriptors close after this, when the local
    // pointer goes.
    sequencer.close (client);
}

bool SequencerSocketServer::serve (Connection& c)
{
    KvuSequencerRequest request {};

    // Checked before anything is allocated: 1048576 bytes are accepted, 1048577 end the
    // connection.
    if (! receiveAll (c.fd, &request, sizeof (request)) || request.size > largestTransfer)
        return false;

    std::vector<juce::uint8> data;

    switch (request.op)
    {
        case kvuSequencerIoctl:
        {
            data.resize (request.size);

            if (! receiveAll (c.fd, data.data(), data.size()))
                return false;

            const auto result = sequencer.ioctl (c.client, (unsigned long) request.request,
                                                 data.empty() ? nullptr : data.data());
            // The buffer goes back whole whatever the result, so the answer's size always equals
            // the request's.
            return answer (c, result, data.data(), data.size());
        }

        case kvuSequencerRead:
        {
            data.resize (request.size);
            const auto result = sequencer.read (c.client, data.data(), data.size());
            // Only the bytes read are sent: if 280 are wanted and the result is 56, 56 follow the
            // frame. A negative result or zero sends the frame alone.
            return answer (c, result, data.data(), result > 0 ? (size_t) result : 0);
        }

        case kvuSequencerWrite:
        {
            data.resize (request.size);

            if (! receiveAll (c.fd, data.data(), data.size()))
                return false;

            return answer (c, sequencer.write (c.client, data.data(), data.size()), nullptr, 0);
        }

        default:
            return false;
    }
}

bool SequencerSocketServer::answer (Connection& c, long result, const void* data, size_t size)
{
    showReadiness (c);

    const KvuSequencerFrame frame { kvuSequencerAnswer, (int32_t) result, (uint32_t) size, 0 };
    return sendAll (c.fd, &frame, sizeof (frame)) && (size == 0 || sendAll (c.fd, data, size));
}

// Before each answer, so that the process's descriptor says the truth when its call returns.
// Drained first and shown again if events remain: an event queued meanwhile is shown by
// noteInput, which finds `ready` false.
void SequencerSocketServer::showReadiness (Connection& c)
{
    {
        const std::lock_guard<std::mutex> rl (c.readinessLock);

        if (c.ready)
        {
            char buffer[16];
            // The pair is blocking, so without MSG_DONTWAIT the last recv() would hang once the
            // socket is empty.
            while (::recv (c.shown[1], buffer, sizeof (buffer), MSG_DONTWAIT) > 0) {}
            c.ready = false;
        }
    }

    // Asked with readinessLock released, because noteInput takes it under the sequencer's lock.
    if (sequencer.hasInput (c.client))
    {
        const std::lock_guard<std::mutex> rl (c.readinessLock);

        if (! c.ready)
        {
            const char byte = 0;
            // At most one byte waits at a time. If the send fails, ready stays false and the next
            // event or answer tries again.
            c.ready = ::send (c.shown[0], &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1;
        }
    }
}

void SequencerSocketServer::noteInput (int client)
{
    const std::lock_guard<std::mutex> cl (connectionLock);
    const auto it = connections.find (client);

    if (it == connections.end())
        return;

    auto& c = *it->second;
    // connectionLock is still held here, which keeps drop() from destroying c during the send.
    const std::lock_guard<std::mutex> rl (c.readinessLock);

    if (! c.ready)
    {
        const char byte = 0;
        c.ready = ::send (c.shown[0], &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1;
    }
}

//==============================================================================
// Whole transfers on a non-blocking socket; false when it ends or fails, or the server stops.
bool SequencerSocketServer::sendAll (int fd, const void* data, size_t size)
{
    auto* p = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto n = ::send (fd, p, size, MSG_NOSIGNAL);

        if (n > 0)
        {
            p += n;
            // A send may take only a part: of 1000 bytes with 600 taken, the loop goes on with the
            // last 400.
            size -= (size_t) n;
            continue;
        }

        if (n < 0 && errno == EINTR)
            continue;

        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;

        pollfd fds[] { { fd, POLLOUT, 0 }, { wake[0], POLLIN, 0 } };

        // An interrupted poll() leaves revents at their initial zero, so the loop simply tries the
        // send again.
        if (::poll (fds, 2, -1) < 0 && errno != EINTR)
            return false;

        if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return false;
    }

    return true;
}

bool SequencerSocketServer::receiveAll (int fd, void* data, size_t size)
{
    auto* p = static_cast<char*> (data);

    while (size > 0)
    {
        const auto n = ::recv (fd, p, size, 0);

        if (n > 0)
        {
            p += n;
            size -= (size_t) n;
            continue;
        }

        if (n < 0 && errno == EINTR)
            continue;

        // Zero means that the other end has closed, even if part of the transfer had arrived.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;

        pollfd fds[] { { fd, POLLIN, 0 }, { wake[0], POLLIN, 0 } };

        if (::poll (fds, 2, -1) < 0 && errno != EINTR)
            return false;

        // A hang-up is not tested here, unlike in sendAll: bytes sent before it may still be
        // waiting, and recv() reports the end after them.
        if (fds[1].revents != 0)
            return false;
    }

    return true;
}
