/*
 * Runs an open panel: events and idle enter here, reach the views, and the changed area is
 * composed into the buffer and presented. Dirty flags and invalidRect areas gather until idle
 * merges them into one redraw, whereas drawRect redraws at once. Idle, drawRect and the mouse
 * entry points each hold a DispatchGuard, so a close() from a callback inside them only sets
 * closing, and the outermost guard deletes the frame.
 */
#include "CFrame.h"

#include <atomic>

namespace {
std::atomic<int> g_liveFrames{0};
}

// Must be the first local of a method: it is then destroyed last, and nothing touches the frame
// after the possible delete.
class CFrame::DispatchGuard {
public:
    explicit DispatchGuard(CFrame& frame_) : frame(frame_) { ++frame.dispatchDepth; }
    DispatchGuard(const DispatchGuard&) = delete;
    DispatchGuard& operator=(const DispatchGuard&) = delete;
    ~DispatchGuard()
    {
        if (--frame.dispatchDepth == 0 && frame.closing) delete &frame;
    }

private:
    CFrame& frame;
};

CFrame::CFrame(const CRect& size_, void* parent, AEffGUIEditor* editor_)
    : CView(size_), editor(editor_), buffer(size_.width(), size_.height()), invalid(getViewSize())
{
    g_liveFrames.fetch_add(1, std::memory_order_relaxed);
    // Made after the buffer exists, because a back end may read the buffer's size while it is
    // being constructed.
    window = createPlatformWindow(*this, parent);
}

CFrame::~CFrame()
{
    // The tracked view is told while it still exists, and with false, so it ends no gesture
    // through the editor.
    cancelTracking(false);
    modalView = nullptr;
    for (CView* view : views) delete view;
    views.clear();
    window.reset();
    g_liveFrames.fetch_sub(1, std::memory_order_relaxed);
}

int CFrame::liveCount() { return g_liveFrames.load(std::memory_order_relaxed); }

void CFrame::close(bool endGesture)
{
    if (closing) return;
    cancelTracking(endGesture);
    closing = true;
    if (dispatchDepth == 0) delete this;
}

bool CFrame::addView(CView* view)
{
    if (view == nullptr || closing) return false;
    // From here the frame owns the view; after a false return it still belongs to the caller.
    views.push_back(view);
    view->attached(this);
    view->setDirty();
    return true;
}

CView* CFrame::getView(int index) const
{
    if (index < 0 || index >= getNbViews()) return nullptr;
    return views[static_cast<std::size_t>(index)];
}

bool CFrame::setModalView(CView* view)
{
    if (view != nullptr && modalView != nullptr) return false;
    modalView = view;
    return true;
}

void CFrame::invalidRect(const CRect& area)
{
    invalid = invalid.unite(area.intersection(getViewSize()));
}

void CFrame::idle()
{
    DispatchGuard guard(*this);
    // A knob drag that idles the editor from inside an event stays out of
    // the event queue.
    if (window != nullptr && dispatchDepth == 1) window->pumpEvents();
    // The pumped events may have closed the frame; the guard keeps it alive, but nothing more is
    // drawn.
    if (closing) return;

    CRect area = invalid;
    invalid = CRect();
    for (CView* view : views) {
        if (view->isDirty()) {
            // Cleared before drawing, so a value set by another thread meanwhile marks the view
            // again for the next idle instead of being lost.
            view->setDirty(false);
            area = area.unite(view->getVisibleSize());
        }
    }
    if (!area.isEmpty()) redraw(area);
}

void CFrame::drawRect(const CRect& area)
{
    DispatchGuard guard(*this);
    if (!closing) redraw(area.intersection(getViewSize()));
}

void CFrame::redraw(const CRect& area)
{
    if (area.isEmpty()) return;
    CDrawContext context(buffer, area);
    // The base is repainted first because views blend over what is there; views follow in the
    // order they were added, the modal one last and on top.
    if (getBackground() != nullptr) {
        CView::draw(&context);
    } else {
        context.fillRect(getViewSize(), CColor{});
    }
    for (CView* view : views) {
        if (view != modalView && !view->getVisibleSize().intersection(area).isEmpty())
            view->draw(&context);
    }
    if (modalView != nullptr) modalView->draw(&context);
    if (window != nullptr) window->present(context.getClipRect());
}

void CFrame::platformMouseDown(const CPoint& where, int buttons)
{
    DispatchGuard guard(*this);
    if (closing || trackedView != nullptr) return;
    CView* target = modalView;
    if (target == nullptr) {
        // Walks against the drawing order, so the topmost of overlapping views gets the press. A
        // modal view skips this hit test.
        for (auto it = views.rbegin(); it != views.rend(); ++it) {
            if ((*it)->getVisibleSize().pointInside(where)) {
                target = *it;
                break;
            }
        }
    }
    if (target == nullptr) return;
    // Tracked from the press on, so a close inside the grab still ends it.
    trackedView = target;
    const bool tracks = target->onMouseDown(where, buttons);
    // The handler may have closed the frame, which already cleared trackedView.
    if (!tracks && trackedView == target) trackedView = nullptr;
}

void CFrame::platformMouseMoved(const CPoint& where, int buttons)
{
    DispatchGuard guard(*this);
    if (!closing && trackedView != nullptr) trackedView->onMouseMoved(where, buttons);
}

void CFrame::platformMouseUp(const CPoint& where, int buttons)
{
    DispatchGuard guard(*this);
    if (closing || trackedView == nullptr) return;
    CView* view = trackedView;
    // Cleared before the call, so a close() from inside the handler does not also send this view a
    // cancel.
    trackedView = nullptr;
    view->onMouseUp(where, buttons);
}

void CFrame::cancelTracking(bool notify)
{
    if (trackedView == nullptr) return;
    CView* view = trackedView;
    trackedView = nullptr;
    view->onMouseCancel(notify);
}
