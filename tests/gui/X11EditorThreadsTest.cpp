// Host automation against the editor's life cycle, through the built plug-in
// in a real X11 window: one thread sets parameters through the record all the
// time while the host's user-interface thread opens, idles and closes the
// editor, round after round. No knob may be touched after the panel is gone
// (AddressSanitizer, ThreadSanitizer), and the knobs end on the latest values.
#include <gtest/gtest.h>

#include "X11Host.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int kRounds = 300;

using X11EditorThreads = x11host::OnXvfb<>;

TEST_F(X11EditorThreads, AutomationWhileTheHostOpensIdlesAndClosesTheEditor)
{
    x11host::Plugin plugin(NTS_PRODUCT_PLUGIN);
    ASSERT_NE(plugin.record, nullptr) << plugin.error;
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    const Window parent = x11host::makeParent(x);
    AEffect* record = plugin.record;

    const float latest[6] = {0.1f, 0.9f, 0.3f, 0.7f, 0.2f, 0.6f};
    std::atomic<bool> stop{false};
    std::atomic<long> changes{0};
    std::thread automation([&] {
        long n = 0;
        while (!stop.load(std::memory_order_acquire)) {
            record->setParameter(record, static_cast<VstInt32>(n % 6),
                                 static_cast<float>(n % 101) / 100.0f);
            ++n;
        }
        changes.store(n, std::memory_order_relaxed);
        for (VstInt32 i = 0; i < 6; ++i) record->setParameter(record, i, latest[i]);
    });

    int opened = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (!plugin.openEditor(parent)) break;
        ++opened;
        plugin.call(effEditIdle);
        plugin.call(effEditClose);
    }
    // The last changes arrive while the panel is open.
    const bool openAtEnd = plugin.openEditor(parent);
    plugin.call(effEditIdle);
    stop.store(true, std::memory_order_release);
    automation.join();
    EXPECT_EQ(opened, kRounds);
    ASSERT_TRUE(openAtEnd);
    EXPECT_GT(changes.load(), 0);

    float values[6];
    plugin.values(values);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(values[i], latest[i]);
    EXPECT_EQ(x11host::mismatchesAfterIdle(x, parent, plugin, latest, NTS_RESOURCE_DIR), 0);

    plugin.call(effEditClose);
    XDestroyWindow(x, parent);
    XCloseDisplay(x);
}

}  // namespace
