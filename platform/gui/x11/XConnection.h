// A display connection of the plug-in's own, made safe for the host that
// loads it. Xlib's error and I/O error handlers are per process, and the
// defaults end the process: an X error on our connection (a request on a
// window the host already destroyed) or the loss of the connection (the
// server gone) would kill the host. So every use of the display happens
// inside a Calls scope, which installs our handlers for its duration only:
// errors of our connections are counted, a lost one is marked broken (with
// the per-connection exit handler of libX11 1.7+, so Xlib returns instead of
// exiting), and anything on another connection goes to the handlers that
// were installed before, the host's or Xlib's own. User-interface thread.
#pragma once

#include <X11/Xlib.h>

class XConnection {
public:
    // displayName null: $DISPLAY. display() is null when it cannot be opened.
    explicit XConnection(const char* displayName = nullptr);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* display() const { return dpy; }
    // The server went away: nothing reaches it any more.
    bool isBroken() const;
    // Open and not broken.
    bool isUsable() const { return dpy != nullptr && !isBroken(); }

    // Our handlers for the scope's lifetime; scopes may nest.
    class Calls {
    public:
        explicit Calls(XConnection& connection);
        ~Calls();
        Calls(const Calls&) = delete;
        Calls& operator=(const Calls&) = delete;

        // Waits for the server's answers to what was sent; true when a
        // request of the scope failed or the connection is broken.
        bool failed();

    private:
        XConnection& connection;
        int errorsAtStart;
    };

private:
    int errors() const;

    Display* dpy = nullptr;
    int slot = -1;
};
