/*
 * Keeps a window's screen as an array in memory. A frame redraw ends in present, which copies the
 * changed area from the frame's buffer, while press, move and release feed mouse events directly
 * into the frame. A change in the frame therefore reaches pixel only after a redraw.
 */
#include "HeadlessWindow.h"

#include <atomic>

namespace {
std::atomic<int> g_liveWindows{0};
}

std::unique_ptr<PlatformWindow> createPlatformWindow(CFrame& frame, void* parent)
{
    return std::make_unique<HeadlessWindow>(frame, parent);
}

HeadlessWindow::HeadlessWindow(CFrame& frame_, void* parent_)
    : frame(frame_), parent(parent_), width(frame_.getBuffer().getWidth()),
      height(frame_.getBuffer().getHeight()),
      screen(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u)
{
    g_liveWindows.fetch_add(1, std::memory_order_relaxed);
}

HeadlessWindow::~HeadlessWindow() { g_liveWindows.fetch_sub(1, std::memory_order_relaxed); }

int HeadlessWindow::liveCount() { return g_liveWindows.load(std::memory_order_relaxed); }

HeadlessWindow* HeadlessWindow::of(CFrame* f)
{
    // Also null when the frame has no window or one of another kind.
    return f != nullptr ? dynamic_cast<HeadlessWindow*>(f->getPlatformWindow()) : nullptr;
}

void HeadlessWindow::present(const CRect& area)
{
    const CPixelBuffer& buffer = frame.getBuffer();
    const CRect shown = area.intersection(CRect(0, 0, width, height));
    for (int y = shown.top; y < shown.bottom; ++y) {
        const std::uint32_t* source = buffer.row(y);
        std::uint32_t* target =
            screen.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        // Drops the opaque alpha byte: 0xFF102030 is stored as 0x102030.
        for (int x = shown.left; x < shown.right; ++x) target[x] = source[x] & 0xFFFFFFu;
    }
    ++presents;
}

std::uint32_t HeadlessWindow::pixel(int x, int y) const
{
    // Outside the screen reads as 0, the same as black or a pixel not yet presented.
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return screen[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)
                  + static_cast<std::size_t>(x)];
}

void HeadlessWindow::press(int x, int y, int buttons)
{
    // Runs the handlers before returning. If one closes the frame, this window is destroyed with
    // it, so no member may be used after the call; the same holds for move and release.
    frame.platformMouseDown(CPoint(x, y), buttons);
}
void HeadlessWindow::move(int x, int y, int buttons)
{
    frame.platformMouseMoved(CPoint(x, y), buttons);
}
void HeadlessWindow::release(int x, int y, int buttons)
{
    frame.platformMouseUp(CPoint(x, y), buttons);
}
