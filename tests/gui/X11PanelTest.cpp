// The editor in a real X11 window: a small host loads a built plug-in through
// its entry, makes a parent window on an Xvfb server of its own, opens the
// editor in it through the dispatcher, looks at the screen and drags the Gain
// knob with XTest. Skipped only where Xvfb is not installed.
#include <gtest/gtest.h>

#include "Measure.h"
#include "PanelImage.h"
#include "VstInterface.h"
#include "Xvfb.h"

#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using panel::kHeight;
using panel::kKnobRects;
using panel::kWidth;

struct HostEvent {
    VstInt32 opcode;
    VstInt32 index;
    float value;
};
std::vector<HostEvent>* g_events = nullptr;

VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt)
{
    if (opcode == audioMasterVersion) return kVstVersion;
    if (g_events != nullptr && g_events->size() < g_events->capacity())
        g_events->push_back({opcode, index, opt});
    return 0;
}

std::vector<std::uint32_t> expectedPanel(const float values[6])
{
    std::vector<std::uint32_t> out = panel::expected(NTS_RESOURCE_DIR, values);
    EXPECT_FALSE(out.empty()) << "panel images missing in " << NTS_RESOURCE_DIR;
    return out;
}

class X11Panel : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite()
    {
        server = new xvfb::Server();
        server->start("800x200x24");
        installed = server->installed();
        running = server->running();
    }

    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
        running = false;
    }

    void SetUp() override
    {
        if (!installed) GTEST_SKIP() << "Xvfb is not installed";
        // A server that is installed but did not start is a failure, not a skip.
        ASSERT_TRUE(running) << server->error();
        events.reserve(100000);
        g_events = &events;
        library = dlopen(GetParam(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto entry =
            reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(library, "VSTPluginMain"));
        ASSERT_NE(entry, nullptr);
        effect = entry(host);
        ASSERT_NE(effect, nullptr);
        ASSERT_EQ(effect->magic, kEffectMagic);
        ASSERT_TRUE(effect->flags & effFlagsHasEditor);
        call(effOpen);

        x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr) << "DISPLAY=" << std::getenv("DISPLAY");
        parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 20, 30, kWidth, kHeight, 0, 0, 0);
        XMapWindow(x, parent);
        XSync(x, False);
    }

    void TearDown() override
    {
        if (effect != nullptr) {
            call(effEditClose);
            call(effClose);
        }
        if (x != nullptr) {
            XDestroyWindow(x, parent);
            XCloseDisplay(x);
        }
        if (library != nullptr) dlclose(library);
        g_events = nullptr;
    }

    VstIntPtr call(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, 0.0f);
    }

    // Lets the editor handle what the server has sent and redraw.
    void idle(int times = 5)
    {
        for (int i = 0; i < times; ++i) {
            XSync(x, False);
            call(effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::vector<std::uint32_t> screenshot() { return xvfb::screenshot(x, parent, kWidth, kHeight); }

    // Idles until the screen shows the expected panel (or a second passes).
    int mismatchesAfterIdle(const std::vector<std::uint32_t>& expected)
    {
        int wrong = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            idle(1);
            wrong = xvfb::mismatches(screenshot(), expected);
            if (wrong == 0) break;
        }
        return wrong;
    }

    void values(float out[6])
    {
        for (int i = 0; i < 6; ++i) out[i] = effect->getParameter(effect, i);
    }

    static xvfb::Server* server;
    static bool installed;
    static bool running;
    std::vector<HostEvent> events;
    void* library = nullptr;
    AEffect* effect = nullptr;
    Display* x = nullptr;
    Window parent = 0;
};

xvfb::Server* X11Panel::server = nullptr;
bool X11Panel::installed = false;
bool X11Panel::running = false;

TEST_P(X11Panel, ShowsThePanelAndADragOnGainReachesEffectAndHost)
{
    ERect* rect = nullptr;
    ASSERT_EQ(call(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, kWidth);
    EXPECT_EQ(rect->bottom - rect->top, kHeight);

    {
        // The counter sees the plug-in's allocations: opening makes the views.
        measure::AllocationCounter counter;
        ASSERT_EQ(
            call(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))),
            1);
        EXPECT_GT(counter.Count(), 0u);
    }
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(x, parent, &root, &up, &children, &count);
    EXPECT_EQ(count, 1u);  // the editor's own child window
    if (children != nullptr) XFree(children);

    float shown[6];
    values(shown);
    const std::vector<std::uint32_t> expected = expectedPanel(shown);
    EXPECT_EQ(mismatchesAfterIdle(expected), 0);
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->value_param();
    panel::savePng(screenshot(), kWidth, kHeight,
                   std::string(NTS_SCREENSHOT_DIR)
                       + (name.find("gui_test_plugin") != std::string::npos
                              ? "/editor-test-effect.png"
                              : "/editor.png"));

    // Idle of the open panel allocates nothing, also when there is nothing to draw.
    {
        measure::AllocationCounter counter;
        idle(20);
        EXPECT_EQ(counter.Count(), 0u);
    }

    // Drag Gain up by 5 x 10 pixels.
    int rootX = 0, rootY = 0;
    Window child = 0;
    const int cx = (kKnobRects[0][0] + kKnobRects[0][2]) / 2;
    const int cy = (kKnobRects[0][1] + kKnobRects[0][3]) / 2;
    XTranslateCoordinates(x, parent, DefaultRootWindow(x), cx, cy, &rootX, &rootY, &child);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(x, &eventBase, &errorBase, &major, &minor));
    events.clear();
    const float start = shown[0];
    XTestFakeMotionEvent(x, DefaultScreen(x), rootX, rootY, 0);
    XTestFakeButtonEvent(x, 1, True, 0);
    idle();
    for (int step = 1; step <= 5; ++step) {
        XTestFakeMotionEvent(x, DefaultScreen(x), rootX, rootY - 10 * step, 0);
        idle();
    }
    XTestFakeButtonEvent(x, 1, False, 0);
    idle();

    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().opcode, audioMasterBeginEdit);
    EXPECT_EQ(events.front().index, 0);
    EXPECT_EQ(events.back().opcode, audioMasterEndEdit);
    EXPECT_EQ(events.back().index, 0);
    float last = start;
    int automates = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        if (events[i].opcode == audioMasterIdle) continue;  // the 32-bit drag idles the host
        EXPECT_EQ(events[i].opcode, audioMasterAutomate);
        EXPECT_EQ(events[i].index, 0);
        EXPECT_GT(events[i].value, last);
        last = events[i].value;
        ++automates;
    }
    EXPECT_EQ(automates, 5);
    EXPECT_FLOAT_EQ(last, start + 50.0f / 200.0f);
    EXPECT_EQ(effect->getParameter(effect, 0), last);

    // The knob shows the new value.
    values(shown);
    EXPECT_EQ(mismatchesAfterIdle(expectedPanel(shown)), 0);

    // Closing takes the child window away.
    call(effEditClose);
    XSync(x, False);
    children = nullptr;
    XQueryTree(x, parent, &root, &up, &children, &count);
    EXPECT_EQ(count, 0u);
    if (children != nullptr) XFree(children);
}

TEST_P(X11Panel, AnInvalidParentWindowIsRefused)
{
    EXPECT_EQ(call(effEditOpen, 0, 0, nullptr), 0);
    // An id that names no window: the X error is caught, the host survives.
    EXPECT_EQ(
        call(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x3fffff0))),
        0);
    call(effEditIdle);
    // A valid parent afterwards works.
    EXPECT_EQ(call(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))),
              1);
}

INSTANTIATE_TEST_SUITE_P(Plugins, X11Panel, ::testing::Values(NTS_TEST_PLUGIN, NTS_PRODUCT_PLUGIN),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.index == 0 ? "TestEffect" : "Product");
                         });

}  // namespace
