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

/** One open of the node: its socket and its client. */
struct SequencerSocketServer::Connection
{
    int fd = -1;
    int client = -1;

    // Answers and readiness frames go out one at a time; `notified` says that a readiness frame
    // is in the socket that the process has not passed yet (it passes them before each answer).
    std::mutex sendLock;
    bool notified = false;
};

//==============================================================================
SequencerSocketServer::SequencerSocketServer (EmulatedSequencer& s, const juce::File& file)
    : sequencer (s), socketFile (file)
{
    const auto path = socketFile.getFullPathName();
    sockaddr_un address {};

    if ((size_t) path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
    {
        error = "the socket's path is too long: " + path;
        return;
    }

    address.sun_family = AF_UNIX;
    std::strcpy (address.sun_path, path.toRawUTF8());
    ::unlink (address.sun_path);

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

    if (thread.joinable())
    {
        const char byte = 0;
        juce::ignoreUnused (::write (wake[1], &byte, 1));
        thread.join();
    }

    std::vector<int> clients;

    {
        const std::lock_guard<std::mutex> cl (connectionLock);

        for (auto& c : connections)
            clients.push_back (c.first);
    }

    for (auto client : clients)
        drop (client);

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

        if ((fds[1].revents & POLLIN) != 0)
            accept();

        for (size_t i = 0; i < clients.size(); ++i)
        {
            if (fds[i + 2].revents == 0)
                continue;

            Connection* connection = nullptr;

            {
                // Only this thread takes connections away: the pointer stays good after the lock.
                const std::lock_guard<std::mutex> cl (connectionLock);
                const auto it = connections.find (clients[i]);
                connection = it != connections.end() ? it->second.get() : nullptr;
            }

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

    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->client = sequencer.open();

    if (! answer (*connection, connection->client, nullptr, 0) || connection->client < 0)
    {
        if (connection->client >= 0)
            sequencer.close (connection->client);

        ::close (fd);
        return;
    }

    const std::lock_guard<std::mutex> cl (connectionLock);
    connections[connection->client] = std::move (connection);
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

    sequencer.close (client);
    ::close (connection->fd);
}

bool SequencerSocketServer::serve (Connection& c)
{
    KvuSequencerRequest request {};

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
            return answer (c, result, data.data(), data.size());
        }

        case kvuSequencerRead:
        {
            data.resize (request.size);
            const auto result = sequencer.read (c.client, data.data(), data.size());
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
    {
        const std::lock_guard<std::mutex> sl (c.sendLock);
        const KvuSequencerFrame frame { kvuSequencerAnswer, (int32_t) result, (uint32_t) size, 0 };

        // The process passes every readiness frame before it takes this answer.
        c.notified = false;

        if (! sendAll (c.fd, &frame, sizeof (frame)) || (size > 0 && ! sendAll (c.fd, data, size)))
            return false;
    }

    // Asked after the answer has gone: an event queued from here on is told by noteInput.
    if (c.client >= 0 && sequencer.hasInput (c.client))
    {
        const std::lock_guard<std::mutex> sl (c.sendLock);

        if (! c.notified)
        {
            const KvuSequencerFrame frame { kvuSequencerReady, 0, 0, 0 };
            c.notified = sendAll (c.fd, &frame, sizeof (frame));
        }
    }

    return true;
}

void SequencerSocketServer::noteInput (int client)
{
    const std::lock_guard<std::mutex> cl (connectionLock);
    const auto it = connections.find (client);

    if (it == connections.end())
        return;

    auto& c = *it->second;
    const std::lock_guard<std::mutex> sl (c.sendLock);

    if (! c.notified)
    {
        const KvuSequencerFrame frame { kvuSequencerReady, 0, 0, 0 };
        c.notified = sendAll (c.fd, &frame, sizeof (frame));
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
            size -= (size_t) n;
            continue;
        }

        if (n < 0 && errno == EINTR)
            continue;

        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;

        pollfd fds[] { { fd, POLLOUT, 0 }, { wake[0], POLLIN, 0 } };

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

        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return false;

        pollfd fds[] { { fd, POLLIN, 0 }, { wake[0], POLLIN, 0 } };

        if (::poll (fds, 2, -1) < 0 && errno != EINTR)
            return false;

        if (fds[1].revents != 0)
            return false;
    }

    return true;
}
