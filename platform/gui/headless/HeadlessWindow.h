// The in-memory back end: a "screen" buffer that receives what the frame
// presents, and entry points through which tests act as the mouse.
#pragma once

#include "CFrame.h"
#include "PlatformWindow.h"

#include <cstdint>
#include <vector>

class HeadlessWindow : public PlatformWindow {
public:
    HeadlessWindow(CFrame& frame, void* parent);
    ~HeadlessWindow() override;

    void pumpEvents() override {}
    void present(const CRect& area) override;

    // 0xRRGGBB of what was last presented at (x, y); 0 outside the window.
    std::uint32_t pixel(int x, int y) const;
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    void* getParent() const { return parent; }
    int presentCount() const { return presents; }

    // The window of an open frame, or null.
    static HeadlessWindow* of(CFrame* frame);
    static int liveCount();

    // Mouse events in panel coordinates, as the X11 back end delivers them.
    void press(int x, int y, int buttons = kLButton);
    void move(int x, int y, int buttons = kLButton);
    void release(int x, int y, int buttons = kLButton);

private:
    CFrame& frame;
    void* parent;
    int width;
    int height;
    int presents = 0;
    std::vector<std::uint32_t> screen;
};
