// Views of the plug-in window. A view has a frame in window coordinates,
// owns its sub-views, and draws and takes clicks through virtual operations.
// Clicks go to the innermost active view under the point.
#pragma once

#include "RtasTypes.h"

#include <memory>
#include <string>
#include <vector>

class CCustomView {
public:
    CCustomView();
    virtual ~CCustomView();

    CCustomView(const CCustomView&) = delete;
    CCustomView& operator=(const CCustomView&) = delete;

    virtual void Draw(Rect* area);
    virtual void Click(EventRecord* event);

    void SetSize(int16_t width, int16_t height);
    void SetPosition(int16_t left, int16_t top);
    const Rect& GetFrame() const { return frame; }
    void SetActive(bool active);
    bool IsActive() const { return active; }
    OSType GetControlID() const { return controlId; }
    void SetControlID(OSType id) { controlId = id; }

    // Takes ownership.
    CCustomView* AddSubView(std::unique_ptr<CCustomView> view);
    int CountSubViews() const { return static_cast<int>(subViews.size()); }
    CCustomView* GetSubView(int index) const;

    // The host's draw request: this view, then every sub-view that meets area.
    void HandleDraw(const Rect& area);
    // The host's click: answers whether an active view took it.
    bool HandleClick(const EventRecord& event);

private:
    Rect frame{0, 0, 0, 0};
    bool active = true;
    OSType controlId = 0;
    std::vector<std::unique_ptr<CCustomView>> subViews;
};

// Registry of custom view classes by name, for views built from text.
using CustomViewCreator = CCustomView* (*)();
void RegisterCustomViewClass(const char* name, CustomViewCreator creator);
void UnregisterCustomViewClass(const char* name);
bool IsCustomViewClassRegistered(const char* name);

// Builds a sub-view of parent from a description "!ClassName[('CTRL')]"
// at (left, top) with the given size. Null for a malformed description or
// an unregistered class; the parent owns the view.
CCustomView* CreateSubViewFromText(CCustomView& parent, const char* description, int16_t left,
                                   int16_t top, int16_t width, int16_t height);
