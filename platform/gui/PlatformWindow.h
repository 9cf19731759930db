// What a back end provides for a frame: a window in the host's parent (or an
// in-memory stand-in), its events, and the copy of the frame's buffer to it.
// Exactly one back end is linked into a program (vstgui_x11, vstgui_headless).
#pragma once

#include "CRect.h"

#include <memory>

class CFrame;

class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;
    // Hands pending events to the frame's platform entry points; stops early
    // once the frame is closing.
    virtual void pumpEvents() = 0;
    // Shows the given area of the frame's buffer.
    virtual void present(const CRect& area) = 0;
};

// Null when the window cannot be made (no display, an invalid parent).
std::unique_ptr<PlatformWindow> createPlatformWindow(CFrame& frame, void* parent);
