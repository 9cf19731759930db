// The root view of an open panel: owns its views and the back end's window,
// composites the views into an off-screen buffer at idle and routes mouse
// events. A frame goes away through close(): a host may close the editor
// from a callback that a mouse event caused, so while the frame dispatches
// its own events the deletion waits until the dispatch has unwound.
#pragma once

#include "CDrawContext.h"
#include "CView.h"
#include "PlatformWindow.h"

#include <memory>
#include <vector>

class AEffGUIEditor;

class CFrame : public CView {
public:
    CFrame(const CRect& size, void* parent, AEffGUIEditor* editor);

    // True when the back end made its window.
    bool isOpen() const { return window != nullptr; }
    // Ends a drag in progress (endGesture: with the release the host
    // expects), then deletes the frame with every view in it.
    void close(bool endGesture);
    bool isClosing() const { return closing; }

    bool addView(CView* view);
    int getNbViews() const { return static_cast<int>(views.size()); }
    CView* getView(int index) const;
    // A modal view takes every click; only one at a time.
    bool setModalView(CView* view);
    CView* getModalView() const { return modalView; }
    CView* getTrackedView() const { return trackedView; }

    AEffGUIEditor* getEditor() const { return editor; }
    const CPixelBuffer& getBuffer() const { return buffer; }
    PlatformWindow* getPlatformWindow() const { return window.get(); }

    // Pumps the window's events, then redraws and shows what changed.
    void idle();
    // The frame as a whole is redrawn when it opens and where the window
    // was exposed; marking it dirty only asks idle to look at the views.
    void setDirty(bool value = true) override { (void)value; }
    // Marks an area for the next redraw (user-interface thread).
    void invalidRect(const CRect& area);
    // Redraws an area now and shows it.
    void drawRect(const CRect& area);

    // Events from the back end, in panel coordinates.
    void platformMouseDown(const CPoint& where, int buttons);
    void platformMouseMoved(const CPoint& where, int buttons);
    void platformMouseUp(const CPoint& where, int buttons);

    static int liveCount();

protected:
    ~CFrame() override;

private:
    class DispatchGuard;

    void redraw(const CRect& area);
    void cancelTracking(bool notify);

    AEffGUIEditor* editor;
    CPixelBuffer buffer;
    std::vector<CView*> views;
    CView* modalView = nullptr;
    CView* trackedView = nullptr;
    CRect invalid;
    int dispatchDepth = 0;
    bool closing = false;
    std::unique_ptr<PlatformWindow> window;
};
