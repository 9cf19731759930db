#include "X11WindowSystem.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstdint>

namespace {

// Xlib's error handler is per process: ours is installed only around the
// requests that can fail on a host's window id, and counts instead of exiting.
int g_errors = 0;
int countError(Display*, XErrorEvent*)
{
    ++g_errors;
    return 0;
}

class ErrorTrap {
public:
    explicit ErrorTrap(Display* d) : display(d)
    {
        XSync(display, False);
        g_errors = 0;
        previous = XSetErrorHandler(countError);
    }
    ~ErrorTrap() { XSetErrorHandler(previous); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // Waits for the server's answers to what was sent under the trap.
    bool failed()
    {
        XSync(display, False);
        return g_errors != 0;
    }

private:
    Display* display;
    int (*previous)(Display*, XErrorEvent*) = nullptr;
};

// A frame value as X11 takes it: finite, within the protocol's 16 bits.
int coordinate(double value, int low)
{
    if (!std::isfinite(value)) return low;
    return static_cast<int>(
        std::fmin(std::fmax(std::round(value), static_cast<double>(low)), 32767.0));
}

void* handleOf(Window window)
{
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
}

}  // namespace

NSX11WindowSystem::NSX11WindowSystem(const char* displayName, unsigned long parentWindow)
    : display(XOpenDisplay(displayName)), parent(parentWindow)
{
}

NSX11WindowSystem::~NSX11WindowSystem()
{
    if (display != nullptr) XCloseDisplay(display);  // takes any window left with it
}

unsigned long NSX11WindowSystem::windowId(void* handle)
{
    return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(handle));
}

void* NSX11WindowSystem::createWindow(const NSRect& frame)
{
    if (display == nullptr) return nullptr;
    const Window in = parent != 0 ? parent : DefaultRootWindow(display);
    Window window = 0;
    ErrorTrap trap(display);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, in, &attributes) == 0 || trap.failed()) return nullptr;
    // The parent's visual and depth, so the view may live in any parent.
    XSetWindowAttributes set;
    set.background_pixel = 0;
    set.border_pixel = 0;
    set.colormap = attributes.colormap;
    window = XCreateWindow(
        display, in, coordinate(frame.origin.x, -32768), coordinate(frame.origin.y, -32768),
        static_cast<unsigned>(coordinate(frame.size.width, 1)),
        static_cast<unsigned>(coordinate(frame.size.height, 1)), 0, attributes.depth, InputOutput,
        attributes.visual, CWBackPixel | CWBorderPixel | CWColormap, &set);
    if (parent == 0) XStoreName(display, window, "Northern Tube Select");
    XMapWindow(display, window);
    // Synced: a kit on a connection of its own finds the window at once.
    if (trap.failed()) {
        if (window != 0) XDestroyWindow(display, window);
        XSync(display, False);
        return nullptr;
    }
    return handleOf(window);
}

void NSX11WindowSystem::setFrame(void* window, const NSRect& frame)
{
    if (display == nullptr || window == nullptr) return;
    ErrorTrap trap(display);
    XMoveResizeWindow(display, windowId(window), coordinate(frame.origin.x, -32768),
                      coordinate(frame.origin.y, -32768),
                      static_cast<unsigned>(coordinate(frame.size.width, 1)),
                      static_cast<unsigned>(coordinate(frame.size.height, 1)));
    trap.failed();
}

void NSX11WindowSystem::embed(void* window, void* hostParent)
{
    if (display == nullptr || window == nullptr || hostParent == nullptr) return;
    ErrorTrap trap(display);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, windowId(window), &attributes) == 0 || trap.failed()) return;
    XReparentWindow(display, windowId(window), windowId(hostParent), attributes.x, attributes.y);
    XMapWindow(display, windowId(window));
    trap.failed();
}

void NSX11WindowSystem::destroyWindow(void* window)
{
    if (display == nullptr || window == nullptr) return;
    ErrorTrap trap(display);
    XDestroyWindow(display, windowId(window));
    trap.failed();
}
