// The product's effect with its editor, as a host drives them through the
// record: the panel opens at the program's values, every knob drag is one
// gesture the host sees, host changes move the knobs, and teardown with the
// panel open is clean.
#include <gtest/gtest.h>

#include "AudioEffect.h"
#include "EffectEditor.h"
#include "HeadlessWindow.h"
#include "Measure.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Kept in the unnamed namespace so that it cannot clash with a type of the same name in another
// test source.
struct HostEvent {
    VstInt32 opcode;
    VstInt32 index;
    float value;
};
// Global because the host callback is a plain function and gets no pointer to the fixture.
std::vector<HostEvent> g_events;

// The host side of the effect. It answers the version query without recording it, and notes every
// other call and answers 0.
VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt)
{
    if (opcode == audioMasterVersion) return kVstVersion;
    // Stops recording at the reserved capacity instead of growing, so a callback never allocates
    // while a test is counting allocations.
    if (g_events.size() < g_events.capacity()) g_events.push_back({opcode, index, opt});
    return 0;
}

class ProductEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_events.clear();
        // Reserved before the effect is made, since the callback records nothing while the
        // capacity is 0. The list is not cleared after creation, so calls made while creating and
        // opening the effect would show up in the first test.
        g_events.reserve(10000);
        record = createEffectInstance(host)->getAeffect();
        ASSERT_NE(record, nullptr);
        call(effOpen);
        // The record holds the effect as an untyped pointer, so it is cast to AudioEffect before
        // its editor can be asked for.
        editor = static_cast<EffectEditor*>(static_cast<AudioEffect*>(record->object)->getEditor());
        ASSERT_NE(editor, nullptr);
    }
    void TearDown() override
    {
        // Closing destroys the effect together with its record. A test that closes it itself must
        // set record to null, or this would call through a dead pointer.
        if (record != nullptr) call(effClose);
        EXPECT_EQ(CFrame::liveCount(), 0);
        EXPECT_EQ(HeadlessWindow::liveCount(), 0);
    }
    // Passes 0 for the float argument. Parameter values go through the record's own setParameter
    // instead.
    VstIntPtr call(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr)
    {
        return record->dispatcher(record, opcode, index, value, ptr, 0.0f);
    }
    void open()
    {
        ASSERT_EQ(call(effEditOpen, 0, 0, &parent), 1);
        window = HeadlessWindow::of(editor->getFrame());
        ASSERT_NE(window, nullptr);
        call(effEditIdle);
    }

    AEffect* record = nullptr;
    EffectEditor* editor = nullptr;
    HeadlessWindow* window = nullptr;
    int parent = 0;
};

TEST_F(ProductEditor, OpensAtTheProgramValuesWithThePanelRectangle)
{
    ERect* rect = nullptr;
    ASSERT_EQ(call(effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 111);
    EXPECT_EQ(rect->right, 614);
    EXPECT_TRUE(record->flags & effFlagsHasEditor);
    open();
    // Gain 0.5, Bass 0.75, Mids 0.4, Treble 1, Presence 0.9, Drive 1.
    const int frames[6] = {38, 56, 30, 75, 67, 75};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(editor->getKnob(i)->getValue(), record->getParameter(record, i));
        EXPECT_EQ(editor->getKnob(i)->getFrameIndex(), frames[i]);
    }
    // Nothing but version queries may have reached the host since the effect was created.
    EXPECT_TRUE(g_events.empty());
}

TEST_F(ProductEditor, DragOnEachKnobIsOneGestureAndSetsTheParameter)
{
    open();
    for (int knob = 0; knob < 6; ++knob) {
        SCOPED_TRACE(knob);
        g_events.clear();
        const float start = record->getParameter(record, knob);
        const CRect& r = EffectEditor::kKnobRects[knob];
        const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        window->press(cx, cy);
        // Downwards, because two of the parameters start at 1 and could not rise. The lowest start
        // is 0.4, so the total drop of 0.15 never reaches 0 and each move changes the value.
        for (int step = 1; step <= 3; ++step) {
            window->move(cx, cy + 10 * step);  // down: lower
            // An idle in the middle of a drag must not add host calls or disturb the gesture.
            call(effEditIdle);
        }
        window->release(cx, cy + 30);
        // Begin, three automates and end.
        ASSERT_EQ(g_events.size(), 5u);
        EXPECT_EQ(g_events[0].opcode, audioMasterBeginEdit);
        EXPECT_EQ(g_events[0].index, knob);
        for (int m = 1; m <= 3; ++m) {
            EXPECT_EQ(g_events[m].opcode, audioMasterAutomate);
            EXPECT_EQ(g_events[m].index, knob);
            EXPECT_FLOAT_EQ(g_events[m].value, start - 0.05f * m);
        }
        EXPECT_EQ(g_events[4].opcode, audioMasterEndEdit);
        EXPECT_EQ(g_events[4].index, knob);
        // The effect holds what the host was told and what the knob shows.
        EXPECT_EQ(record->getParameter(record, knob), g_events[3].value);
        EXPECT_EQ(editor->getKnob(knob)->getValue(), g_events[3].value);
    }
}

TEST_F(ProductEditor, HostChangesMoveTheKnobs)
{
    open();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        int index;
        float value;
        int frame;
    };
    // The effect refuses a NaN, so the knob keeps its frame; a value past
    // the range shows the end of the strip.
    const Row rows[] = {{0, 0.2f, 15}, {5, 0.0f, 0},  {3, 0.5f, 38},
                        {3, nan, 38},  {1, 1.5f, 75}, {2, -1.0f, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.index << " " << row.value);
        // Goes through the function pointer in the record, the way a host changes a parameter.
        record->setParameter(record, row.index, row.value);
        call(effEditIdle);
        EXPECT_EQ(editor->getKnob(row.index)->getFrameIndex(), row.frame);
    }
    // A change that came from the host must not be sent back to it as automation.
    EXPECT_TRUE(g_events.empty());
}

TEST_F(ProductEditor, IdleAllocatesNothingOnceOpen)
{
    open();
    // Counts from after the opening, and includes the effect's own setParameter as well as the
    // drawing.
    measure::AllocationCounter counter;
    for (int i = 0; i < 30; ++i) {
        record->setParameter(record, i % 6, static_cast<float>(i) / 30.0f);
        call(effEditIdle);
    }
    EXPECT_EQ(counter.Count(), 0u);
}

TEST_F(ProductEditor, ClosingTheEffectWithThePanelOpenMidDragIsClean)
{
    open();
    // x = 282 lies to the right of the splash's click area, which ends at 252, so this press
    // cannot bring up the splash instead.
    window->press(282, 58);
    window->move(282, 40);
    // Only calls made by the closing itself should count, not the begin and automate of the drag.
    g_events.clear();
    call(effClose);
    // Keeps TearDown from closing the effect twice. Its frame and window counts then finish this
    // test.
    record = nullptr;
    EXPECT_TRUE(g_events.empty());
}

}  // namespace
