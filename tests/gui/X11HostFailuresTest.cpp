// Hosts whose windows or X server go away under an open editor, through the
// built plug-in in real X11 windows. Each case runs in a child process of its
// own: Xlib's default handlers end the process on an X error or a lost
// connection, so "the host survives" is the child's exit status. The host
// here installs no X error handler of its own, and its handlers must be the
// same afterwards.
#include <gtest/gtest.h>

#include "X11Host.h"

#include <cstdlib>

namespace {

using x11host::check;
using x11host::currentErrorHandler;
using x11host::currentIOErrorHandler;

int g_hostErrors = 0;
int countHostError(Display*, XErrorEvent*)
{
    ++g_hostErrors;
    return 0;
}

using X11HostFailures = x11host::OnXvfb<>;

// The host destroys its parent window (and with it the editor's) before it
// closes the editor; idles first or not. With hostHandler the host has an
// error handler of its own, which must see its own errors and none of ours.
void parentDestroyedFirst(int idlesBeforeClose, bool hostHandler)
{
    x11host::Plugin plugin(NTS_PRODUCT_PLUGIN);
    check(plugin.record != nullptr, "plug-in loads");
    Display* x = XOpenDisplay(nullptr);
    check(x != nullptr, "host display");
    if (hostHandler) XSetErrorHandler(countHostError);
    const XErrorHandler before = currentErrorHandler();
    const XIOErrorHandler beforeIO = currentIOErrorHandler();

    Window parent = x11host::makeParent(x);
    check(x11host::showPanel(x, parent, plugin, NTS_RESOURCE_DIR), "panel shown");

    XDestroyWindow(x, parent);
    XSync(x, False);
    for (int i = 0; i < idlesBeforeClose; ++i) {
        plugin.call(effEditIdle);
        XSync(x, False);
    }
    plugin.call(effEditClose);
    check(currentErrorHandler() == before, "host's error handler unchanged");
    check(currentIOErrorHandler() == beforeIO, "host's I/O error handler unchanged");
    check(g_hostErrors == 0, "no error of the plug-in reached the host's handler");
    if (hostHandler) {
        XDestroyWindow(x, parent);  // the host's own mistake reaches its own handler
        XSync(x, False);
        check(g_hostErrors == 1, "the host's own error reached its handler");
    }

    // The editor opens again in a new parent.
    parent = x11host::makeParent(x);
    check(x11host::showPanel(x, parent, plugin, NTS_RESOURCE_DIR), "panel shown again");
    plugin.call(effEditClose);
    check(x11host::children(x, parent).empty(), "closing takes the editor's window away");
    XDestroyWindow(x, parent);
    XCloseDisplay(x);
}

TEST_F(X11HostFailures, ParentWindowDestroyedBeforeTheEditorCloses)
{
    struct Row {
        int idles;
        bool hostHandler;
    };
    const Row rows[] = {{0, false}, {1, false}, {5, false}, {0, true}, {3, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.idles << " idles, host handler " << row.hostHandler);
        EXPECT_EXIT(
            {
                parentDestroyedFirst(row.idles, row.hostHandler);
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// The X server dies while the editor is open; the host then idles (or not)
// and closes the editor, tries to open it again and closes the plug-in.
void serverGone(xvfb::Server& own, int idlesBeforeClose)
{
    x11host::Plugin plugin(NTS_PRODUCT_PLUGIN);
    check(plugin.record != nullptr, "plug-in loads");
    Display* x = XOpenDisplay(nullptr);
    check(x != nullptr, "host display");
    const XIOErrorHandler beforeIO = currentIOErrorHandler();
    const Window parent = x11host::makeParent(x);
    check(x11host::showPanel(x, parent, plugin, NTS_RESOURCE_DIR), "panel shown");
    // The host lets go of its own connection first (its window stays), so
    // that only the plug-in's connection is lost with the server.
    XSetCloseDownMode(x, RetainPermanent);
    XCloseDisplay(x);

    x11host::killServer(own);
    for (int i = 0; i < idlesBeforeClose; ++i) plugin.call(effEditIdle);
    plugin.call(effEditClose);
    check(!plugin.openEditor(parent), "no editor without a server");
    plugin.call(effEditIdle);
    plugin.call(effEditClose);
    check(currentIOErrorHandler() == beforeIO, "host's I/O error handler unchanged");
}

TEST_F(X11HostFailures, ServerGoneWhileTheEditorIsOpen)
{
    for (int idles : {0, 1, 3}) {
        SCOPED_TRACE(testing::Message() << idles << " idles");
        // Started here, not in the child: a server outliving a child that
        // died would hold its output pipe open.
        xvfb::Server own;
        own.start("800x200x24");
        ASSERT_TRUE(own.running()) << own.error();
        EXPECT_EXIT(
            {
                serverGone(own, idles);
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
        own.stop();
    }
    setenv("DISPLAY", server->displayName().c_str(), 1);
}

}  // namespace
