/*
 * Puts the sequencer's device node into a umockdev test bed and passes what programs do with it to
 * the EmulatedSequencer. Each open gets a client id from the sequencer, kept in a map under
 * umockdev's client object; ioctls, reads and writes look the id up and complete with the
 * sequencer's result, and the object's end closes the id. Readiness travels the other way: the
 * sequencer calls a listener, which fills or drains the node's pseudo-terminal. The process must
 * already run with the preload library, so reexecPreloaded() comes before the node is made.
 */
#include "SequencerDeviceNode.h"

#include <umockdev.h>
#include <asm/ioctls.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace
{
    // Must equal DEVNAME in the description that the constructor gives the test bed.
    constexpr const char* nodePath = "/dev/snd/seq";
    constexpr const char* preloadLibrary = "libumockdev-preload.so.0";
}

//==============================================================================
struct SequencerDeviceNode::Glue
{
    explicit Glue (EmulatedSequencer& s) : sequencer (s) {}

    ~Glue()
    {
        // Goes first, so the sequencer can't call showReadiness() while the descriptors and the
        // test bed are being taken down.
        sequencer.setReadinessListener ({});

        if (testbed != nullptr && handler != nullptr)
            umockdev_testbed_detach_ioctl (testbed, nodePath, nullptr);

        // The test bed's end joins umockdev's worker thread, which serves the node and ends the
        // client objects of closed handles (onClientGone): from here on no other thread calls in.
        // The join happens inside glib, where the thread sanitizer can't see it: taking the lock
        // that every callback held orders their last touch of this object before its end.
        if (testbed != nullptr)
            g_object_unref (std::exchange (testbed, nullptr));

        {
            const std::lock_guard<std::recursive_mutex> sl (callbackLock);
        }

        // Handles still open keep their client objects alive; forget them without callbacks.
        {
            const std::lock_guard<std::mutex> sl (clientLock);

            // A weak reference left behind would later call onClientGone() with a Glue that no
            // longer exists.
            for (auto& c : clients)
                g_object_weak_unref (G_OBJECT (c.first), onClientGone, this);

            clients.clear();
        }

        if (handler != nullptr)
            g_object_unref (handler);

        // Only the peer was opened by this class; master was obtained from the test bed.
        if (peer >= 0)
            ::close (peer);
    }

    // Copies the id out, so the sequencer is called without clientLock. Unknown clients give -1,
    // which the callers answer with -ENODEV.
    int clientOf (UMockdevIoctlClient* client)
    {
        const std::lock_guard<std::mutex> sl (clientLock);
        const auto it = clients.find (client);
        return it != clients.end() ? it->second : -1;
    }

    // Turns a kernel-style result into umockdev's pair of return value and errno: 256 becomes
    // (256, 0), and -EAGAIN becomes (-1, EAGAIN).
    static void complete (UMockdevIoctlClient* client, long result)
    {
        umockdev_ioctl_client_complete (client, result < 0 ? -1 : result, result < 0 ? (int) -result : 0);
    }

    static void onConnected (UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        auto& g = *static_cast<Glue*> (self);
        const std::lock_guard<std::recursive_mutex> cl (g.callbackLock);
        const auto id = g.sequencer.open();

        // umockdev 0.17 never reports a closed handle: the client object's end does.
        const std::lock_guard<std::mutex> sl (g.clientLock);
        // A negative id from a refused open is stored too: calls on that handle then fail with
        // -ENODEV, and its end closes nothing in the sequencer.
        g.clients[client] = id;
        g_object_weak_ref (G_OBJECT (client), onClientGone, self);
    }

    static void onClientGone (gpointer self, GObject* object)
    {
        auto& g = *static_cast<Glue*> (self);
        const std::lock_guard<std::recursive_mutex> cl (g.callbackLock);
        int id = -1;

        {
            const std::lock_guard<std::mutex> sl (g.clientLock);
            // The object is already being disposed of, so its address serves only as a key.
            const auto it = g.clients.find (reinterpret_cast<UMockdevIoctlClient*> (object));

            if (it == g.clients.end())
                return;

            id = it->second;
            g.clients.erase (it);
        }

        // Runs after clientLock is released, with only callbackLock held.
        if (id >= 0)
            g.sequencer.close (id);
    }

    // Every path completes the client exactly once and returns TRUE, which tells umockdev that the
    // request is handled.
    static gboolean onIoctl (UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        auto& g = *static_cast<Glue*> (self);
        const std::lock_guard<std::recursive_mutex> cl (g.callbackLock);
        const auto request = umockdev_ioctl_client_get_request (client);
        // The request number itself encodes the size of its argument: one built with _IOR for an
        // int gives 4. Size 0 means there is no structure to fetch.
        const auto size = (gulong) _IOC_SIZE (request);
        const auto id = g.clientOf (client);

        if (id < 0)
        {
            complete (client, -ENODEV);
            return TRUE;
        }

        if (size == 0)
        {
            complete (client, g.sequencer.ioctl (id, request, nullptr));
            return TRUE;
        }

        GError* err = nullptr;
        // Fetches the caller's structure, so that the sequencer reads and changes it in place; it
        // has to be done before the call is completed. A pointer that can't be read ends in
        // -EFAULT, as with the kernel.
        auto* data = umockdev_ioctl_data_resolve (umockdev_ioctl_client_get_arg (client), 0, size, &err);

        if (data == nullptr)
        {
            g_clear_error (&err);
            complete (client, -EFAULT);
            return TRUE;
        }

        complete (client, g.sequencer.ioctl (id, request, data->data));
        return TRUE;
    }

    // A read or write: the argument is the caller's buffer itself.
    static gboolean onTransfer (UMockdevIoctlClient* client, gpointer self, bool reading)
    {
        auto& g = *static_cast<Glue*> (self);
        const std::lock_guard<std::recursive_mutex> cl (g.callbackLock);
        auto* arg = umockdev_ioctl_client_get_arg (client);
        const auto id = g.clientOf (client);
        const auto size = (size_t) arg->data_len;
        // The sequencer returns a byte count or a negative errno, and complete() sorts out which.
        complete (client, id < 0 ? -ENODEV : reading ? g.sequencer.read (id, arg->data, size)
                                                     : g.sequencer.write (id, arg->data, size));
        return TRUE;
    }

    static gboolean onRead (UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)  { return onTransfer (client, self, true); }
    static gboolean onWrite (UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) { return onTransfer (client, self, false); }

    // One byte in the shared pseudo-terminal while some client has events to read.
    void showReadiness (bool readable)
    {
        if (master < 0 || peer < 0)
            return;

        if (readable)
        {
            // The value doesn't matter: clients' reads are answered by onRead(), so they never
            // receive this byte, and it stays until the branch below drains it.
            const char byte = 0;
            juce::ignoreUnused (::write (master, &byte, 1));

            // The terminal hands the byte over a moment later; the kernel's poll sees an event
            // as soon as it is queued, before the call that queued it returns: so here too.
            pollfd shown { peer, POLLIN, 0 };
            juce::ignoreUnused (::poll (&shown, 1, 100));
        }
        else
        {
            char buffer[64];
            // Takes out everything, even several bytes after repeated calls with true. The loop
            // ends because the peer was opened non-blocking; a blocking one would hang here once
            // empty.
            while (::read (peer, buffer, sizeof (buffer)) > 0) {}
        }
    }

    EmulatedSequencer& sequencer;
    UMockdevTestbed* testbed = nullptr;
    UMockdevIoctlBase* handler = nullptr;
    // The two ends of the node's pseudo-terminal: bytes written to master become readable at the
    // peer, as at the clients' opens. Both are -1 until the constructor gets them.
    int master = -1, peer = -1;

    std::recursive_mutex callbackLock;   // held by each of umockdev's calls in (on its one worker thread; a client may end inside another call)

    // Guards the map alone, so getNumOpenHandles() needn't wait for a call in progress. Where both
    // locks are held, callbackLock is taken first.
    mutable std::mutex clientLock;
    std::map<UMockdevIoctlClient*, int> clients;
};

//==============================================================================
SequencerDeviceNode::SequencerDeviceNode (EmulatedSequencer& sequencer)
    : glue (std::make_unique<Glue> (sequencer))
{
    // The Glue lives on the heap at a fixed address, so the signal handlers and the listener can
    // keep a pointer to it. Each early return below leaves ready false and the reason in error.
    auto& g = *glue;
    g.testbed = umockdev_testbed_new();

    GError* err = nullptr;
    const char* description = "P: /devices/virtual/sound/seq\n"
                              "N: snd/seq\n"
                              "E: SUBSYSTEM=sound\n"
                              "E: DEVNAME=/dev/snd/seq\n"
                              "E: MAJOR=116\n"
                              "E: MINOR=1\n"
                              "A: dev=116:1\n";

    if (! umockdev_testbed_add_from_string (g.testbed, description, &err))
    {
        error = "umockdev can't add the sequencer node: " + juce::String (err != nullptr ? err->message : "");
        g_clear_error (&err);
        return;
    }

    g.handler = umockdev_ioctl_base_new();
    // Connected before the handler is attached, so that the first open already finds its
    // callbacks.
    g_signal_connect (g.handler, "client-connected", G_CALLBACK (Glue::onConnected), &g);
    g_signal_connect (g.handler, "handle-ioctl", G_CALLBACK (Glue::onIoctl), &g);
    g_signal_connect (g.handler, "handle-read", G_CALLBACK (Glue::onRead), &g);
    g_signal_connect (g.handler, "handle-write", G_CALLBACK (Glue::onWrite), &g);

    if (! umockdev_testbed_attach_ioctl (g.testbed, nodePath, g.handler, &err))
    {
        error = "umockdev can't serve the sequencer node: " + juce::String (err != nullptr ? err->message : "");
        g_clear_error (&err);
        return;
    }

    g.master = umockdev_testbed_get_dev_fd (g.testbed, nodePath);

    if (g.master >= 0)
    {
        // Opens the terminal's other end from the master descriptor, without a path. O_NOCTTY
        // keeps it from becoming the process's controlling terminal, and O_NONBLOCK is what lets
        // showReadiness() drain it.
        g.peer = ::ioctl (g.master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_NONBLOCK);

        if (g.peer >= 0)
        {
            // Raw, so that a single byte makes the node readable at once.
            termios t;
            tcgetattr (g.peer, &t);
            cfmakeraw (&t);
            tcsetattr (g.peer, TCSANOW, &t);
        }
    }

    // Also catches a missing master, since peer then keeps its initial -1.
    if (g.peer < 0)
    {
        error = "the sequencer node has no pseudo-terminal to show readiness with";
        return;
    }

    // Installed last, when both descriptors are valid; the destructor of Glue removes it again.
    sequencer.setReadinessListener ([&g] (bool readable) { g.showReadiness (readable); });
    ready = true;
}

SequencerDeviceNode::~SequencerDeviceNode() = default;

juce::String SequencerDeviceNode::getRootDir() const
{
    if (glue->testbed == nullptr)
        return {};

    auto* dir = umockdev_testbed_get_root_dir (glue->testbed);
    // The path is copied into the string before umockdev's allocated one is freed.
    juce::String result (dir);
    g_free (dir);
    return result;
}

int SequencerDeviceNode::getNumOpenHandles() const
{
    const std::lock_guard<std::mutex> sl (glue->clientLock);
    return (int) glue->clients.size();
}

bool SequencerDeviceNode::isPreloaded()
{
    // Judged by the environment variable; the name is matched without its suffix, so any version
    // of the library counts.
    const char* preload = std::getenv ("LD_PRELOAD");
    return preload != nullptr && std::strstr (preload, "libumockdev-preload") != nullptr;
}

void SequencerDeviceNode::reexecPreloaded (int, char** argv)
{
    // Ends the cycle: the process started by execv() below has the library in LD_PRELOAD and
    // returns here.
    if (isPreloaded())
        return;

    const char* old = std::getenv ("LD_PRELOAD");
    // Goes in front of libraries already listed, so "a.so" becomes
    // "libumockdev-preload.so.0:a.so".
    const auto preload = juce::String (preloadLibrary) + (old != nullptr && *old != 0 ? ":" + juce::String (old) : juce::String());
    setenv ("LD_PRELOAD", preload.toRawUTF8(), 1);
    // /proc/self/exe is the running binary, whatever argv[0] says or the working directory is. On
    // success execv() doesn't return.
    execv ("/proc/self/exe", argv);
}
