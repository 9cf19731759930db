#include "XConnection.h"

#include <atomic>
#include <mutex>

namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using IOErrorHandler = int (*)(Display*);

// What the handlers know of one of our connections. Fixed storage: a handler
// may run on a host thread for the host's own display while we close ours,
// so it reads only these atomics, never a connection object.
struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<Display*> display{nullptr};
    std::atomic<int> errors{0};
    std::atomic<bool> broken{false};
};
constexpr int kMaxConnections = 64;
Slot g_slots[kMaxConnections];

// Installation is counted so that nested and concurrent scopes put the
// previous handlers back exactly once.
std::mutex g_installLock;
int g_depth = 0;
std::atomic<ErrorHandler> g_previousError{nullptr};
std::atomic<IOErrorHandler> g_previousIOError{nullptr};

Slot* slotOf(Display* display)
{
    if (display == nullptr) return nullptr;
    for (Slot& slot : g_slots)
        if (slot.display.load(std::memory_order_acquire) == display) return &slot;
    return nullptr;
}

int onError(Display* display, XErrorEvent* event)
{
    if (Slot* slot = slotOf(display)) {
        slot->errors.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    const ErrorHandler previous = g_previousError.load(std::memory_order_acquire);
    return previous != nullptr && previous != onError ? previous(display, event) : 0;
}

// Returning lets Xlib go on to the connection's exit handler.
int onIOError(Display* display)
{
    if (Slot* slot = slotOf(display)) {
        slot->broken.store(true, std::memory_order_release);
        return 0;
    }
    const IOErrorHandler previous = g_previousIOError.load(std::memory_order_acquire);
    return previous != nullptr && previous != onIOError ? previous(display) : 0;
}

// In place of Xlib's exit(): the connection is dead, every later call on it
// returns at once.
void onConnectionLost(Display*, void* slot)
{
    static_cast<Slot*>(slot)->broken.store(true, std::memory_order_release);
}

void install()
{
    const std::lock_guard<std::mutex> lock(g_installLock);
    if (g_depth++ > 0) return;
    g_previousError.store(XSetErrorHandler(onError), std::memory_order_release);
    g_previousIOError.store(XSetIOErrorHandler(onIOError), std::memory_order_release);
}

void uninstall()
{
    const std::lock_guard<std::mutex> lock(g_installLock);
    if (--g_depth > 0) return;
    // A handler that the host installed in the meantime stays.
    const ErrorHandler current = XSetErrorHandler(g_previousError.load(std::memory_order_acquire));
    if (current != onError) XSetErrorHandler(current);
    const IOErrorHandler currentIO =
        XSetIOErrorHandler(g_previousIOError.load(std::memory_order_acquire));
    if (currentIO != onIOError) XSetIOErrorHandler(currentIO);
}

}  // namespace

XConnection::XConnection(const char* displayName)
{
    for (int i = 0; i < kMaxConnections && slot < 0; ++i) {
        bool expected = false;
        if (g_slots[i].taken.compare_exchange_strong(expected, true)) slot = i;
    }
    // Without a slot the handlers could not tell the connection apart.
    if (slot < 0) return;
    dpy = XOpenDisplay(displayName);
    if (dpy == nullptr) return;
    Slot& mine = g_slots[slot];
    mine.errors.store(0, std::memory_order_relaxed);
    mine.broken.store(false, std::memory_order_relaxed);
    mine.display.store(dpy, std::memory_order_release);
    XSetIOErrorExitHandler(dpy, onConnectionLost, &mine);
}

XConnection::~XConnection()
{
    if (slot < 0) return;
    if (dpy != nullptr) {
        // Closing syncs: late errors, or the loss, still land here.
        Calls calls(*this);
        XCloseDisplay(dpy);
    }
    g_slots[slot].display.store(nullptr, std::memory_order_release);
    g_slots[slot].taken.store(false, std::memory_order_release);
}

bool XConnection::isBroken() const
{
    return slot >= 0 && g_slots[slot].broken.load(std::memory_order_acquire);
}

int XConnection::errors() const
{
    return slot >= 0 ? g_slots[slot].errors.load(std::memory_order_relaxed) : 0;
}

XConnection::Calls::Calls(XConnection& connection_)
    : connection(connection_), errorsAtStart(connection_.errors())
{
    install();
}

XConnection::Calls::~Calls() { uninstall(); }

bool XConnection::Calls::failed()
{
    if (!connection.isUsable()) return true;
    XSync(connection.dpy, False);
    return connection.errors() != errorsAtStart || connection.isBroken();
}
