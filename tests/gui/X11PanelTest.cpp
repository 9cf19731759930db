// The editor in a real X11 window: a small host loads a built plug-in through
// its entry, makes a parent window on an Xvfb server of its own, opens the
// editor in it through the dispatcher, looks at the screen and drags the Gain
// knob with XTest. Skipped only where Xvfb is not installed.
#include <gtest/gtest.h>

#include "Measure.h"
#include "VstInterface.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 614;
constexpr int kHeight = 111;
const int kKnobRects[6][4] = {{257, 33, 307, 83}, {327, 33, 377, 83}, {377, 33, 427, 83},
                              {427, 33, 477, 83}, {477, 33, 527, 83}, {547, 33, 597, 83}};

struct HostEvent {
    VstInt32 opcode;
    VstInt32 index;
    float value;
};
std::vector<HostEvent>* g_events = nullptr;

VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt)
{
    if (opcode == audioMasterVersion) return kVstVersion;
    if (g_events != nullptr && g_events->size() < g_events->capacity()) g_events->push_back({opcode, index, opt});
    return 0;
}

std::string findOnPath(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string all = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= all.size()) {
        const std::size_t end = all.find(':', start);
        const std::string dir = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

bool readPng(const std::string& file, Image& out)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
}

// The panel as it should look: the background, each knob's film-strip frame
// round(value * 75) blended over it with straight alpha.
std::vector<std::uint32_t> expectedPanel(const float values[6])
{
    const std::string dir = NTS_RESOURCE_DIR;
    Image background;
    EXPECT_TRUE(readPng(dir + "/bmp00128.png", background));
    std::vector<std::uint32_t> out(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = background.at(x, y);
            out[y * kWidth + x] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        }
    for (int k = 0; k < 6; ++k) {
        Image strip;
        EXPECT_TRUE(readPng(dir + "/bmp" + std::to_string(129 + k).insert(0, "00") + ".png", strip));
        const int frame = static_cast<int>(std::lround(static_cast<double>(values[k]) * 75.0));
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x) {
                const std::uint8_t* s = strip.at(x, frame * 50 + y);
                std::uint32_t& d = out[(kKnobRects[k][1] + y) * kWidth + kKnobRects[k][0] + x];
                const unsigned a = s[3];
                auto mix = [&](unsigned src, unsigned dst) { return (src * a + dst * (255 - a) + 127) / 255; };
                d = (mix(s[0], (d >> 16) & 0xFF) << 16) | (mix(s[1], (d >> 8) & 0xFF) << 8) | mix(s[2], d & 0xFF);
            }
    }
    return out;
}

class X11Panel : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite()
    {
        const std::string xvfb = findOnPath("Xvfb");
        if (xvfb.empty()) return;
        installed = true;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        server = fork();
        ASSERT_GE(server, 0);
        if (server == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            freopen("/dev/null", "w", stderr);
            execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x200x24",
                  "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb picks a free display itself and writes its number.
        pollfd ready{fds[0], POLLIN, 0};
        char number[32] = {};
        if (poll(&ready, 1, 20000) == 1) {
            const ssize_t n = read(fds[0], number, sizeof number - 1);
            if (n > 0) number[n] = 0;
        }
        close(fds[0]);
        display = std::atoi(number);
        ASSERT_NE(number[0], 0) << "Xvfb did not start";
        const std::string name = ":" + std::to_string(display);
        setenv("DISPLAY", name.c_str(), 1);
        // Ready once a client gets through.
        Display* probe = nullptr;
        for (int attempt = 0; attempt < 200 && probe == nullptr; ++attempt) {
            probe = XOpenDisplay(name.c_str());
            if (probe == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_NE(probe, nullptr) << "no connection to Xvfb on " << name;
        XCloseDisplay(probe);
        running = true;
    }

    static void TearDownTestSuite()
    {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
            server = 0;
        }
        running = false;
    }

    void SetUp() override
    {
        if (!installed) GTEST_SKIP() << "Xvfb is not installed";
        // A server that is installed but did not start is a failure, not a skip.
        ASSERT_TRUE(running) << "Xvfb did not start";
        events.reserve(100000);
        g_events = &events;
        library = dlopen(GetParam(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(library, "VSTPluginMain"));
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

    std::vector<std::uint32_t> screenshot()
    {
        XSync(x, False);
        XImage* image = XGetImage(x, parent, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        std::vector<std::uint32_t> out(kWidth * kHeight);
        if (image == nullptr) return out;
        for (int yy = 0; yy < kHeight; ++yy)
            for (int xx = 0; xx < kWidth; ++xx) {
                const unsigned long p = XGetPixel(image, xx, yy);
                out[yy * kWidth + xx] = static_cast<std::uint32_t>(
                    (((p & image->red_mask) >> 16) << 16) | (((p & image->green_mask) >> 8) << 8) |
                    (p & image->blue_mask));
            }
        XDestroyImage(image);
        return out;
    }

    // Idles until the screen shows the expected panel (or a second passes).
    int mismatchesAfterIdle(const std::vector<std::uint32_t>& expected)
    {
        int wrong = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            idle(1);
            const std::vector<std::uint32_t> shot = screenshot();
            wrong = 0;
            for (std::size_t i = 0; i < shot.size(); ++i) wrong += shot[i] != expected[i];
            if (wrong == 0) break;
        }
        return wrong;
    }

    void values(float out[6])
    {
        for (int i = 0; i < 6; ++i) out[i] = effect->getParameter(effect, i);
    }

    static pid_t server;
    static int display;
    static bool installed;
    static bool running;
    std::vector<HostEvent> events;
    void* library = nullptr;
    AEffect* effect = nullptr;
    Display* x = nullptr;
    Window parent = 0;
};

pid_t X11Panel::server = 0;
int X11Panel::display = 0;
bool X11Panel::installed = false;
bool X11Panel::running = false;

void savePng(const std::vector<std::uint32_t>& pixels, const char* file)
{
    std::vector<std::uint8_t> rgb(pixels.size() * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        rgb[3 * i] = (pixels[i] >> 16) & 0xFF;
        rgb[3 * i + 1] = (pixels[i] >> 8) & 0xFF;
        rgb[3 * i + 2] = pixels[i] & 0xFF;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_RGB;
    png_image_write_to_file(&image, file, 0, rgb.data(), 0, nullptr);
}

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
        ASSERT_EQ(call(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))), 1);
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
    savePng(screenshot(), (std::string(NTS_SCREENSHOT_DIR) +
                           (name.find("gui_test_plugin") != std::string::npos ? "/editor-test-effect.png" : "/editor.png"))
                              .c_str());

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
    EXPECT_EQ(call(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x3fffff0))), 0);
    call(effEditIdle);
    // A valid parent afterwards works.
    EXPECT_EQ(call(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent))), 1);
}

INSTANTIATE_TEST_SUITE_P(Plugins, X11Panel, ::testing::Values(NTS_TEST_PLUGIN, NTS_PRODUCT_PLUGIN),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.index == 0 ? "TestEffect" : "Product");
                         });

}  // namespace
