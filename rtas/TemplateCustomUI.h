// The plug-in window's contents: the custom user interface that opens,
// idles, draws and clicks the effect's editor (614 x 111), the view that
// the library places over the window and that forwards drawing and clicks
// to it, and the plain top view that holds that view.
#pragma once

#include "CustomView.h"
#include "TemplateInterfaces.h"

class CTemplateCustomUI : public ITemplateCustomUI {
public:
    static constexpr int16_t kWidth = 614;
    static constexpr int16_t kHeight = 111;

    // Shows the process's editor (none without a process).
    explicit CTemplateCustomUI(ITemplateProcess* owner);
    // Shows the given editor; without a process it opens with whatever
    // resources are current.
    CTemplateCustomUI(ITemplateProcess* owner, AEffEditor* shown);
    ~CTemplateCustomUI() override;

    int32_t ReservedQuery() override { return 1; }
    int32_t Open(WindowRef newWindow) override;
    int32_t Close() override;
    int32_t UpdateControl(int32_t) override { return 0; }
    void Idle() override;
    void Draw(int16_t left, int16_t top, int16_t right, int16_t bottom) override;
    void GetRect(int16_t* left, int16_t* top, int16_t* right, int16_t* bottom) override;
    void ReservedNotify() override {}
    void SetControlHighlight(int32_t, int16_t, int16_t) override {}
    void GetControlAtPoint(int16_t x, int16_t y, int32_t* index) override;
    int32_t Click(int32_t x, int32_t y) override;

    WindowRef GetWindow() const { return window; }
    AEffEditor* GetEditor() const { return editor; }

private:
    WindowRef window = nullptr;
    Rect rect{0, 0, 0, 0};
    AEffEditor* editor;  // the effect's; not owned
};

ITemplateCustomUI* NewTemplateCustomUI(ITemplateProcess* process);

class CTemplateNoUIView : public CCustomView {
public:
    void Draw(Rect* area) override;
    void Click(EventRecord* event) override;
    virtual void SetCustomUI(ITemplateCustomUI* newCustomUI) { customUI = newCustomUI; }

private:
    ITemplateCustomUI* customUI = nullptr;
};

// Registered under "NoUIView".
CCustomView* NewTemplateNoUIView();

class CNoResourceView : public CCustomView {};
