// The built Audio Unit's Cocoa view in a real X11 window: a small host on an
// Xvfb server of its own installs the Cocoa layer's X11 window system, loads
// the deliverable through its entry, asks the class its Cocoa-view property
// names for a view, lets the run loop fire the view's idle timer and looks
// at the screen; releasing the view stops the timer, closes the editor and
// takes the window away. Skipped only where Xvfb is not installed.
#include "AUTestHost.h"

#include "AUCocoaUIBase.h"
#include "Cocoa.h"
#include "PanelImage.h"
#include "X11WindowSystem.h"
#include "XvfbSuite.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using panel::kHeight;
using panel::kWidth;

class AUX11View : public xvfb::OnXvfb<> {
protected:
    void SetUp() override
    {
        OnXvfb::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        host = XCreateSimpleWindow(x, DefaultRootWindow(x), 20, 30, kWidth, kHeight, 0, 0, 0);
        XMapWindow(x, host);
        XSync(x, False);

        library = dlopen(NTS_AU_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto entry = reinterpret_cast<ComponentEntryProc>(dlsym(library, "AUPlugEntry"));
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(OpenComponentInstance(entry, autest::kDescription, &unit), noErr);
        AudioUnitCocoaViewInfo info{};
        UInt32 size = sizeof info;
        ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0,
                                       &info, &size),
                  noErr);
        char name[64];
        ASSERT_TRUE(CFStringGetCString(info.mCocoaAUViewClass[0], name, sizeof name,
                                       kCFStringEncodingUTF8));
        CFRelease(info.mCocoaAUViewBundleLocation);
        CFRelease(info.mCocoaAUViewClass[0]);
        const NSClass* viewClass = NSClassFromString(name);
        ASSERT_NE(viewClass, nullptr) << name;
        factoryObject = viewClass->alloc();
        factory =
            static_cast<AUCocoaUIBase*>(factoryObject->conformsToProtocol(kAUCocoaUIBaseProtocol));
        ASSERT_NE(factory, nullptr);
    }

    void TearDown() override
    {
        if (factoryObject != nullptr) factoryObject->release();
        pool.drain();
        NSSetWindowSystem(nullptr);
        windows.reset();
        if (unit != nullptr) {
            EXPECT_EQ(CloseComponent(unit), noErr);
        }
        if (library != nullptr) dlclose(library);
        if (x != nullptr) {
            XDestroyWindow(x, host);
            XCloseDisplay(x);
        }
    }

    void install(unsigned long parent)
    {
        windows = std::make_unique<NSX11WindowSystem>(nullptr, parent);
        ASSERT_TRUE(windows->isConnected());
        NSSetWindowSystem(windows.get());
    }

    // A view the host keeps (one reference of its own).
    NSView* makeView()
    {
        NSView* view = factory->uiViewForAudioUnit(unit, {0.0, 0.0});
        view->retain();
        pool.drain();
        return view;
    }

    std::vector<Window> children(Window of) { return xvfb::children(x, of); }

    // Fires the view's timer three times a round (the editor pumps its
    // events and draws on those ticks) until the host's window shows the
    // panel at the effect's values, or a second passes.
    int mismatchesAfterTicks()
    {
        // The unit's parameters are the effect's own 0 to 1 values.
        float values[6];
        for (AudioUnitParameterID i = 0; i < 6; ++i)
            EXPECT_EQ(AudioUnitGetParameter(unit, i, kAudioUnitScope_Global, 0, &values[i]), noErr);
        const std::vector<std::uint32_t> expected = panel::expected(NTS_RESOURCE_DIR, values);
        EXPECT_FALSE(expected.empty());
        int wrong = -1;
        for (int round = 0; round < 100 && wrong != 0; ++round) {
            XSync(x, False);
            NSRunLoop::currentRunLoop()->runForInterval(3.0 / 60.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            wrong = xvfb::mismatches(xvfb::screenshot(x, host, kWidth, kHeight), expected);
        }
        return wrong;
    }

    // Releasing the host's reference: timer stopped, window gone.
    void releaseAndExpectAllGone(NSView* view)
    {
        view->release();
        pool.drain();
        EXPECT_TRUE(NSRunLoop::currentRunLoop()->timers().empty());
        EXPECT_TRUE(children(host).empty());
    }

    NSAutoreleasePool pool;
    Display* x = nullptr;
    Window host = 0;
    std::unique_ptr<NSX11WindowSystem> windows;
    void* library = nullptr;
    AudioUnit unit = nullptr;
    NSObject* factoryObject = nullptr;
    AUCocoaUIBase* factory = nullptr;
};

TEST_F(AUX11View, AViewInTheHostsWindowShowsThePanelFromItsTimer)
{
    install(host);
    NSView* view = makeView();
    const Window window = NSX11WindowSystem::windowId(view->nativeHandle());
    ASSERT_NE(window, 0u);
    EXPECT_EQ(children(host), std::vector<Window>{window});
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(x, window, &attributes), 0);
    EXPECT_EQ(attributes.width, kWidth);
    EXPECT_EQ(attributes.height, kHeight);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(children(window).size(), 1u) << "the editor's own window in the view's";
    ASSERT_EQ(NSRunLoop::currentRunLoop()->timers().size(), 1u);

    EXPECT_EQ(mismatchesAfterTicks(), 0);
    panel::savePng(xvfb::screenshot(x, host, kWidth, kHeight), kWidth, kHeight,
                   std::string(NTS_SCREENSHOT_DIR) + "/au-view.png");
    releaseAndExpectAllGone(view);

    // The editor was closed with it: a view made now opens it again (a
    // view finding it open would stay empty).
    view = makeView();
    EXPECT_EQ(mismatchesAfterTicks(), 0);
    releaseAndExpectAllGone(view);
}

TEST_F(AUX11View, ATopLevelViewMovedIntoTheHostsWindowShowsThePanel)
{
    install(0);
    NSView* view = makeView();
    const Window window = NSX11WindowSystem::windowId(view->nativeHandle());
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(children(host).empty());
    const std::vector<Window> topLevel = children(DefaultRootWindow(x));
    EXPECT_NE(std::find(topLevel.begin(), topLevel.end(), window), topLevel.end());

    // An id that names no window leaves the view where it is.
    view->embedIn(reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x3fffff0)));
    EXPECT_TRUE(children(host).empty());
    view->embedIn(reinterpret_cast<void*>(static_cast<std::uintptr_t>(host)));
    EXPECT_EQ(children(host), std::vector<Window>{window});

    EXPECT_EQ(mismatchesAfterTicks(), 0);
    releaseAndExpectAllGone(view);
}

TEST_F(AUX11View, AParentThatIsNoWindowGivesAViewWithoutOneAndTheHostSurvives)
{
    install(0x3fffff0);
    NSView* view = makeView();
    EXPECT_EQ(view->nativeHandle(), nullptr);
    NSRunLoop::currentRunLoop()->runForInterval(0.1);
    releaseAndExpectAllGone(view);

    // The editor that found no window stayed closed: a view in a real
    // parent shows it.
    windows->setParentWindow(host);
    view = makeView();
    EXPECT_EQ(mismatchesAfterTicks(), 0);
    releaseAndExpectAllGone(view);
}

}  // namespace
