// The knob-panel editor on a small effect of its own, shown on the headless
// back end: layout, knob gestures as the host sees them, parameter changes
// moving the knobs, the splash, and the open/close life cycle.
#include <gtest/gtest.h>

#include "HeadlessWindow.h"
#include "Measure.h"
#include "TestEffect.h"

#include <cmath>
#include <limits>
#include <atomic>
#include <memory>
#include <thread>

namespace {

// Integer division gives a whole pixel near the middle of the knob. A linear drag depends only on
// the distance from the grab point, so that rounding cannot shift an expected value.
CPoint centreOf(int knob)
{
    const CRect& r = EffectEditor::kKnobRects[knob];
    return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// The panel as it should look: the background with each knob's frame
// composited over it, with the kit's rounding (see blendOver).
std::uint32_t expectedPixel(int x, int y, const float values[6])
{
    // Function statics, loaded on the first call and never released. This runs once per pixel, 614
    // * 111 = 68154 times for a full panel, so loading them on each call would be far too slow.
    static CBitmap* background = new CBitmap(CResourceDescription(128));
    static CBitmap* strips[6] = {
        new CBitmap(CResourceDescription(129)), new CBitmap(CResourceDescription(130)),
        new CBitmap(CResourceDescription(131)), new CBitmap(CResourceDescription(132)),
        new CBitmap(CResourceDescription(133)), new CBitmap(CResourceDescription(134))};
    // The bytes come as red, green, blue, alpha. The background's own alpha is ignored and the
    // result starts out opaque, in 0xAARRGGBB order.
    const std::uint8_t* bg = background->pixel(x, y);
    std::uint32_t out =
        0xFF000000u | (std::uint32_t{bg[0]} << 16) | (std::uint32_t{bg[1]} << 8) | bg[2];
    for (int k = 0; k < 6; ++k) {
        const CRect& r = EffectEditor::kKnobRects[k];
        // A pixel outside the knob's rectangle must be skipped here, because the offsets below
        // would otherwise point outside the strip's frame.
        if (!r.pointInside(CPoint(x, y))) continue;
        // The product is taken in double on purpose. The float 0.9f lies just under 0.9, so it
        // gives 67.4999982 and frame 67; a float product would round to 67.5 and give frame 68.
        // Values must already lie in 0 to 1, since nothing bounds the frame here.
        const int frame = static_cast<int>(std::lround(static_cast<double>(values[k]) * 75.0));
        // Frames are stacked downwards, 50 rows each, so frame 38 starts at row 1900 of the strip.
        const std::uint8_t* p = strips[k]->pixel(x - r.left, frame * 50 + (y - r.top));
        const unsigned a = p[3];
        // Adding 127 before dividing by 255 rounds to the nearest level. With s = 200, a = 64 and
        // d = 40 the sum is 12800 + 7640 + 127 = 20567, which gives 80. An alpha of 0 returns d
        // unchanged, and 255 returns s.
        auto mix = [&](unsigned s, unsigned d) { return (s * a + d * (255 - a) + 127) / 255; };
        out = (mix(p[0], (out >> 16) & 0xFF) << 16) | (mix(p[1], (out >> 8) & 0xFF) << 8)
              | mix(p[2], out & 0xFF);
    }
    // Drops the alpha byte, because the window's pixels are compared as 24-bit colour.
    return out & 0xFFFFFFu;
}

// Each test gets a new effect that owns its editor, and a log of what the effect and the host were
// told. Tests may end with the panel still open: TearDown destroys the effect first and then
// checks that no frame, view or window is left.
class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before the effect exists, so TearDown compares against what was alive earlier and
        // not against zero.
        baseViews = CView::liveCount();
        effect = std::make_unique<TestEffect>(&log);
        editor = effect->editor();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // editor without checking it.
        ASSERT_NE(editor, nullptr);
    }
    void TearDown() override
    {
        // The counts below are only meaningful once the editor is gone, so this has to come first.
        // A test that has already reset the effect loses nothing, as resetting an empty unique_ptr
        // does nothing.
        effect.reset();
        EXPECT_EQ(CFrame::liveCount(), 0);
        EXPECT_EQ(CView::liveCount(), baseViews);
        EXPECT_EQ(HeadlessWindow::liveCount(), 0);
    }

    // Opens through the dispatcher as a host would, then looks up the window that belongs to the
    // new frame. Call it again after every close, because the previous window pointer is dead by
    // then.
    void open()
    {
        ASSERT_EQ(effect->call(effEditOpen, 0, 0, &parent), 1);
        window = HeadlessWindow::of(editor->getFrame());
        ASSERT_NE(window, nullptr);
        // One idle gets the pending drawing done, so a test can read pixels straight after open().
        effect->call(effEditIdle);
    }

    // Compares all pixels of the panel with the reference picture. Changes reach the window on an
    // idle, so call effEditIdle after the last change and before this.
    void expectPanelShows(const float values[6])
    {
        // Mismatches are all counted, but only the first four are printed: ++wrong runs only when
        // a pixel differs, and the fifth makes the < 5 test false. A wholly wrong panel then does
        // not flood the output.
        int wrong = 0;
        for (int y = 0; y < 111; ++y)
            for (int x = 0; x < 614; ++x)
                if (window->pixel(x, y) != expectedPixel(x, y, values) && ++wrong < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y;
        EXPECT_EQ(wrong, 0);
    }

    // Declared before effect, which is given its address: members are destroyed in reverse order,
    // so the log outlives the effect even without the reset in TearDown.
    HostLog log;
    std::unique_ptr<TestEffect> effect;
    EffectEditor* editor = nullptr;
    // Valid only while the panel is open; open() renews it.
    HeadlessWindow* window = nullptr;
    // Stands in for the host's window. Its address is what matters, and the layout test checks
    // that it reaches the window unchanged.
    int parent = 0;
    int baseViews = 0;
};

TEST_F(EditorFixture, RectangleIsThePanelBeforeAndAfterOpening)
{
    // The first pass asks while no frame exists and opens the panel at its end; the second asks
    // again with the frame in place.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        // Reset to null in each pass, so a call that returns 1 without filling in the pointer is
        // caught.
        ERect* rect = nullptr;
        ASSERT_EQ(effect->call(effEditGetRect, 0, 0, &rect), 1);
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->top, 0);
        EXPECT_EQ(rect->left, 0);
        EXPECT_EQ(rect->bottom, 111);
        EXPECT_EQ(rect->right, 614);
        if (pass == 0) open();
    }
    EXPECT_TRUE(effect->getAeffect()->flags & effFlagsHasEditor);
    EXPECT_EQ(editor->getFrame()->getViewSize(), CRect(0, 0, 614, 111));
    EXPECT_EQ(AEffGUIEditor::getKnobMode(), kLinearMode);
}

TEST_F(EditorFixture, OpenBuildsTheLayoutWithKnobsAtTheEffectsValues)
{
    // Six different values, so two knobs wired to each other's parameters would fail. Both ends of
    // the range are included, and 0.9 and 0.3 fall next to a rounding border: 67.4999982 gives
    // frame 67 and 22.5000009 gives frame 23.
    const float values[6] = {0.0f, 0.75f, 0.4f, 1.0f, 0.9f, 0.3f};
    // Written straight into the effect before the panel exists, so the knobs can get them only by
    // reading the effect while opening.
    for (int i = 0; i < 6; ++i) effect->values[i] = values[i];
    open();
    CFrame* frame = editor->getFrame();
    // Six knobs and the splash. A knob's place in the frame, its tag and its parameter number are
    // the same index, and the splash comes last with tag 6.
    ASSERT_EQ(frame->getNbViews(), 7);
    EXPECT_EQ(window->getParent(), &parent);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        CAnimKnob* knob = editor->getKnob(i);
        ASSERT_NE(knob, nullptr);
        EXPECT_EQ(frame->getView(i), knob);
        EXPECT_EQ(knob->getTag(), i);
        EXPECT_EQ(knob->getViewSize(), EffectEditor::kKnobRects[i]);
        // Exact equality is meant: the value must arrive from the effect without any rounding.
        EXPECT_EQ(knob->getValue(), values[i]);
        EXPECT_EQ(knob->getDefaultValue(), 1.0f);
        EXPECT_EQ(knob->getNumSubPixmaps(), 76);
        EXPECT_EQ(knob->getHeightOfOneImage(), 50);
        EXPECT_EQ(knob->getBackground()->getResourceId(), 129 + i);
    }
    CSplashScreen* splash = editor->getSplash();
    EXPECT_EQ(frame->getView(6), splash);
    EXPECT_EQ(splash->getTag(), 6);
    // The clickable part is only the left 252 pixels, while the picture it shows covers the whole
    // panel.
    EXPECT_EQ(splash->getViewSize(), CRect(0, 0, 252, 111));
    EXPECT_EQ(splash->getDisplaySize(), CRect(0, 0, 614, 111));
    EXPECT_EQ(splash->getBackground()->getResourceId(), 135);
    expectPanelShows(values);
    // Opening reads the parameters and must not report them back to the host as edits.
    EXPECT_TRUE(log.hostOnly().empty());
}

TEST_F(EditorFixture, DragOnEachKnobIsOneGestureWithOneAutomatePerMove)
{
    open();
    for (int knob = 0; knob < 6; ++knob) {
        SCOPED_TRACE(knob);
        // Cleared for each knob, so the event positions used below count from that knob's own
        // grab.
        log.clear();
        const CPoint c = centreOf(knob);
        window->press(c.h, c.v);
        // Upward travel raises the value by 0.005 a pixel. From the starting 0.5, the steps of 10
        // pixels give 0.55, 0.6, 0.65 and 0.7.
        for (int step = 1; step <= 4; ++step) window->move(c.h, c.v - 10 * step);
        window->move(c.h + 5, c.v - 40);  // right 5 more: 0.725
        window->move(c.h + 5, c.v - 40);  // no change: no automate
        window->release(c.h + 5, c.v - 40);

        const float expected[] = {0.55f, 0.6f, 0.65f, 0.7f, 0.725f};
        // One begin, one end, and a pair of events for each of the five moves that changed the
        // value. The repeated move adds none.
        ASSERT_EQ(log.events.size(), 2u + 2u * 5u);
        EXPECT_EQ(log.events.front().kind, HostEvent::Host);
        EXPECT_EQ(log.events.front().opcode, audioMasterBeginEdit);
        EXPECT_EQ(log.events.front().index, knob);
        // Pair m sits at positions 1 + 2m and 2 + 2m, so the last automate is event 10 and the end
        // of the gesture is event 11.
        for (int m = 0; m < 5; ++m) {
            // The effect's setParameter first, then the host's automate,
            // both with the value the knob shows.
            const HostEvent& set = log.events[1 + 2 * m];
            const HostEvent& automate = log.events[2 + 2 * m];
            EXPECT_EQ(set.kind, HostEvent::SetParameter);
            EXPECT_EQ(set.index, knob);
            EXPECT_EQ(automate.kind, HostEvent::Host);
            EXPECT_EQ(automate.opcode, audioMasterAutomate);
            EXPECT_EQ(automate.index, knob);
            EXPECT_FLOAT_EQ(automate.value, expected[m]);
            // The computed value is allowed float rounding above, but the effect and the host must
            // be given the very same float.
            EXPECT_EQ(set.value, automate.value);
        }
        EXPECT_EQ(log.events.back().opcode, audioMasterEndEdit);
        EXPECT_EQ(log.events.back().index, knob);
        EXPECT_EQ(editor->getKnob(knob)->getValue(), log.events[10].value);
        EXPECT_EQ(effect->values[knob], log.events[10].value);
    }
    effect->call(effEditIdle);
    // A value of 0.725 * 75 = 54.375 shows frame 54 on each knob.
    const float shown[6] = {0.725f, 0.725f, 0.725f, 0.725f, 0.725f, 0.725f};
    expectPanelShows(shown);
}

TEST_F(EditorFixture, SetParameterMovesTheKnobToABoundedFrame)
{
    open();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        int index;
        float value;
        int frame;
    };
    // The last frame is 75. 0.5 gives 37.5 and rounds up to 38, and 0.9934 gives 74.505 and
    // reaches 75. Values beyond the range stop at the nearer end, and NaN shows frame 0.
    const Row rows[] = {{0, 0.0f, 0},  {1, 1.0f, 75},   {2, 0.5f, 38}, {3, 0.2f, 15},
                        {4, -3.0f, 0}, {5, 42.0f, 75},  {0, nan, 0},   {1, inf, 75},
                        {2, -inf, 0},  {3, 0.9934f, 75}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.index << " " << row.value);
        effect->setParameter(row.index, row.value);
        // The new value is drawn by the idle, so the pixels can only be compared after it.
        effect->call(effEditIdle);
        EXPECT_EQ(editor->getKnob(row.index)->getFrameIndex(), row.frame);
        // The knob's centre area shows that frame.
        float values[6];
        // Read back from the knobs, not from the row: expectedPixel does not bound its frame, so
        // NaN or 42 would send it outside the strip.
        for (int i = 0; i < 6; ++i) values[i] = editor->getKnob(i)->getValue();
        const CRect& r = EffectEditor::kKnobRects[row.index];
        for (int y = r.top; y < r.bottom; y += 3)
            for (int x = r.left; x < r.right; x += 3)
                ASSERT_EQ(window->pixel(x, y), expectedPixel(x, y, values)) << x << "," << y;
    }
    // No gesture and no automation from a host-side change.
    EXPECT_TRUE(log.hostOnly().empty());
}

TEST_F(EditorFixture, SetParameterWhileClosedOrOutOfRangeTouchesNoView)
{
    const int views = CView::liveCount();
    // Called once on the editor alone and once through the effect. With no panel open neither may
    // create a view, but the effect must keep the value, which the opened knob shows further down.
    editor->setParameter(2, 0.9f);
    effect->setParameter(2, 0.9f);
    EXPECT_EQ(editor->getKnob(2), nullptr);
    EXPECT_EQ(CView::liveCount(), views);

    open();
    EXPECT_EQ(editor->getKnob(2)->getValue(), 0.9f);
    float before[6];
    for (int i = 0; i < 6; ++i) before[i] = editor->getKnob(i)->getValue();
    // 6 is the splash's tag, the first index past the knobs, so a lookup by tag alone would hit
    // the splash. The other two lie below and far above the range.
    for (VstInt32 index : {6, -1, 1000}) {
        editor->setParameter(index, 0.1f);
        effect->setParameter(index, 0.1f);
    }
    effect->call(effEditIdle);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(editor->getKnob(i)->getValue(), before[i]);
    EXPECT_FALSE(editor->getSplash()->isShown());

    effect->call(effEditClose);
    // Only the editor hears of this 0.1. With the panel closed there is no knob to move, and the
    // idle after it must cope with a missing frame too.
    editor->setParameter(2, 0.1f);
    effect->call(effEditIdle);
    EXPECT_EQ(editor->getFrame(), nullptr);
    // Reopened, the panel starts at the effect's current values.
    effect->setParameter(2, 0.3f);
    open();
    EXPECT_EQ(editor->getKnob(2)->getValue(), 0.3f);
}

TEST_F(EditorFixture, SplashClickChangesNoParameterAndBlocksTheKnobsWhileShown)
{
    open();
    window->press(100, 50);
    window->release(100, 50);
    // The press shows the splash and the release must not hide it again.
    EXPECT_TRUE(editor->getSplash()->isShown());
    // A knob under the splash cannot be grabbed.
    const CPoint c = centreOf(0);
    window->press(c.h, c.v);  // this click takes the splash away
    // The press that hides the splash must not also grab the knob below it, or this move of 30
    // pixels would raise the value to 0.65.
    window->move(c.h, c.v - 30);
    window->release(c.h, c.v - 30);
    EXPECT_FALSE(editor->getSplash()->isShown());
    // The splash reports its clicks to its listener as a control with tag 6. The editor must not
    // turn that into an edit of a parameter 6.
    EXPECT_TRUE(log.events.empty());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(effect->values[i], 0.5f);
    // The gap between the splash area and the first knob is inert.
    window->press(254, 58);
    window->move(254, 20);
    window->release(254, 20);
    EXPECT_TRUE(log.events.empty());
}

TEST_F(EditorFixture, OpeningTwiceKeepsOneFrame)
{
    open();
    const int views = CView::liveCount();
    const int bitmaps = CBitmap::liveCount();
    // A second open without a close still answers 1, but must build nothing: the four counts stay
    // where they were.
    ASSERT_EQ(effect->call(effEditOpen, 0, 0, &parent), 1);
    EXPECT_EQ(CFrame::liveCount(), 1);
    EXPECT_EQ(HeadlessWindow::liveCount(), 1);
    EXPECT_EQ(CView::liveCount(), views);
    EXPECT_EQ(CBitmap::liveCount(), bitmaps);
    effect->call(effEditClose);
    effect->call(effEditClose);  // a second close is harmless
    EXPECT_EQ(CFrame::liveCount(), 0);
    EXPECT_EQ(HeadlessWindow::liveCount(), 0);
}

TEST_F(EditorFixture, ClosingDuringADragEndsTheGestureOnce)
{
    open();
    const CPoint c = centreOf(3);
    window->press(c.h, c.v);
    window->move(c.h, c.v - 20);
    // The button is still down here, so closing has to end the gesture itself. A host that saw a
    // begin without an end would consider the parameter still held.
    effect->call(effEditClose);
    // An idle after the close must neither touch the dead panel nor send a second end.
    effect->call(effEditIdle);
    // The host's view of the drag, without the setParameter events that the effect logs.
    const std::vector<HostEvent> host = log.hostOnly();
    ASSERT_EQ(host.size(), 3u);
    EXPECT_EQ(host[0].opcode, audioMasterBeginEdit);
    EXPECT_EQ(host[1].opcode, audioMasterAutomate);
    EXPECT_EQ(host[2].opcode, audioMasterEndEdit);
    EXPECT_EQ(host[2].index, 3);
    EXPECT_EQ(CFrame::liveCount(), 0);

    // A fresh panel drags as before.
    log.clear();
    // open() also replaces the window pointer that went dead with the close.
    open();
    window->press(c.h, c.v);
    window->move(c.h, c.v - 10);
    window->release(c.h, c.v - 10);
    EXPECT_EQ(log.hostOnly().size(), 3u);
    // The first drag left 0.5 + 20 * 0.005 = 0.6 in the effect. The new panel starts there and 10
    // pixels more give 0.65.
    EXPECT_FLOAT_EQ(effect->values[3], 0.65f);
}

TEST_F(EditorFixture, HostClosingTheEditorFromItsCallbacksIsSafe)
{
    // The counts follow from where the drag is cut. Closing at the begin leaves begin and end; at
    // the first automate, begin, automate and end; at the release, both automates have already
    // been sent.
    struct Row {
        VstInt32 closeOn;
        std::size_t hostEvents;  // up to and including the end of the gesture
    };
    // Closing at the grab, at the first automate, and at the release.
    const Row rows[] = {
        {audioMasterBeginEdit, 2}, {audioMasterAutomate, 3}, {audioMasterEndEdit, 4}};
    // The effect is shared by all rows, so the third starts from 0.55. It stays well below 1,
    // where a move would no longer change the value and no automate would come.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.closeOn);
        log.clear();
        log.react = nullptr;
        open();
        // Static because the lambda has no captures and could not read an ordinary local variable.
        static VstInt32 closeOn;
        closeOn = row.closeOn;
        log.react = [](HostLog&, AEffect* e, VstInt32 opcode) {
            // This close runs inside the window's own press, move or release call, so the panel
            // disappears while its mouse handling is still on the stack.
            if (opcode == closeOn) e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.0f);
        };
        const CPoint c = centreOf(1);
        window->press(c.h, c.v);
        // Once the callback has closed the panel, window is dead too, so the frame is checked
        // before each further use.
        if (editor->getFrame() != nullptr) window->move(c.h, c.v - 10);
        if (editor->getFrame() != nullptr) window->move(c.h, c.v - 20);
        if (editor->getFrame() != nullptr) window->release(c.h, c.v - 20);
        log.react = nullptr;
        EXPECT_EQ(editor->getFrame(), nullptr);
        EXPECT_EQ(CFrame::liveCount(), 0);
        const std::vector<HostEvent> host = log.hostOnly();
        // When the close comes from within the end of the gesture, it must not add another end,
        // which would make five events.
        ASSERT_EQ(host.size(), row.hostEvents);
        EXPECT_EQ(host.front().opcode, audioMasterBeginEdit);
        EXPECT_EQ(host.back().opcode, audioMasterEndEdit);
    }
}

TEST_F(EditorFixture, EditorDestroyedWhileOpenClosesItsPanelWithoutCallingTheHost)
{
    open();
    const CPoint c = centreOf(0);
    window->press(c.h, c.v);
    window->move(c.h, c.v - 10);
    // Forgets the begin and the automate of the drag, so whatever is logged from here on comes
    // from the destruction.
    log.clear();
    effect.reset();  // deletes the editor with its panel open, mid-drag
    EXPECT_EQ(CFrame::liveCount(), 0);
    EXPECT_EQ(HeadlessWindow::liveCount(), 0);
    EXPECT_EQ(CView::liveCount(), baseViews);
    // Unlike a close asked for by the host, destruction ends the drag silently: not even an end of
    // the gesture is sent while the effect is going away.
    EXPECT_TRUE(log.events.empty());
}

TEST_F(EditorFixture, IdleAllocatesNothingOnceOpen)
{
    open();
    const CPoint c = centreOf(2);
    // Starts after open(), since building the views and loading the bitmaps does allocate.
    measure::AllocationCounter counter;
    for (int i = 0; i < 50; ++i) {
        effect->setParameter(i % 6, static_cast<float>(i) / 50.0f);
        effect->call(effEditIdle);
    }
    window->press(c.h, c.v);
    // Right and up add together, so each step is worth 0.01. Knob 2 was last set to 44 / 50 = 0.88
    // and reaches 1 at about step 12, so the loop covers moves at the limit as well.
    for (int i = 0; i < 20; ++i) {
        window->move(c.h + i, c.v - i);
        effect->call(effEditIdle);
    }
    window->release(c.h + 19, c.v - 19);
    effect->call(effEditIdle);
    window->press(100, 50);  // the splash, shown and drawn
    effect->call(effEditIdle);
    // The second press takes the splash away, and the idle after it redraws the panel underneath.
    window->press(100, 50);
    effect->call(effEditIdle);
    EXPECT_EQ(counter.Count(), 0u);
    // Shows that the idles really drew; without this, a panel that did nothing would pass the
    // allocation check.
    EXPECT_GT(window->presentCount(), 50);
}

TEST_F(EditorFixture, TheKnobModeIsOneSettingForTheProcess)
{
    HostLog otherLog;
    TestEffect other(&otherLog);
    // Set through the class and read through two separate editors: the mode is not held per
    // editor.
    AEffGUIEditor::setKnobMode(kCircularMode);
    EXPECT_EQ(other.editor()->getKnobMode(), kCircularMode);
    EXPECT_EQ(editor->getKnobMode(), kCircularMode);
    // Every editor sets the linear mode when it is made.
    TestEffect third(nullptr);
    EXPECT_EQ(editor->getKnobMode(), kLinearMode);
}

// The 32-bit deliverable's drag: the tracking idles the editor at every move
// and the host through masterIdle at most every 100 ms.
class ClockedEditor : public EffectEditor {
public:
    using EffectEditor::EffectEditor;
    // Replaces the system clock, so the test decides how much time passes between two moves.
    std::uint32_t getTicks() override { return now; }
    std::uint32_t now = 1000;
};

class ClockedEffect : public TestEffect {
public:
    explicit ClockedEffect(HostLog* log) : TestEffect(log)
    {
        // The base class has already made an ordinary editor, which must go before another takes
        // its place. Nothing here hands the new one over, so it has to attach itself to the effect
        // while being constructed; the test checks this before it uses the editor.
        delete getEditor();
        clocked = new ClockedEditor(this);
    }
    // Not an owner. The effect deletes its editor, so this pointer must not be deleted or used
    // after the effect.
    ClockedEditor* clocked;
};

TEST(EditorIdleWhileDragging, IdlesTheHostAtMostEvery100ms)
{
    EXPECT_FALSE(kEditorIdlesWhileDragging);  // the vst-64 configuration linked here
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        HostLog log;
        ClockedEffect effect(&log);
        ClockedEditor* editor = effect.clocked;
        ASSERT_EQ(effect.getEditor(), editor);
        editor->setIdleWhileTracking(on);
        int parent = 0;
        ASSERT_EQ(effect.call(effEditOpen, 0, 0, &parent), 1);
        HeadlessWindow* window = HeadlessWindow::of(editor->getFrame());
        // Taken after opening. The test sends no idle of its own, so any further present comes
        // from inside the drag.
        const int presents = window->presentCount();
        const CPoint c = centreOf(4);
        window->press(c.h, c.v);
        // The wait counts from the last idle passed on. 1050 and 1099 come too early after 1000,
        // 1100 is exactly 100 later and counts, 1150 is again too early, and 1251 is only 1 after
        // 1250.
        const std::uint32_t times[] = {1000, 1050, 1099, 1100, 1150, 1250, 1251};
        for (std::size_t m = 0; m < std::size(times); ++m) {
            editor->now = times[m];
            // Each move goes 2 pixels further up, worth 0.01, so each one changes the value and
            // automates. The release is at the last point, 14 pixels up, and adds no change.
            window->move(c.h, c.v - 2 * static_cast<int>(m + 1));
        }
        window->release(c.h, c.v - 14);
        int idles = 0;
        // Holds no opcode yet, so an idle that arrived as the very first event would fail the
        // check below.
        VstInt32 previous = -1;
        for (const HostEvent& e : log.hostOnly()) {
            if (e.opcode == audioMasterIdle) {
                ++idles;
                EXPECT_EQ(previous, audioMasterAutomate);  // after the move's automate
            }
            previous = e.opcode;
        }
        // At 1000, 1100 and 1250.
        EXPECT_EQ(idles, on ? 3 : 0);
        // Each move redrew the panel from inside the drag when on.
        EXPECT_EQ(window->presentCount() - presents, on ? 7 : 0);
        effect.call(effEditClose);
    }
}

// Host automation on another thread while the user-interface thread idles
// and drags: the knob values and dirty flags are the only shared state.
TEST(EditorThreads, AutomationDuringIdleAndDragIsRaceFree)
{
    // No log is given, so the two threads do not share one.
    TestEffect effect(nullptr);
    int parent = 0;
    ASSERT_EQ(effect.call(effEditOpen, 0, 0, &parent), 1);
    HeadlessWindow* window = HeadlessWindow::of(effect.editor()->getFrame());
    std::atomic<bool> stop{false};
    EffectEditor* editor = effect.editor();
    std::thread automation([&] {
        // Writes knobs 1 to 5 only and leaves knob 0 to the dragging thread. Values run from 0 to
        // 0.99 and start over.
        for (int i = 0; !stop.load(); ++i)
            editor->getKnob(i % 5 + 1)->setValue(static_cast<float>(i % 100) / 100.0f);
    });
    const CPoint c = centreOf(0);
    for (int round = 0; round < 200; ++round) {
        window->press(c.h, c.v);
        window->move(c.h, c.v - round % 40);
        window->release(c.h, c.v - round % 40);
        effect.call(effEditIdle);
    }
    stop = true;
    // The other thread uses the knobs until it stops, and closing destroys them, so the join must
    // come before the close.
    automation.join();
    effect.call(effEditClose);
}

}  // namespace
