/*
 * Creates, moves, reparents and destroys X11 windows for views over a connection owned by the
 * object. Window ids travel as opaque pointers, made by handleOf and turned back by windowId, and
 * are never dereferenced. Each operation first checks that the connection is usable, then opens an
 * XConnection::Calls scope around its requests and asks it whether they failed.
 */
#include "X11WindowSystem.h"

#include "XConnection.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstdint>

namespace {

// A frame value as X11 takes it: finite, within the protocol's 16 bits.
int coordinate(double value, int low)
{
    // NaN and infinities become low, which is -32768 for an origin and 1 for a size.
    if (!std::isfinite(value)) return low;
    // Clamped before the cast, since converting an out-of-range double to int is undefined. A
    // width of 0.3 rounds to 0 and becomes 1, as X11 refuses windows of zero size; 40000 becomes
    // 32767.
    return static_cast<int>(
        std::fmin(std::fmax(std::round(value), static_cast<double>(low)), 32767.0));
}

void* handleOf(Window window)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
}

}  // namespace

NSX11WindowSystem::NSX11WindowSystem(const char* displayName, unsigned long parentWindow)
    : connection(std::make_unique<XConnection>(displayName)), parent(parentWindow)
{
}

// Closing the connection takes any window left with it.
NSX11WindowSystem::~NSX11WindowSystem() = default;

bool NSX11WindowSystem::isConnected() const { return connection->isUsable(); }

unsigned long NSX11WindowSystem::windowId(void* handle)
{
    return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(handle));
}

void* NSX11WindowSystem::createWindow(const NSRect& frame)
{
    if (!isConnected()) return nullptr;
    Display* display = connection->display();
    const Window in = parent != 0 ? parent : DefaultRootWindow(display);
    Window window = 0;
    XConnection::Calls calls(*connection);
    XWindowAttributes attributes;
    // A zero result means the parent could not be queried, so no window is attempted.
    if (XGetWindowAttributes(display, in, &attributes) == 0 || calls.failed()) return nullptr;
    // The parent's visual and depth, so the view may live in any parent.
    XSetWindowAttributes set;
    set.background_pixel = 0;
    set.border_pixel = 0;
    // A window's colormap must belong to its visual, so both come from the same attributes.
    set.colormap = attributes.colormap;
    window = XCreateWindow(
        display, in, coordinate(frame.origin.x, -32768), coordinate(frame.origin.y, -32768),
        static_cast<unsigned>(coordinate(frame.size.width, 1)),
        static_cast<unsigned>(coordinate(frame.size.height, 1)), 0, attributes.depth, InputOutput,
        attributes.visual, CWBackPixel | CWBorderPixel | CWColormap, &set);
    if (parent == 0) XStoreName(display, window, "Northern Tube Select");
    XMapWindow(display, window);
    // Synced: a kit on a connection of its own finds the window at once.
    if (calls.failed()) {
        // A window id may have been handed out although a request failed, so it is destroyed again
        // while the connection still works.
        if (window != 0 && isConnected()) XDestroyWindow(display, window);
        calls.failed();
        return nullptr;
    }
    return handleOf(window);
}

void NSX11WindowSystem::setFrame(void* window, const NSRect& frame)
{
    if (!isConnected() || window == nullptr) return;
    Display* display = connection->display();
    XConnection::Calls calls(*connection);
    XMoveResizeWindow(display, windowId(window), coordinate(frame.origin.x, -32768),
                      coordinate(frame.origin.y, -32768),
                      static_cast<unsigned>(coordinate(frame.size.width, 1)),
                      static_cast<unsigned>(coordinate(frame.size.height, 1)));
    calls.failed();
}

void NSX11WindowSystem::embed(void* window, void* hostParent)
{
    if (!isConnected() || window == nullptr || hostParent == nullptr) return;
    Display* display = connection->display();
    XConnection::Calls calls(*connection);
    XWindowAttributes attributes;
    // Reads the window's present position, so that it keeps the same origin relative to the new
    // parent.
    if (XGetWindowAttributes(display, windowId(window), &attributes) == 0 || calls.failed()) return;
    XReparentWindow(display, windowId(window), windowId(hostParent), attributes.x, attributes.y);
    XMapWindow(display, windowId(window));
    calls.failed();
}

void NSX11WindowSystem::destroyWindow(void* window)
{
    if (!isConnected() || window == nullptr) return;
    Display* display = connection->display();
    XConnection::Calls calls(*connection);
    // The server destroys the window's children with it, including those a drawing kit opened
    // inside.
    XDestroyWindow(display, windowId(window));
    calls.failed();
}
