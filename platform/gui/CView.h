// Views and controls of the panel. A view lives in one frame, which owns and
// deletes it. Drawing and mouse handling run on the user-interface thread;
// a control's value may also be set from another thread (host automation):
// the value and the dirty flag are atomics, the drawing waits for idle.
#pragma once

#include "CDrawContext.h"
#include "CRect.h"

#include <atomic>
#include <cstdint>

class CBitmap;
class CFrame;
class CControl;

// Mouse buttons and modifier keys of a mouse event.
enum CButtonState : int {
    kLButton = 1 << 0,
    kMButton = 1 << 1,
    kRButton = 1 << 2,
    kShift = 1 << 3,
    kControl = 1 << 4,
    kAlt = 1 << 5,
};

class CView {
public:
    explicit CView(const CRect& size);
    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;
    virtual ~CView();

    virtual void draw(CDrawContext* context);
    // A view that answers true takes the moves and the release that follow.
    virtual bool onMouseDown(const CPoint& where, int buttons);
    virtual void onMouseMoved(const CPoint& where, int buttons);
    virtual void onMouseUp(const CPoint& where, int buttons);
    // The frame goes away during a press; notify says whether the view may
    // still tell its listener and the host (false while the editor dies).
    virtual void onMouseCancel(bool notify);

    const CRect& getViewSize() const { return size; }
    void setViewSize(const CRect& rect);
    // What this view covers when drawn (a modal view may cover more).
    virtual CRect getVisibleSize() const { return size; }

    bool isDirty() const { return dirty.load(std::memory_order_acquire); }
    virtual void setDirty(bool value = true) { dirty.store(value, std::memory_order_release); }

    void setBackground(CBitmap* bitmap);
    CBitmap* getBackground() const { return background; }

    CFrame* getFrame() const { return frame; }
    void attached(CFrame* parent) { frame = parent; }

    // Number of views alive in the process (leak checks).
    static int liveCount();

protected:
    CRect size;
    CFrame* frame = nullptr;
    CBitmap* background = nullptr;

private:
    std::atomic<bool> dirty{true};
};

class CControlListener {
public:
    virtual ~CControlListener() = default;
    virtual void valueChanged(CControl* control) = 0;
};

// A view with a value from 0 to 1 and a tag. setValue clamps into the range;
// a NaN becomes 0, so what a control holds is always a value it can show.
class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener, std::int32_t tag, CBitmap* background);

    virtual void setValue(float value);
    float getValue() const { return value.load(std::memory_order_relaxed); }
    void setDefaultValue(float value);
    float getDefaultValue() const { return defaultValue; }
    float getMin() const { return 0.0f; }
    float getMax() const { return 1.0f; }
    std::int32_t getTag() const { return tag; }
    CControlListener* getListener() const { return listener; }

    // Gesture bounds, forwarded to the frame's editor with this tag.
    void beginEdit();
    void endEdit();

    static float bound(float value);

protected:
    CControlListener* listener;
    std::int32_t tag;
    std::atomic<float> value{0.0f};
    float defaultValue = 0.5f;
};
