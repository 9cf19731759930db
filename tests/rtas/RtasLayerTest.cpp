// Our RTAS layer on its own: name lists, control values, the controls
// chunk, touches, views built from text, the render callback's checks and
// the bundle's resource map, driven as a host drives them.
#include <gtest/gtest.h>

#include "CustomView.h"
#include "Measure.h"
#include "NameList.h"
#include "PluginControls.h"
#include "Process.h"
#include "ResourceFiles.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Variants are separated by newlines and tried in order. When none fits, the last one is cut to
// the limit. The maker's list ends in a newline, so its last variant is empty and limit 3 gives an
// empty name, while the product's list ends in LF and limit 1 gives L.
TEST(RtasNameList, PicksTheFirstVariantThatFitsElseTheLastCut)
{
    const std::string maker = "Lanternfold\nLnFd\n";
    const std::string product = "Lanternfold NTS\nLF NTS\nLF";
    struct Row {
        const std::string& names;
        int limit;
        const char* expected;
    } rows[] = {
        {maker, 31, "Lanternfold"},
        {maker, 11, "Lanternfold"},
        {maker, 10, "LnFd"},
        {maker, 4, "LnFd"},
        {maker, 3, ""},
        {maker, 0, ""},
        {product, 15, "Lanternfold NTS"},
        {product, 6, "LF NTS"},
        {product, 5, "LF"},
        {product, 2, "LF"},
        {product, 1, "L"},
        {product, -4, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.names + " @" + std::to_string(row.limit));
        EXPECT_EQ(rtas::PickName(row.names, row.limit), row.expected);
    }
}

TEST(RtasNameList, CopyStaysInsideTheHostsBuffer)
{
    std::vector<char> text(16, '#');
    // The limit leaves out the terminator: six characters and a zero starting at offset 4 fill
    // bytes 4 to 10. Bytes 0 to 3 and 11 to 15 are guards that must keep their fill.
    ASSERT_TRUE(rtas::CopyName("Lanternfold NTS\nLF NTS\nLF", 6, text.data() + 4));
    EXPECT_STREQ(text.data() + 4, "LF NTS");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(text[static_cast<size_t>(i)], '#');
    for (size_t i = 11; i < text.size(); ++i) EXPECT_EQ(text[i], '#');
    EXPECT_FALSE(rtas::CopyName("x", 3, nullptr));
    EXPECT_FALSE(rtas::CopyName("x", -1, text.data()));
}

TEST(RtasControls, LinearControlQuantisesToItsSteps)
{
    CPluginControl_Linear control(1, "Gain", 0.0, 1.0, 0.001, 0.4, true);
    // Both ends count as steps, so a range of 1 in steps of 0.001 gives 1001 values.
    EXPECT_EQ(control.GetNumSteps(), 1001);
    EXPECT_EQ(control.GetValue(), control.GetDefaultValue());
    // Compared exactly: a default lying on a step must survive the trip to a control value and
    // back without rounding noise.
    EXPECT_EQ(control.ConvertControlToContinuous(control.GetDefaultValue()), 0.4);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Inputs go to the nearest step, so 0.4004 falls back to 0.4 and 0.4006 rises to 0.401. Values
    // beyond the range, infinities included, stop at the nearer end, and a NaN becomes the lower
    // end.
    struct Row {
        double in;
        double out;
    } rows[] = {{0.0, 0.0}, {0.5, 0.5},    {0.25, 0.25},    {0.75, 0.75}, {0.9, 0.9},
                {1.0, 1.0}, {0.4004, 0.4}, {0.4006, 0.401}, {1.7, 1.0},   {-3.0, 0.0},
                {inf, 1.0}, {-inf, 0.0},   {nan, 0.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in);
        const ControlValue value = control.ConvertContinuousToControl(row.in);
        EXPECT_GE(value, 0);
        EXPECT_EQ(control.ConvertControlToContinuous(value), row.out);
    }
    // The steps are spread over control values from 0 to kMaxControlValue, whatever the continuous
    // range is.
    EXPECT_EQ(control.ConvertContinuousToControl(0.0), 0);
    EXPECT_EQ(control.ConvertContinuousToControl(1.0), kMaxControlValue);
    // Host values off the steps or out of range are constrained.
    EXPECT_EQ(control.SetValue(-5), 0);
    EXPECT_EQ(control.SetValue(std::numeric_limits<ControlValue>::min()), 0);
    EXPECT_EQ(control.SetValue(kMaxControlValue), kMaxControlValue);
    // An offset of 1000 is small against the distance between two steps, so the value settles back
    // on the step for 0.3.
    EXPECT_EQ(control.SetValue(control.ConvertContinuousToControl(0.3) + 1000),
              control.ConvertContinuousToControl(0.3));
}

TEST(RtasControls, LinearStepsAreBoundedAndRangesChecked)
{
    // The count is the range divided by the step, plus one: 1 / 0.5 + 1 = 3. A step of zero, NaN
    // or a tiny size would give no usable count and yields kMaxSteps, while a step wider than the
    // range still leaves the two ends.
    EXPECT_EQ(CPluginControl_Linear::StepsFor(0.0, 1.0, 0.5), 3);
    EXPECT_EQ(CPluginControl_Linear::StepsFor(0.0, 1.0, 0.0), CPluginControl_Linear::kMaxSteps);
    EXPECT_EQ(CPluginControl_Linear::StepsFor(0.0, 1.0, std::nan("")),
              CPluginControl_Linear::kMaxSteps);
    EXPECT_EQ(CPluginControl_Linear::StepsFor(0.0, 1.0, 1e-12), CPluginControl_Linear::kMaxSteps);
    EXPECT_EQ(CPluginControl_Linear::StepsFor(0.0, 1.0, 5.0), 2);
    // An empty range and a NaN bound are refused at construction, since no step could be computed
    // from them.
    EXPECT_THROW(CPluginControl_Linear(1, "x", 1.0, 1.0, 0.1, 1.0, true), CDAEError);
    EXPECT_THROW(CPluginControl_Linear(1, "x", 0.0, std::nan(""), 0.1, 0.0, true), CDAEError);
}

TEST(RtasControls, OnOffIsOnForAnyPositiveValue)
{
    CPluginControl_OnOff control(2, "Master Bypass", false, true);
    EXPECT_EQ(control.GetValue(), 0);
    EXPECT_EQ(control.GetOnText(), "on");
    // The smallest positive value is stored as kMaxControlValue, so reading the control back gives
    // one of two values and not the number that was set.
    EXPECT_EQ(control.SetValue(1), kMaxControlValue);
    EXPECT_EQ(control.SetValue(0), 0);
    EXPECT_EQ(control.SetValue(-1), 0);
}

// A process of two controls that records what the library reports.
class TwoControlProcess : public CEffectProcessRTAS {
public:
    // Room is taken up front so that push_back in Render does not allocate, which would spoil the
    // allocation count in the render test.
    TwoControlProcess() { rendered.reserve(16); }
    // Indices start at 1 in the order of adding: the gain is 1 and the bypass 2. The bypass index
    // is taken from AddControl's result, so it follows if a control is added before it.
    void DefineControls() override
    {
        AddControl(std::make_unique<CPluginControl_Linear>(fourCharCode('g', 'a', 'i', 'n'), "Gain",
                                                           0.0, 1.0, 0.001, 0.5, true));
        SetMasterBypassControlIndex(AddControl(std::make_unique<CPluginControl_OnOff>(
            fourCharCode('b', 'y', 'p', 'a'), "Bypass", false, true)));
    }
    void ControlChanged(int32_t index) override { changed.push_back(index); }
    void Render(float**, float**, int32_t sampleCount) override { rendered.push_back(sampleCount); }

    std::vector<int32_t> changed;
    std::vector<int32_t> rendered;
};

// Records the host callbacks in order of arrival, one letter for the kind and the control's index.
// The functions are static because the library calls plain function pointers, and they find their
// log through the context pointer.
struct HostLog {
    std::vector<std::pair<char, int32_t>> events;
    static void set(void* c, int32_t index, ControlValue) { log(c).events.push_back({'s', index}); }
    static void touched(void* c, int32_t index) { log(c).events.push_back({'t', index}); }
    static void released(void* c, int32_t index) { log(c).events.push_back({'r', index}); }
    static HostLog& log(void* c) { return *static_cast<HostLog*>(c); }
};

class RtasLayerProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        process.InitializeProcess(1);
        const RtasHostCallbacks callbacks{&host, HostLog::set, HostLog::touched, HostLog::released};
        process.SetHostCallbacks(&callbacks);
        // Initialisation has already reported each control once, so the list is emptied to leave a
        // test with nothing but its own changes.
        process.changed.clear();
    }
    // Asks for the size first and then hands over a buffer of exactly that many bytes, the order a
    // host has to follow.
    std::vector<unsigned char> saveControls()
    {
        int32_t size = 0;
        EXPECT_EQ(process.HostGetChunkSize(kControlsChunkID, &size), kRtasNoErr);
        std::vector<unsigned char> bytes(static_cast<size_t>(size));
        EXPECT_EQ(process.HostGetChunk(kControlsChunkID, bytes.data(), size), kRtasNoErr);
        return bytes;
    }
    ControlValue value(int32_t index)
    {
        // Starts at -1, which is outside the control range, so an index that is refused does not
        // look like a real value of 0.
        ControlValue v = -1;
        process.GetControlValue(index, &v);
        return v;
    }

    TwoControlProcess process;
    HostLog host;
};

TEST_F(RtasLayerProcess, InitialisationReportsEveryDefault)
{
    TwoControlProcess fresh;
    fresh.InitializeProcess(1);
    // Each default is reported through ControlChanged in index order, so the process starts in
    // step with its controls.
    EXPECT_EQ(fresh.changed, (std::vector<int32_t>{1, 2}));
    EXPECT_FALSE(fresh.IsBypassed());
    TwoControlProcess tooWide;
    EXPECT_THROW(tooWide.InitializeProcess(CProcess::kMaxChannels + 1), CDAEError);
}

TEST_F(RtasLayerProcess, ControlIndicesAreChecked)
{
    // With two controls the valid indices are 1 and 2, which makes 0 and 3 the nearest wrong ones.
    // The extremes would upset a check that subtracts or adds before comparing.
    for (int32_t index :
         {0, -1, 3, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
        SCOPED_TRACE(index);
        ControlValue v = 0;
        EXPECT_EQ(process.SetControlValue(index, 1), kRtasErrBadIndex);
        EXPECT_EQ(process.ApplyControlValue(index, 1), kRtasErrBadIndex);
        EXPECT_EQ(process.GetControlValue(index, &v), kRtasErrBadIndex);
        EXPECT_EQ(process.TouchControl(index), kRtasErrBadIndex);
        EXPECT_EQ(process.ReleaseControl(index), kRtasErrBadIndex);
        EXPECT_EQ(process.GetControl(index), nullptr);
    }
    // A refused index must leave no trace, neither a change in the process nor a call to the host.
    EXPECT_TRUE(process.changed.empty());
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(process.GetControlValue(1, nullptr), kRtasErrBadParameter);
}

TEST_F(RtasLayerProcess, SetTellsTheHostThenApplies)
{
    // The 7 is made a full on value by the control, so the process reads back kMaxControlValue.
    // The host hears of the change once.
    EXPECT_EQ(process.SetControlValue(2, 7), kRtasNoErr);
    EXPECT_TRUE(process.IsBypassed());
    EXPECT_EQ(value(2), kMaxControlValue);
    EXPECT_EQ(process.changed, (std::vector<int32_t>{2}));
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0], std::make_pair('s', 2));
    process.ApplyControlValue(2, 0);
    EXPECT_FALSE(process.IsBypassed());
}

// Only the step from depth 0 to 1 and the one from 1 to 0 reach the host, so four balanced calls
// log two events. The third release has no touch to match: it reports an error, logs nothing and
// leaves the depth at 0.
TEST_F(RtasLayerProcess, TouchesNestAndTheHostHearsTheOutermost)
{
    EXPECT_EQ(process.TouchControl(1), kRtasNoErr);
    EXPECT_EQ(process.TouchControl(1), kRtasNoErr);
    EXPECT_EQ(process.GetTouchDepth(1), 2);
    EXPECT_EQ(process.ReleaseControl(1), kRtasNoErr);
    EXPECT_EQ(process.ReleaseControl(1), kRtasNoErr);
    EXPECT_EQ(process.ReleaseControl(1), kRtasErrUnbalancedRelease);
    EXPECT_EQ(process.GetTouchDepth(1), 0);
    EXPECT_EQ(host.events, (std::vector<std::pair<char, int32_t>>{{'t', 1}, {'r', 1}}));
}

TEST_F(RtasLayerProcess, ControlsChunkRoundTrips)
{
    // A third of the default need not lie on a step, so the value is read back below and that
    // reading is what the restore is compared with.
    process.ApplyControlValue(1, process.GetControl(1)->GetDefaultValue() / 3);
    process.ApplyControlValue(2, kMaxControlValue);
    const ControlValue saved = value(1);
    const std::vector<unsigned char> chunk = saveControls();
    // After the header come a four-byte count and eight bytes for each control, beginning with its
    // identifier. Two controls make 4 + 16 = 20 bytes.
    ASSERT_EQ(chunk.size(), static_cast<size_t>(kChunkHeaderSize + 4 + 2 * 8));
    int32_t size = 0;
    // The header's first field is the size of the whole chunk, header included, in the machine's
    // own byte order.
    std::memcpy(&size, chunk.data(), 4);
    EXPECT_EQ(size, static_cast<int32_t>(chunk.size()));

    // Both controls are moved away from the saved state, otherwise a restore that did nothing
    // would pass.
    process.ApplyControlValue(1, 0);
    process.ApplyControlValue(2, 0);
    process.changed.clear();
    EXPECT_EQ(
        process.HostSetChunk(kControlsChunkID, chunk.data(), static_cast<int32_t>(chunk.size())),
        kRtasNoErr);
    EXPECT_EQ(value(1), saved);
    EXPECT_TRUE(process.IsBypassed());
    EXPECT_EQ(process.changed, (std::vector<int32_t>{1, 2}));
}

TEST_F(RtasLayerProcess, MalformedChunksAreRefusedWhole)
{
    const std::vector<unsigned char> good = saveControls();
    // Moves the gain off its saved value, so that a chunk applied in part before being refused
    // would show in the checks at the end.
    process.ApplyControlValue(1, 0);
    process.changed.clear();
    // Replaces the size field alone, so the bytes and the length the host passes can disagree with
    // it.
    auto withSize = [&](int32_t size) {
        std::vector<unsigned char> bytes = good;
        std::memcpy(bytes.data(), &size, 4);
        return bytes;
    };
    // The count is stored with its highest byte first, unlike the size: 3 is written as 0, 0, 0,
    // 3.
    auto withCount = [&](uint32_t count) {
        std::vector<unsigned char> bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[kChunkHeaderSize + i] = static_cast<unsigned char>(count >> (24 - 8 * i));
        return bytes;
    };
    const int32_t length = static_cast<int32_t>(good.size());
    // A size of header + 2 cannot hold the count, length - 4 cuts the last entry in half, and a
    // count of 3 needs 24 bytes of entries where 16 exist. The huge count catches 32-bit
    // arithmetic: with a 56-byte header, 56 + 4 + 8 * 0xFFFFFFFF wraps to 52 and would seem to
    // fit.
    struct Row {
        const char* what;
        std::vector<unsigned char> bytes;
        int32_t length;
        OSType id;
        ComponentResult expected;
    } rows[] = {
        {"shorter than a header", good, kChunkHeaderSize - 1, kControlsChunkID,
         kRtasErrMalformedChunk},
        {"size beyond the host's bytes", withSize(length + 1), length, kControlsChunkID,
         kRtasErrMalformedChunk},
        {"size below a header", withSize(kChunkHeaderSize - 8), length, kControlsChunkID,
         kRtasErrMalformedChunk},
        {"negative size", withSize(-1), length, kControlsChunkID, kRtasErrMalformedChunk},
        {"no count", withSize(kChunkHeaderSize + 2), length, kControlsChunkID,
         kRtasErrMalformedChunk},
        {"truncated entries", withSize(length - 4), length, kControlsChunkID,
         kRtasErrMalformedChunk},
        {"count too large", withCount(3), length, kControlsChunkID, kRtasErrMalformedChunk},
        {"count huge", withCount(0xFFFFFFFFu), length, kControlsChunkID, kRtasErrMalformedChunk},
        {"unknown chunk", good, length, fourCharCode('x', 'x', 'x', 'x'), kRtasErrUnknownChunk},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(process.HostSetChunk(row.id, row.bytes.data(), row.length), row.expected);
    }
    // A missing buffer is a bad parameter and not a malformed chunk, so the two errors stay apart.
    EXPECT_EQ(process.HostSetChunk(kControlsChunkID, nullptr, length), kRtasErrBadParameter);
    EXPECT_TRUE(process.changed.empty());
    EXPECT_EQ(value(1), 0);
}

TEST_F(RtasLayerProcess, ChunkUnknownControlsAreSkippedAndSmallBuffersRefused)
{
    std::vector<unsigned char> chunk = saveControls();
    // The entries begin after the four-byte count. Changing one byte of the gain's identifier
    // leaves it matching no control, so the entry is passed over while the bypass behind it is
    // still restored.
    chunk[kChunkHeaderSize + 4] = 'z';  // first entry's identifier
    process.ApplyControlValue(2, kMaxControlValue);
    process.changed.clear();
    EXPECT_EQ(
        process.HostSetChunk(kControlsChunkID, chunk.data(), static_cast<int32_t>(chunk.size())),
        kRtasNoErr);
    EXPECT_EQ(process.changed, (std::vector<int32_t>{2}));

    // Large enough for the header but not for the entries. The next call claims 10 bytes, less
    // than a header. Neither may write even a partial chunk, which the fill value shows.
    std::vector<unsigned char> small(kChunkHeaderSize + 8, 0xA5);
    EXPECT_EQ(
        process.HostGetChunk(kControlsChunkID, small.data(), static_cast<int32_t>(small.size())),
        kRtasErrChunkTooSmall);
    EXPECT_EQ(process.HostGetChunk(kControlsChunkID, small.data(), 10), kRtasErrChunkTooSmall);
    for (unsigned char b : small) EXPECT_EQ(b, 0xA5);
    int32_t size = 0;
    EXPECT_EQ(process.HostGetChunkSize(fourCharCode('6', '6', '6', '1'), &size),
              kRtasErrUnknownChunk);
    EXPECT_EQ(process.HostGetChunkSize(kControlsChunkID, nullptr), kRtasErrBadParameter);
}

TEST_F(RtasLayerProcess, RenderCallbackChecksWhatTheHostHandsIt)
{
    float in[4] = {}, out[4] = {};
    float* ins[1] = {in};
    float* outs[1] = {out};
    // A valid channel array whose one channel pointer is null, as distinct from a null array.
    float* none[1] = {nullptr};
    const auto render = process.GetRenderCallback();
    render(process.GetRenderContext(), ins, outs, 4);
    render(process.GetRenderContext(), ins, outs, 0);
    render(process.GetRenderContext(), ins, outs, -8);
    render(process.GetRenderContext(), nullptr, outs, 4);
    render(process.GetRenderContext(), ins, none, 4);
    render(process.GetRenderContext(), none, outs, 4);
    render(nullptr, ins, outs, 4);
    // Seven calls leave one entry: empty and negative counts, null arrays, null channels and a
    // null context must all return before Render is reached.
    EXPECT_EQ(process.rendered, (std::vector<int32_t>{4}));
    measure::AllocationCounter allocations;
    // A block that passes the checks must not touch the heap, as this runs on the audio thread.
    render(process.GetRenderContext(), ins, outs, 4);
    EXPECT_EQ(allocations.Count(), 0u);
}

TEST_F(RtasLayerProcess, SampleRatesOutsideReasonAreRefused)
{
    for (double rate :
         {0.0, -44100.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e9}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(process.HostSetSampleRate(rate), kRtasErrBadParameter);
    }
    // A refused rate leaves the earlier one in force. The list includes 1e9, so being finite and
    // positive is not enough.
    EXPECT_EQ(process.GetSampleRate(), 44100.0);
    EXPECT_EQ(process.HostSetSampleRate(96000.0), kRtasNoErr);
    EXPECT_EQ(process.GetSampleRate(), 96000.0);
}

// Keeps click positions as they arrive in the event, which lets the tests see whether they were
// shifted to the view's own origin.
class RecordingView : public CCustomView {
public:
    static CCustomView* Make() { return new RecordingView; }
    void Draw(Rect*) override { ++draws; }
    void Click(EventRecord* event) override { clicks.push_back(event->where); }
    int draws = 0;
    std::vector<Point> clicks;
};

TEST(RtasViews, SubViewsAreBuiltFromWellFormedTextOnly)
{
    // The registry outlives this test, so the class is removed again at the end.
    RegisterCustomViewClass("Recording", &RecordingView::Make);
    CCustomView top;
    top.SetSize(614, 111);
    // The accepted form is an exclamation mark, a registered class name and, if wanted, a quoted
    // identifier of exactly four characters in brackets.
    struct Row {
        const char* text;
        bool builds;
    } rows[] = {
        {"!Recording[('NoID')]", true},
        {"!Recording", true},
        {"Recording[('NoID')]", false},
        {"!Other[('NoID')]", false},
        {"!Recording[('NoI')]", false},
        {"!Recording[('NoIDx')]", false},
        {"!Recording[(NoID)]", false},
        {"!", false},
        {"!Recording[", false},
        {"", false},
        {nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text != nullptr ? row.text : "null");
        EXPECT_EQ(CreateSubViewFromText(top, row.text, 0, 0, 614, 111) != nullptr, row.builds);
    }
    // A name far longer than a real one must be turned down without overrunning a buffer of fixed
    // size.
    const std::string long_(1000, 'R');
    EXPECT_EQ(CreateSubViewFromText(top, ("!" + long_).c_str(), 0, 0, 1, 1), nullptr);
    // The two rows that build each added a view, and the rejected texts must leave no half-built
    // one behind.
    ASSERT_EQ(top.CountSubViews(), 2);
    EXPECT_EQ(top.GetSubView(0)->GetControlID(), fourCharCode('N', 'o', 'I', 'D'));
    EXPECT_EQ(top.GetSubView(0)->GetFrame().right, 614);
    EXPECT_EQ(top.GetSubView(0)->GetFrame().bottom, 111);
    UnregisterCustomViewClass("Recording");
    EXPECT_EQ(CreateSubViewFromText(top, "!Recording", 0, 0, 1, 1), nullptr);
}

TEST(RtasViews, ClicksReachTheInnermostActiveViewAndDrawsTheViewsTheyMeet)
{
    CCustomView top;
    top.SetSize(614, 111);
    auto* left = static_cast<RecordingView*>(top.AddSubView(std::make_unique<RecordingView>()));
    left->SetSize(300, 111);
    auto* right = static_cast<RecordingView*>(top.AddSubView(std::make_unique<RecordingView>()));
    right->SetPosition(300, 0);
    right->SetSize(314, 111);

    // Point holds the vertical coordinate first, so this is 310 across and 50 down, inside the
    // right view that starts at 300.
    EventRecord event{kMouseDown, 0, 0, Point{50, 310}, 0};
    EXPECT_TRUE(top.HandleClick(event));
    // An inactive view takes no clicks, so the right view's list stays at one after the same event
    // is sent again.
    right->SetActive(false);
    top.HandleClick(event);
    event.where = Point{50, 20};
    top.HandleClick(event);
    ASSERT_EQ(right->clicks.size(), 1u);
    EXPECT_EQ(right->clicks[0].h, 310);
    ASSERT_EQ(left->clicks.size(), 1u);
    EXPECT_EQ(left->clicks[0].v, 50);
    // 200 down is below the height of 111, so no view is hit and the click is reported as not
    // handled.
    event.where = Point{200, 20};
    EXPECT_FALSE(top.HandleClick(event));

    // Rect runs top, left, bottom, right. This one covers 0 to 100 across, which meets the left
    // view and stops short of the right one at 300.
    top.HandleDraw(Rect{0, 0, 111, 100});
    EXPECT_EQ(left->draws, 1);
    EXPECT_EQ(right->draws, 0);
}

TEST(RtasResourceFiles, UsesNestAndRestoreTheFileCurrentBefore)
{
    UseResFile(42);
    // Each use returns the file that was current before it, and the matching restore needs that
    // value back. Restores therefore go in reverse order: first the bundle's own file, then 42,
    // and the map closes when the count returns to 0.
    const ResFileRefNum first = CProcessGroupUseResourceFile();
    EXPECT_EQ(first, 42);
    const ResFileRefNum bundle = CurResFile();
    EXPECT_EQ(rtas::BundleResourceFile(), bundle);
    EXPECT_EQ(CProcessGroupUseResourceFile(), bundle);
    EXPECT_EQ(rtas::BundleResourceUses(), 2);
    CProcessGroupRestoreResourceFile(bundle);
    EXPECT_EQ(CurResFile(), bundle);
    CProcessGroupRestoreResourceFile(first);
    EXPECT_EQ(CurResFile(), 42);
    EXPECT_EQ(rtas::BundleResourceUses(), 0);
    EXPECT_EQ(rtas::BundleResourceFile(), -1);
    // An unbalanced restore only switches back.
    CProcessGroupRestoreResourceFile(7);
    EXPECT_EQ(CurResFile(), 7);
    EXPECT_EQ(rtas::BundleResourceUses(), 0);
}

}  // namespace
