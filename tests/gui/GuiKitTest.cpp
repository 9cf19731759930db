// The GUI kit on the headless back end: bitmap loading from the embedded
// resources, compositing, the film-strip knob, the knob modes, the splash
// screen and the frame's event routing.
#include <gtest/gtest.h>

#include "AEffGUIEditor.h"
#include "CBitmap.h"
#include "CDrawContext.h"
#include "CFrame.h"
#include "Controls.h"
#include "EmbeddedResources.h"
#include "HeadlessWindow.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

TEST(GuiBitmap, LoadsEveryPanelImageAtItsSize)
{
    struct Row {
        int id, width, height;
    };
    // The six strips are 76 frames of 50 rows, which makes 3800. The background and the splash
    // picture have the size of the panel.
    const Row rows[] = {{128, 614, 111}, {129, 50, 3800}, {130, 50, 3800}, {131, 50, 3800},
                        {132, 50, 3800}, {133, 50, 3800}, {134, 50, 3800}, {135, 614, 111}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        CBitmap* bitmap = new CBitmap(CResourceDescription(row.id));
        EXPECT_TRUE(bitmap->isLoaded());
        EXPECT_EQ(bitmap->getWidth(), row.width);
        EXPECT_EQ(bitmap->getHeight(), row.height);
        // Gives up the only reference, which deletes the bitmap. The live count at the end proves
        // it for all eight.
        bitmap->forget();
    }
    EXPECT_EQ(CBitmap::liveCount(), 0);
}

TEST(GuiBitmap, MissingOrBrokenImagesAreEmptyAndDrawNothing)
{
    // The resource name is "bmp" and the number padded to five digits. An unknown name and a null
    // name both give null.
    EXPECT_EQ(findEmbeddedResource("bmp00999", "png"), nullptr);
    EXPECT_EQ(findEmbeddedResource(nullptr, "png"), nullptr);
    CBitmap* missing = new CBitmap(CResourceDescription(999));
    EXPECT_FALSE(missing->isLoaded());
    EXPECT_EQ(missing->getWidth(), 0);

    CPixelBuffer buffer(4, 4);
    CDrawContext context(buffer, buffer.bounds());
    context.drawBitmap(*missing, CRect(0, 0, 4, 4), CPoint(0, 0));
    // A new buffer is opaque black, so an unchanged pixel shows that the empty bitmap drew
    // nothing.
    EXPECT_EQ(buffer.row(2)[2], 0xFF000000u);
    missing->forget();

    // Not a PNG, and a PNG cut short.
    const EmbeddedResource* good = findEmbeddedResource("bmp00128", "png");
    ASSERT_NE(good, nullptr);
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    const unsigned char garbage[] = "not an image at all";
    EXPECT_FALSE(decodePng(garbage, sizeof garbage, rgba, w, h));
    // The start of this data is intact and only the rest is missing; the decoder must refuse it
    // and not return part of a picture.
    EXPECT_FALSE(decodePng(good->data, good->size / 2, rgba, w, h));
    EXPECT_FALSE(decodePng(nullptr, 0, rgba, w, h));
    // Uses the same output variables as the failed calls, which must not get in the way of a good
    // decode.
    EXPECT_TRUE(decodePng(good->data, good->size, rgba, w, h));
    EXPECT_EQ(w, 614);
    EXPECT_EQ(h, 111);
}

TEST(GuiDrawContext, BlendsStraightAlphaAndClips)
{
    const std::uint8_t half[4] = {255, 0, 100, 128};
    // (255*128 + 10*127 + 127) / 255 = 133; (0 + 20*127 + 127) / 255 = 10;
    // (100*128 + 30*127 + 127) / 255 = 65.
    EXPECT_EQ(blendOver(0xFF0A141Eu, half), 0xFF850A41u);
    // At the two ends of the alpha range the blend is exact: 255 replaces the pixel and 0 leaves
    // it alone, with no rounding drift.
    const std::uint8_t opaque[4] = {1, 2, 3, 255};
    EXPECT_EQ(blendOver(0xFFFFFFFFu, opaque), 0xFF010203u);
    const std::uint8_t clear[4] = {9, 9, 9, 0};
    EXPECT_EQ(blendOver(0xFF123456u, clear), 0xFF123456u);

    CPixelBuffer buffer(10, 10);
    CDrawContext context(buffer, CRect(2, 2, 5, 5));
    // Larger than the buffer on every side, with negative corners, so the fill must be cut to the
    // clip before it writes any memory.
    context.fillRect(CRect(-5, -5, 50, 50), CColor{255, 255, 255, 255});
    EXPECT_EQ(buffer.row(1)[1], 0xFF000000u);
    EXPECT_EQ(buffer.row(2)[2], 0xFFFFFFFFu);
    // Right and bottom edges are exclusive: with a clip from 2 to 5, pixel 4 is painted and pixel
    // 5 is not.
    EXPECT_EQ(buffer.row(4)[4], 0xFFFFFFFFu);
    EXPECT_EQ(buffer.row(5)[5], 0xFF000000u);
}

// A frame with one knob of the Gain strip, on the headless screen.
class KnobFixture : public ::testing::Test, public CControlListener {
protected:
    void SetUp() override
    {
        // The mode belongs to the whole process, so it is set for each test and not taken over
        // from an earlier one.
        AEffGUIEditor::setKnobMode(kLinearMode);
        frame = new CFrame(CRect(0, 0, 100, 100), nullptr, nullptr);
        CBitmap* strip = new CBitmap(CResourceDescription(129));
        knob = new CAnimKnob(CRect(20, 20, 70, 70), this, 3, 76, 50, strip, CPoint(0, 0));
        // The knob keeps a reference of its own, so the fixture drops its share here. Otherwise
        // the bitmap count in TearDown would stay at 1.
        strip->forget();
        // From here on the frame owns the knob, and the tests must not delete it.
        frame->addView(knob);
        window = HeadlessWindow::of(frame);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        // Closing destroys the frame, its knob, the strip and the window together, so none of the
        // fixture's pointers may be used afterwards.
        frame->close(false);
        EXPECT_EQ(CView::liveCount(), 0);
        EXPECT_EQ(CBitmap::liveCount(), 0);
        EXPECT_EQ(HeadlessWindow::liveCount(), 0);
    }
    // The fixture is the knob's listener. It hears of changes made with the mouse; setValue from a
    // test adds nothing to the list.
    void valueChanged(CControl* control) override { changes.push_back(control->getValue()); }

    CFrame* frame = nullptr;
    CAnimKnob* knob = nullptr;
    HeadlessWindow* window = nullptr;
    std::vector<float> changes;
};

TEST_F(KnobFixture, FrameIndexFollowsValueAndStaysInsideTheStrip)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        float value;
        int frame;
    };
    // The values around 0.0066 and 0.9933 straddle a border: 0.0066 * 75 = 0.495 stays on frame 0
    // and 0.0067 * 75 = 0.5025 moves to 1; 74.4975 stays on 74 and 74.505 moves to 75.
    const Row rows[] = {{0.0f, 0},     {1.0f, 75},    {0.5f, 38},  {0.0066f, 0}, {0.0067f, 1},
                        {0.9933f, 74}, {0.9934f, 75}, {-0.5f, 0},  {7.0f, 75},   {nan, 0},
                        {inf, 75},     {-inf, 0},     {1e-30f, 0}, {0.75f, 56}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        knob->setValue(row.value);
        EXPECT_EQ(knob->getFrameIndex(), row.frame);
        // These two also fail for NaN, since it compares false with any number, so they prove that
        // the knob does not store it.
        EXPECT_GE(knob->getValue(), 0.0f);
        EXPECT_LE(knob->getValue(), 1.0f);
    }
    // A strip of one frame, or none, always shows frame 0.
    CAnimKnob single(CRect(0, 0, 50, 50), nullptr, 0, 1, 50, nullptr, CPoint(0, 0));
    single.setValue(1.0f);
    EXPECT_EQ(single.getFrameIndex(), 0);
    // With no frames at all the last index would be -1, so the lower bound has to win.
    CAnimKnob empty(CRect(0, 0, 50, 50), nullptr, 0, 0, 50, nullptr, CPoint(0, 0));
    empty.setValue(1.0f);
    EXPECT_EQ(empty.getFrameIndex(), 0);
}

TEST_F(KnobFixture, DrawsTheFrameOfItsValueOverTheBackground)
{
    CBitmap* strip = new CBitmap(CResourceDescription(129));
    for (float value : {0.0f, 0.3f, 1.0f}) {
        SCOPED_TRACE(value);
        knob->setValue(value);
        // setValue changes only the knob; the idle is what brings the new frame to the window.
        frame->idle();
        const int index = knob->getFrameIndex();
        for (int y = 0; y < 50; y += 7) {
            for (int x = 0; x < 50; x += 3) {
                // The frame has no background of its own here, so the strip is composited over
                // plain black. For 0.3 the index is 23 and reading starts at row 1150.
                const std::uint32_t expected =
                    blendOver(0xFF000000u, strip->pixel(x, index * 50 + y)) & 0xFFFFFF;
                ASSERT_EQ(window->pixel(20 + x, 20 + y), expected) << x << "," << y;
            }
        }
    }
    strip->forget();
}

TEST_F(KnobFixture, LinearDragRaisesWithUpAndRightAndClamps)
{
    // The drag starts from this value. Each move is measured from the grab point, so going back
    // there gives 0.5 again, whatever came between.
    knob->setValue(0.5f);
    window->press(45, 45);
    window->move(45, 35);   // up 10: +0.05
    window->move(55, 35);   // and right 10: +0.05
    window->move(55, 35);   // no change, no notification
    window->move(45, 45);   // back to the grab point
    window->move(45, 0);    // 45 px up
    window->move(45, -60);  // 105 px up: past 1
    window->move(45, -80);  // still 1: no notification
    window->release(45, -80);
    window->move(45, 45);  // after the release nothing follows
    const std::vector<float> expected = {0.55f, 0.6f, 0.5f, 0.725f};
    // Eight moves, less the two that change nothing and the one after the release. 45 pixels up
    // give 0.5 + 0.225 = 0.725, and 105 pixels would give 1.025, which stops at 1.
    ASSERT_EQ(changes.size(), 5u);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(changes[i], expected[i]) << i;
    EXPECT_EQ(changes[4], 1.0f);
    EXPECT_EQ(knob->getValue(), 1.0f);
}

TEST_F(KnobFixture, CircularModeFollowsTheAngle)
{
    AEffGUIEditor::setKnobMode(kCircularMode);
    struct Row {
        int x, y;
        float value;
    };
    // Centre (45, 45): lower left is 0, top 0.5, lower right 1; in the gap
    // at the bottom the nearer end holds.
    const Row rows[] = {{25, 65, 0.0f},        {45, 20, 0.5f}, {65, 65, 1.0f},
                        {20, 45, 1.0f / 6.0f}, {44, 69, 0.0f}, {46, 69, 1.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << "," << row.y);
        // In circular mode the press alone sets the value, with no move needed. In linear mode a
        // press changes nothing.
        window->press(row.x, row.y);
        window->release(row.x, row.y);
        EXPECT_NEAR(knob->getValue(), row.value, 1e-5);
    }
    AEffGUIEditor::setKnobMode(kLinearMode);
}

TEST_F(KnobFixture, OnlyTheLeftButtonDragsAndControlClickSetsTheDefault)
{
    knob->setValue(0.2f);
    knob->setDefaultValue(1.0f);
    window->press(45, 45, kRButton);
    window->move(45, 0, kRButton);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(frame->getTrackedView(), nullptr);

    // Jumps to the default with a single notification and starts no tracking, so a move after it
    // could not drag the value away again.
    window->press(45, 45, kLButton | kControl);
    EXPECT_EQ(frame->getTrackedView(), nullptr);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(knob->getValue(), 1.0f);
}

TEST_F(KnobFixture, ClicksOutsideEveryViewReachNothing)
{
    // The knob covers 20 to 70 in both directions, so this press misses it and the frame must not
    // start tracking anything.
    window->press(5, 5);
    window->move(5, -50);
    window->release(5, -50);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(frame->getTrackedView(), nullptr);
}

class SplashFixture : public ::testing::Test, public CControlListener {
protected:
    void SetUp() override
    {
        frame = new CFrame(CRect(0, 0, 614, 111), nullptr, nullptr);
        CBitmap* image = new CBitmap(CResourceDescription(135));
        // The first rectangle is where a click brings up the splash, the second is the area its
        // picture covers. Tag 6 is what the listener sees.
        splash = new CSplashScreen(CRect(0, 0, 252, 111), this, 6, image, CRect(0, 0, 614, 111),
                                   CPoint(0, 0));
        image->forget();
        frame->addView(splash);
        window = HeadlessWindow::of(frame);
        // Draws once, so the first comparison in a test reads a window that has been painted.
        frame->idle();
    }
    void TearDown() override { frame->close(false); }
    void valueChanged(CControl* control) override { tags.push_back(control->getTag()); }

    // True when the window shows the splash picture over black. It samples every fifth pixel in
    // both directions and stops at the first difference, so call it after an idle.
    bool showsSplash()
    {
        CBitmap* image = new CBitmap(CResourceDescription(135));
        bool same = true;
        for (int y = 0; y < 111 && same; y += 5)
            for (int x = 0; x < 614 && same; x += 5)
                same =
                    window->pixel(x, y) == (blendOver(0xFF000000u, image->pixel(x, y)) & 0xFFFFFF);
        image->forget();
        return same;
    }

    CFrame* frame = nullptr;
    CSplashScreen* splash = nullptr;
    HeadlessWindow* window = nullptr;
    std::vector<int> tags;
};

TEST_F(SplashFixture, ClickShowsTheImageOverThePanelAndTheNextClickTakesItAway)
{
    // Inside the area the picture would cover but right of the click area, which ends at 252.
    window->press(300, 50);  // outside the click area: nothing
    frame->idle();
    EXPECT_TRUE(tags.empty());
    EXPECT_FALSE(splash->isShown());
    EXPECT_FALSE(showsSplash());

    window->press(100, 50);
    window->release(100, 50);
    frame->idle();
    EXPECT_TRUE(splash->isShown());
    // While it is shown the splash is the frame's modal view, so it receives clicks wherever they
    // fall.
    EXPECT_EQ(frame->getModalView(), splash);
    EXPECT_TRUE(showsSplash());
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0], 6);

    window->press(600, 100);  // anywhere now
    window->release(600, 100);
    frame->idle();
    EXPECT_FALSE(splash->isShown());
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_FALSE(showsSplash());
    // Hiding notifies the listener as well, so one show and one hide make two entries.
    EXPECT_EQ(tags.size(), 2u);
}

}  // namespace
