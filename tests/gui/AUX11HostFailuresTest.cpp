// The built Audio Unit's Cocoa view in a real X11 window, with a host whose
// window or X server goes away under the open view: the Cocoa layer's X11
// window system and the editor's own X11 back end both meet windows and a
// connection that are gone. Each case runs in a child process of its own, as
// Xlib's default handlers would end the process; the host installs no X
// error handler and its handlers must be the same afterwards.
#include "AUTestHost.h"

#include "AUCocoaUIBase.h"
#include "Cocoa.h"
#include "PanelImage.h"
#include "X11WindowSystem.h"
#include "X11Host.h"
#include "Xvfb.h"

#include <dlfcn.h>

#include <cstdlib>
#include <memory>

namespace {

using x11host::check;

// The host's side: its window on its own connection, the window system it
// installs, the unit opened through the deliverable's entry and a view of
// its class in the host's window.
class ViewHost {
public:
    ViewHost()
    {
        x = XOpenDisplay(nullptr);
        check(x != nullptr, "host display");
        errorHandler = x11host::currentErrorHandler();
        ioErrorHandler = x11host::currentIOErrorHandler();
        window = x11host::makeParent(x);
        windows = std::make_unique<NSX11WindowSystem>(nullptr, window);
        check(windows->isConnected(), "window system connected");
        NSSetWindowSystem(windows.get());

        library = dlopen(NTS_AU_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        check(library != nullptr, "deliverable loads");
        auto entry = reinterpret_cast<ComponentEntryProc>(dlsym(library, "AUPlugEntry"));
        check(entry != nullptr
                  && OpenComponentInstance(entry, autest::kDescription, &unit) == noErr,
              "unit opens");
        AudioUnitCocoaViewInfo info{};
        UInt32 size = sizeof info;
        check(AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0,
                                   &info, &size)
                  == noErr,
              "Cocoa view property");
        char name[64];
        check(
            CFStringGetCString(info.mCocoaAUViewClass[0], name, sizeof name, kCFStringEncodingUTF8),
            "view class name");
        CFRelease(info.mCocoaAUViewBundleLocation);
        CFRelease(info.mCocoaAUViewClass[0]);
        const NSClass* viewClass = NSClassFromString(name);
        check(viewClass != nullptr, "view class registered");
        factoryObject = viewClass->alloc();
        auto* factory =
            static_cast<AUCocoaUIBase*>(factoryObject->conformsToProtocol(kAUCocoaUIBaseProtocol));
        check(factory != nullptr, "view factory");
        view = factory->uiViewForAudioUnit(unit, {0.0, 0.0});
        view->retain();
        pool.drain();
        check(view->nativeHandle() != nullptr, "the view has a window");
    }

    // Lets the view's timer idle the editor.
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i) NSRunLoop::currentRunLoop()->runForInterval(1.0 / 60.0);
    }

    // The view, the window system, the unit and the library, as a host
    // takes them down; then the host's handlers are what they were.
    void closeAll()
    {
        view->release();
        factoryObject->release();
        pool.drain();
        NSSetWindowSystem(nullptr);
        windows.reset();
        check(CloseComponent(unit) == noErr, "unit closes");
        dlclose(library);
        check(x11host::currentErrorHandler() == errorHandler, "host's error handler unchanged");
        check(x11host::currentIOErrorHandler() == ioErrorHandler,
              "host's I/O error handler unchanged");
    }

    Display* x = nullptr;
    Window window = 0;

private:
    NSAutoreleasePool pool;
    XErrorHandler errorHandler = nullptr;
    XIOErrorHandler ioErrorHandler = nullptr;
    std::unique_ptr<NSX11WindowSystem> windows;
    void* library = nullptr;
    AudioUnit unit = nullptr;
    NSObject* factoryObject = nullptr;
    NSView* view = nullptr;
};

class AUX11HostFailures : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (xvfb::findOnPath("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
    }
};

// The host destroys its window, which holds the view's and the editor's.
void hostWindowDestroyedFirst(xvfb::Server&, int ticksBefore, int ticksAfter)
{
    ViewHost host;
    host.ticks(ticksBefore);
    XDestroyWindow(host.x, host.window);
    XSync(host.x, False);
    host.ticks(ticksAfter);
    host.closeAll();
    XCloseDisplay(host.x);
}

// The server dies under the open view.
void serverGone(xvfb::Server& server, int ticksBefore, int ticksAfter)
{
    ViewHost host;
    host.ticks(ticksBefore);
    // Only the plug-in's connections are lost with the server: the host
    // lets go of its own first, keeping its window.
    XSetCloseDownMode(host.x, RetainPermanent);
    XCloseDisplay(host.x);
    x11host::killServer(server);
    host.ticks(ticksAfter);
    host.closeAll();
}

// Each case on a server of its own, started here rather than in the child:
// a server outliving a child that died would hold its output pipe open.
void eachCase(void (*scenario)(xvfb::Server&, int, int))
{
    const int rows[][2] = {{0, 0}, {3, 0}, {3, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row[0] << " ticks, then " << row[1]);
        xvfb::Server server;
        server.start("800x200x24");
        ASSERT_TRUE(server.running()) << server.error();
        EXPECT_EXIT(
            {
                scenario(server, row[0], row[1]);
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(AUX11HostFailures, HostWindowDestroyedUnderTheOpenView)
{
    eachCase(hostWindowDestroyedFirst);
}

TEST_F(AUX11HostFailures, ServerGoneUnderTheOpenView) { eachCase(serverGone); }

}  // namespace
