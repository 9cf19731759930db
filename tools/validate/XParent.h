// A host's parent window for the editor on the X server that DISPLAY names.
// Like many hosts it installs no X error handler: an X error on any
// connection of the process then ends it, as it would in such a host.
#pragma once

#include <X11/Xlib.h>

namespace validate {

class XParent {
public:
    XParent();
    ~XParent();
    XParent(const XParent&) = delete;
    XParent& operator=(const XParent&) = delete;
    bool ok() const { return window != 0; }
    void* id() const { return reinterpret_cast<void*>(static_cast<unsigned long>(window)); }
    void destroy();  // the host drops its window early
    void pump();     // handles the host connection's events

    bool abandoned = false;  // set when its server was stopped
    Display* display = nullptr;
    Window window = 0;
};

}  // namespace validate
