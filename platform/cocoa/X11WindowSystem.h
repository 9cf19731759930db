// Views in real X11 windows: a host on Linux installs this window system
// (NSSetWindowSystem) and each view's native handle becomes an X11 window
// id, a child of the host's parent window or, without one, a top-level
// window, so that a drawing kit's X11 back end opens its contents in it.
// The windows live on a display connection of this object's own, whose
// errors (a host window destroyed before our view) and loss (the server
// gone) never reach the host's process; a view's frame origin is its
// top-left corner in the parent.
#pragma once

#include "Cocoa.h"

#include <memory>

class XConnection;

class NS_EXPORT NSX11WindowSystem : public NSWindowSystem {
public:
    // displayName null: $DISPLAY. parentWindow 0: views are top-level windows.
    explicit NSX11WindowSystem(const char* displayName = nullptr, unsigned long parentWindow = 0);
    ~NSX11WindowSystem() override;
    NSX11WindowSystem(const NSX11WindowSystem&) = delete;
    NSX11WindowSystem& operator=(const NSX11WindowSystem&) = delete;

    // False when the display could not be opened or was lost; views then
    // get no window.
    bool isConnected() const;
    // The parent of windows made from now on; 0: top-level.
    void setParentWindow(unsigned long parentWindow) { parent = parentWindow; }

    // Null when there is no display or the parent names no window.
    void* createWindow(const NSRect& frame) override;
    void setFrame(void* window, const NSRect& frame) override;
    // Moves the window into the host's window (an X11 window id); an id that
    // names no window leaves it where it is.
    void embed(void* window, void* hostParent) override;
    void destroyWindow(void* window) override;

    static unsigned long windowId(void* handle);

private:
    std::unique_ptr<XConnection> connection;
    unsigned long parent = 0;
};
