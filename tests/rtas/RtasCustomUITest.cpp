// The custom user interface and the window's views on a probe editor: what
// reaches the editor (window, draw area, click point, idle, close), the
// bundle's resources around the open, and what happens without an editor,
// without a process or before the view has its custom user interface.
#include <gtest/gtest.h>

#include "AEffGUIEditor.h"
#include "CDrawContext.h"
#include "CFrame.h"
#include "HeadlessWindow.h"
#include "ResourceFiles.h"
#include "TemplateCustomUI.h"

#include <vector>

namespace {

// Records in one shared object what a custom UI passes on to an editor, so that each test can
// compare it with what it sent. Calls go from CTemplateCustomUI to ProbeEditor, found through a
// FakeProcess or given directly, and from there through a CFrame to the ProbeView that fills it.
// Editor and view hold the record by reference, so it must outlive both. A test opens the editor
// before it draws or clicks, since the frame and its view exist only from open() on, and the frame
// count shows whether they were released.
struct Probe {
    std::vector<CRect> drawn;
    std::vector<CPoint> pressed;
    std::vector<void*> openedIn;
    std::vector<ResFileRefNum> resourcesAtOpen;
    int closes = 0;
    int idles = 0;
};

// Covers the whole frame, so a draw or click anywhere in the panel lands in the record. The clip
// rectangle is stored instead of the view's own size because it carries the area that the caller
// asked to redraw.
class ProbeView : public CView {
public:
    ProbeView(const CRect& area, Probe& p) : CView(area), probe(p) {}
    void draw(CDrawContext* context) override { probe.drawn.push_back(context->getClipRect()); }
    bool onMouseDown(const CPoint& where, int) override
    {
        probe.pressed.push_back(where);
        return false;
    }

private:
    Probe& probe;
};

// Its own rectangle is not the window's: the custom UI answers 614 x 111.
class ProbeEditor : public AEffGUIEditor {
public:
    explicit ProbeEditor(Probe& p) : AEffGUIEditor(nullptr), probe(p) {}
    bool open(void* ptr) override
    {
        // A second open replaces the frame. The qualified call bypasses the override below, so
        // probe.closes counts only closes requested from outside, not this replacement.
        if (frame != nullptr) AEffGUIEditor::close();
        AEffGUIEditor::open(ptr);
        probe.openedIn.push_back(ptr);
        // Read while the open is still running: the caller puts the earlier resource file back
        // before it returns, so a test could not see the switch afterwards. This list grows
        // together with openedIn, so one index describes one open.
        probe.resourcesAtOpen.push_back(CurResFile());
        CFrame* made = new CFrame(CRect(0, 0, 614, 111), ptr, this);
        made->addView(new ProbeView(CRect(0, 0, 614, 111), probe));
        frame = made;
        return true;
    }
    void close() override
    {
        ++probe.closes;
        AEffGUIEditor::close();
    }
    void idle() override
    {
        ++probe.idles;
        AEffGUIEditor::idle();
    }

private:
    Probe& probe;
};

// Only the editor lookup and the two resource calls do anything; the control methods are stubs
// that answer 0. The editor is not owned and may be null, which is how a test gets a custom UI
// without one.
class FakeProcess : public ITemplateProcess {
public:
    explicit FakeProcess(AEffEditor* e) : editor(e) {}
    ComponentResult SetControlValue(int32_t, ControlValue) override { return 0; }
    ComponentResult GetControlValue(int32_t, ControlValue*) override { return 0; }
    ComponentResult GetControlDefaultValue(int32_t, ControlValue*) override { return 0; }
    void SetCustomUI(ITemplateCustomUI*) override {}
    ComponentResult TouchControl(int32_t) override { return 0; }
    ComponentResult ReleaseControl(int32_t) override { return 0; }
    ComponentResult DoIdle() override { return 0; }
    int32_t GetReserved() override { return 0; }
    ResFileRefNum UseResourceFile() override { return CProcessGroupUseResourceFile(); }
    void RestoreResourceFile(ResFileRefNum previous) override
    {
        CProcessGroupRestoreResourceFile(previous);
    }
    AEffEditor* GetEditor() override { return editor; }

private:
    AEffEditor* editor;
};

class RtasCustomUI : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Closes the editor directly, because a test may end with it open and destroying the
        // custom UI does not close it. Only then can the frame count be expected to be zero.
        editor.close();
        EXPECT_EQ(CFrame::liveCount(), 0);
    }
    // The address of an int serves as a window handle: the tests only compare it and never use it
    // as a real window.
    WindowRef window() { return reinterpret_cast<WindowRef>(&windowStorage); }

    // The order matters: each member takes the address of, or a reference to, the one before it,
    // and destruction runs in reverse.
    Probe probe;
    ProbeEditor editor{probe};
    FakeProcess process{&editor};
    CTemplateCustomUI customUI{&process};
    int windowStorage = 0;
};

TEST_F(RtasCustomUI, RectIsThePanelWhateverTheEditorSays)
{
    for (int round = 0; round < 2; ++round) {
        // Reset to -1 in each round, so a call that writes nothing cannot pass on values left from
        // the round before.
        int16_t left = -1, top = -1, right = -1, bottom = -1;
        customUI.GetRect(&left, &top, &right, &bottom);
        EXPECT_EQ(left, 0);
        EXPECT_EQ(top, 0);
        EXPECT_EQ(right, 614);
        EXPECT_EQ(bottom, 111);
    }
    EXPECT_EQ(customUI.ReservedQuery(), 1);
    EXPECT_EQ(customUI.UpdateControl(3), 0);
    int32_t index = 5;
    customUI.GetControlAtPoint(300, 50, &index);
    EXPECT_EQ(index, 0);
}

TEST_F(RtasCustomUI, OpenUsesTheBundlesResourcesAndRestoresTheFileBefore)
{
    UseResFile(5);
    EXPECT_EQ(customUI.Open(window()), 1);
    ASSERT_EQ(probe.openedIn.size(), 1u);
    EXPECT_EQ(probe.openedIn[0], static_cast<void*>(window()));
    // File 5 is current before and after the call but not during it, which shows both the switch
    // and its undoing. The use count of 0 shows that the two were paired.
    EXPECT_NE(probe.resourcesAtOpen[0], 5);
    EXPECT_EQ(CurResFile(), 5);
    EXPECT_EQ(rtas::BundleResourceUses(), 0);
    EXPECT_EQ(customUI.GetWindow(), window());
    // Every open opens the editor again.
    customUI.Open(window());
    EXPECT_EQ(probe.openedIn.size(), 2u);
    EXPECT_EQ(CFrame::liveCount(), 1);
}

TEST_F(RtasCustomUI, CloseOnlyAfterAWindowWasGiven)
{
    EXPECT_EQ(customUI.Close(), 0);
    EXPECT_EQ(probe.closes, 0);
    customUI.Open(window());
    customUI.Close();
    customUI.Close();
    // Both closes after the open reach the editor: the first does not make the custom UI forget
    // that it was given a window.
    EXPECT_EQ(probe.closes, 2);
    EXPECT_EQ(editor.getFrame(), nullptr);
}

TEST_F(RtasCustomUI, DrawAndClickReachTheEditorInItsOwnOrder)
{
    customUI.Open(window());
    // Drops whatever the open may have drawn, so the single entry expected below comes from the
    // explicit Draw.
    probe.drawn.clear();
    customUI.Draw(20, 10, 40, 30);  // left, top, right, bottom
    ASSERT_EQ(probe.drawn.size(), 1u);
    EXPECT_EQ(probe.drawn[0].left, 20);
    EXPECT_EQ(probe.drawn[0].top, 10);
    EXPECT_EQ(probe.drawn[0].right, 40);
    EXPECT_EQ(probe.drawn[0].bottom, 30);
    EXPECT_EQ(customUI.Click(300, 50), 0);
    ASSERT_EQ(probe.pressed.size(), 1u);
    EXPECT_EQ(probe.pressed[0].h, 300);
    EXPECT_EQ(probe.pressed[0].v, 50);
    customUI.Idle();
    EXPECT_EQ(probe.idles, 1);
}

TEST_F(RtasCustomUI, ViewForwardsOnlyOnceItHasTheCustomUI)
{
    customUI.Open(window());
    probe.drawn.clear();
    CTemplateNoUIView view;
    view.SetSize(614, 111);
    Rect area{10, 20, 30, 40};  // top, left, bottom, right
    // Point takes the vertical coordinate first, so {50, 300} must arrive as h = 300, v = 50.
    // Likewise the Rect above, top first, must arrive as CRect(20, 10, 40, 30).
    EventRecord event{kMouseDown, 0, 0, Point{50, 300}, 0};
    view.Draw(&area);
    view.Click(&event);
    EXPECT_TRUE(probe.drawn.empty());
    EXPECT_TRUE(probe.pressed.empty());

    view.SetCustomUI(&customUI);
    view.Draw(&area);
    view.Click(&event);
    // Null arguments are ignored even with the custom UI set: both lists still hold one entry
    // afterwards.
    view.Draw(nullptr);
    view.Click(nullptr);
    ASSERT_EQ(probe.drawn.size(), 1u);
    EXPECT_EQ(probe.drawn[0], CRect(20, 10, 40, 30));
    ASSERT_EQ(probe.pressed.size(), 1u);
    EXPECT_EQ(probe.pressed[0].h, 300);
    EXPECT_EQ(probe.pressed[0].v, 50);
}

TEST(RtasCustomUIAlone, WithoutAnEditorNothingReachesOne)
{
    FakeProcess process(nullptr);
    CTemplateCustomUI customUI(&process);
    int storage = 0;
    // Open answers 1 even though there is no editor to open, so its result does not tell whether
    // one exists.
    EXPECT_EQ(customUI.Open(reinterpret_cast<WindowRef>(&storage)), 1);
    EXPECT_EQ(customUI.Click(1, 1), 0);
    customUI.Draw(0, 0, 614, 111);
    customUI.Idle();
    EXPECT_EQ(customUI.Close(), 0);
    EXPECT_EQ(rtas::BundleResourceUses(), 0);
}

TEST(RtasCustomUIAlone, WithoutAProcessTheEditorOpensWithoutSwitchingResources)
{
    Probe probe;
    ProbeEditor editor(probe);
    int storage = 0;
    {
        CTemplateCustomUI customUI(nullptr, &editor);
        UseResFile(9);
        EXPECT_EQ(customUI.Open(reinterpret_cast<WindowRef>(&storage)), 1);
        ASSERT_EQ(probe.openedIn.size(), 1u);
        EXPECT_EQ(probe.openedIn[0], static_cast<void*>(&storage));
        // File 9 is still current inside the open, unlike in the case with a process, where
        // another file is seen there.
        EXPECT_EQ(probe.resourcesAtOpen[0], 9);
        EXPECT_EQ(CurResFile(), 9);
        EXPECT_EQ(rtas::BundleResourceUses(), 0);
        EXPECT_NE(editor.getFrame(), nullptr);
        // Needed before the scope ends, since the destructor would leave the frame alive and the
        // final count would not be 0.
        customUI.Close();
    }
    // Made for no process, the custom UI has no editor to open.
    ITemplateCustomUI* made = NewTemplateCustomUI(nullptr);
    EXPECT_EQ(static_cast<CTemplateCustomUI*>(made)->GetEditor(), nullptr);
    EXPECT_EQ(made->Open(reinterpret_cast<WindowRef>(&storage)), 1);
    EXPECT_EQ(CurResFile(), 9);
    delete made;
    EXPECT_EQ(probe.openedIn.size(), 1u);
    EXPECT_EQ(CFrame::liveCount(), 0);
}

TEST(RtasCustomUIAlone, DestructorLeavesTheEditorAlone)
{
    Probe probe;
    ProbeEditor editor(probe);
    FakeProcess process(&editor);
    int storage = 0;
    {
        CTemplateCustomUI customUI(&process);
        customUI.Open(reinterpret_cast<WindowRef>(&storage));
    }
    // Checked after the custom UI is gone: the editor got no close and still has its frame, so the
    // test must close it itself.
    EXPECT_EQ(probe.closes, 0);
    EXPECT_NE(editor.getFrame(), nullptr);
    editor.close();
}

}  // namespace
