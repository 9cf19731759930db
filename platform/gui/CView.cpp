/*
 * Gives views and controls their base behaviour: a reference-counted background, empty mouse
 * handlers and a bounded value. Changes here do not draw; they set the dirty flag or extend the
 * frame's invalid area, and the frame repaints at idle. Gesture calls go through the frame to its
 * editor and do nothing when either is absent.
 */
#include "CView.h"

#include "AEffGUIEditor.h"
#include "CBitmap.h"
#include "CFrame.h"

#include <cmath>

namespace {
std::atomic<int> g_liveViews{0};
}

CView::CView(const CRect& size_) : size(size_)
{
    g_liveViews.fetch_add(1, std::memory_order_relaxed);
}

CView::~CView()
{
    if (background != nullptr) background->forget();
    g_liveViews.fetch_sub(1, std::memory_order_relaxed);
}

int CView::liveCount() { return g_liveViews.load(std::memory_order_relaxed); }

void CView::draw(CDrawContext* context)
{
    if (background != nullptr) context->drawBitmap(*background, size, CPoint(0, 0));
}

bool CView::onMouseDown(const CPoint&, int) { return false; }
void CView::onMouseMoved(const CPoint&, int) {}
void CView::onMouseUp(const CPoint&, int) {}
void CView::onMouseCancel(bool) {}

void CView::setViewSize(const CRect& rect)
{
    // The old area must be invalidated here, since the dirty flag makes idle repaint only the new
    // one.
    if (frame != nullptr) frame->invalidRect(getVisibleSize());
    size = rect;
    setDirty();
}

void CView::setBackground(CBitmap* bitmap)
{
    if (bitmap == background) return;
    // The view takes its own reference; the caller keeps the one it had and still has to forget
    // it.
    if (bitmap != nullptr) bitmap->remember();
    if (background != nullptr) background->forget();
    background = bitmap;
    setDirty();
}

CControl::CControl(const CRect& size_, CControlListener* listener_, std::int32_t tag_,
                   CBitmap* background_)
    : CView(size_), listener(listener_), tag(tag_)
{
    setBackground(background_);
}

float CControl::bound(float v)
{
    // A NaN compares false with both limits and would otherwise pass through.
    if (std::isnan(v)) return 0.0f;
    if (v < 0.0f) return 0.0f;
    if (v > 1.0f) return 1.0f;
    return v;
}

void CControl::setValue(float v)
{
    const float bounded = bound(v);
    // The exchange compares with the very value it replaced, even when two threads set at once.
    // Setting 1.5 on a control at 1.0 marks nothing dirty.
    if (value.exchange(bounded, std::memory_order_relaxed) != bounded) setDirty();
}

void CControl::setDefaultValue(float v) { defaultValue = bound(v); }

void CControl::beginEdit()
{
    if (frame != nullptr && frame->getEditor() != nullptr) frame->getEditor()->beginEdit(tag);
}

void CControl::endEdit()
{
    if (frame != nullptr && frame->getEditor() != nullptr) frame->getEditor()->endEdit(tag);
}
