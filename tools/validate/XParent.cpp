/*
 * Opens a connection and maps a 700 by 200 window in the constructor, and undoes both in the
 * destructor. When the connection fails, window stays 0, so ok() answers false and the other calls
 * do nothing.
 */
#include "XParent.h"

namespace validate {

XParent::XParent()
{
    display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    const int screen = DefaultScreen(display);
    window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 700, 200, 0,
                                 BlackPixel(display, screen), WhitePixel(display, screen));
    XMapWindow(display, window);
    XSync(display, False);
}

XParent::~XParent()
{
    if (abandoned) return;  // its server is gone: any call would end the process
    destroy();
    if (display != nullptr) XCloseDisplay(display);
}

void XParent::destroy()
{
    if (display != nullptr && window != 0) {
        XDestroyWindow(display, window);
        XSync(display, False);
    }
    // Zeroed so that the destructor's own destroy() does not destroy the window twice.
    window = 0;
}

void XParent::pump()
{
    if (display == nullptr) return;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

}  // namespace validate
