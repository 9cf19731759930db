// The RTAS plug-in with the product's effect, driven through the bundle's
// entry and call table as an RTAS host drives it: the group and its one
// effect type, the seven controls, master bypass, rendering, the effect's
// knob traffic, chunks, the plug-in window with the editor in it, and idle.
#include <gtest/gtest.h>

#include "AudioEffect.h"
#include "CFrame.h"
#include "CustomView.h"
#include "EffectEditor.h"
#include "HeadlessWindow.h"
#include "Measure.h"
#include "PlugInEntry.h"
#include "ResourceFiles.h"
#include "TemplateCustomUI.h"
#include "TemplateGroup.h"
#include "TemplateProcess.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// One callback as the plug-in made it. Touch and release carry no value, so the recorder stores 0
// for them and equality can compare all three fields of any kind of event.
struct HostEvent {
    char kind;  // 's' set, 't' touch, 'r' release
    int32_t index;
    ControlValue value;
    bool operator==(const HostEvent& o) const
    {
        return kind == o.kind && index == o.index && value == o.value;
    }
};

// Records the plug-in's callbacks in the order they arrive, so a test can compare a whole gesture
// at once. The context pointer must be the Host itself, because of() casts it back unchecked.
struct Host {
    std::vector<HostEvent> events;
    static Host& of(void* c) { return *static_cast<Host*>(c); }
    static void set(void* c, int32_t index, ControlValue value)
    {
        of(c).events.push_back({'s', index, value});
    }
    static void touched(void* c, int32_t index) { of(c).events.push_back({'t', index, 0}); }
    static void released(void* c, int32_t index) { of(c).events.push_back({'r', index, 0}); }
};

// Both tables are indexed by effect parameter, from 0. The control for the same parameter is one
// higher, so kDefaults[2] belongs to control 3.
const float kDefaults[6] = {0.5f, 0.75f, 0.4f, 1.0f, 0.9f, 1.0f};
const char* const kNames[6] = {"Gain", "Bass", "Mids", "Treble", "Presence", "Drive"};

// Reports a host version and answers 0 to every other request, so a reference effect runs with no
// plug-in process behind it.
VstIntPtr silentHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// The sine starts at phase zero on each call and depends only on its arguments, so two calls with
// the same arguments give equal vectors. The bypass test relies on this.
std::vector<float> testSignal(int n, float level = 0.2f)
{
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = level * std::sin(0.031f * static_cast<float>(i));
    return x;
}

// What a fresh effect with its defaults makes of the input, mono in and out.
std::vector<float> referenceOutput(const std::vector<float>& in, float rate = 0.0f)
{
    std::unique_ptr<AudioEffect> effect(createEffectInstance(silentHost));
    // A rate of 0 means that the effect keeps the rate it was built with. Otherwise the rate is
    // set before the first sample, as in the test that sets the host rate before rendering.
    if (rate > 0.0f) effect->setSampleRate(rate);
    std::vector<float> input = in, out(in.size());
    float* ins[2] = {input.data(), nullptr};
    float* outs[2] = {out.data(), nullptr};
    effect->processReplacing(ins, outs, static_cast<VstInt32>(in.size()));
    return out;
}

// Opens the plug-in as a host would and keeps one live instance for each test. Process, effect and
// editor are borrowed pointers into that instance. The fixture deletes none of them, since closing
// the group ends their life.
class RtasPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(NewMachOPlugIn(nullptr, &group, &table), kRtasNoErr);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->newProcess(group, 0, &instance), kRtasNoErr);
        const RtasHostCallbacks callbacks{&host, Host::set, Host::touched, Host::released};
        table->setHostCallbacks(instance, &callbacks);
        // The table hands out an opaque reference. The cast to the concrete class lets tests
        // compare what the host sees with the state inside the process, and it fails in SetUp if
        // another class was built.
        process = dynamic_cast<CTemplateNoUIProcessRTAS*>(RtasProcessOf(instance));
        ASSERT_NE(process, nullptr);
        effect = process->GetEffect();
        editor = static_cast<EffectEditor*>(effect->getEditor());
    }
    void TearDown() override
    {
        // TearDown also runs after a fatal failure in SetUp, when there may be no group to close.
        if (group != nullptr) {
            EXPECT_EQ(CloseMachOPlugIn(group), kRtasNoErr);
        }
        // These counts are global to the program, so they are read after the group has closed. A
        // test may leave its instance, and even an open window, for the close to clean up, and a
        // leftover frame or window shows here.
        EXPECT_EQ(CFrame::liveCount(), 0);
        EXPECT_EQ(HeadlessWindow::liveCount(), 0);
        EXPECT_FALSE(IsCustomViewClassRegistered("NoUIView"));
    }
    std::string name(int32_t kind, int32_t limit, int32_t type = 0)
    {
        // The limit does not count the terminator, hence the extra byte. The '#' fill means the
        // string ends only where getName itself wrote a zero.
        std::vector<char> text(static_cast<size_t>(limit) + 1, '#');
        EXPECT_EQ(table->getName(group, kind, type, limit, text.data()), kRtasNoErr);
        return text.data();
    }
    // Converts through the control's own mapping, so expected values get the same rounding as real
    // ones. Only controls 1 to 6 may be passed: the cast is unchecked and control 7, the bypass,
    // is not continuous.
    ControlValue controlOf(int32_t index, double continuous)
    {
        return static_cast<CPluginControl_Continuous*>(process->GetControl(index))
            ->ConvertContinuousToControl(continuous);
    }
    ControlValue value(int32_t index)
    {
        // Starts below the controls' minimum of 0, so a call that writes nothing cannot pass for a
        // valid value.
        ControlValue v = -1;
        EXPECT_EQ(table->getControlValue(instance, index, &v), kRtasNoErr);
        return v;
    }
    std::vector<float> render(const std::vector<float>& in)
    {
        // The output starts at -7, far outside the test signals, so a sample that render leaves
        // unwritten shows up in the comparison. The input is copied because the table takes
        // non-const pointers.
        std::vector<float> input = in, out(in.size(), -7.0f);
        float* ins[1] = {input.data()};
        float* outs[1] = {out.data()};
        EXPECT_EQ(table->render(instance, ins, outs, static_cast<int32_t>(in.size())), kRtasNoErr);
        return out;
    }
    void setBypass(bool on) { table->setControlValue(instance, 7, on ? kMaxControlValue : 0); }
    std::vector<float> parameters()
    {
        std::vector<float> p;
        // Reads seven values although only six have controls. Taking one from the bypass control's
        // index gives 6, so the snapshot also covers the slot where a bypass change would land if
        // it were forwarded like the others.
        for (int i = 0; i < 7; ++i) p.push_back(effect->getParameter(i));
        return p;
    }

    RtasGroupRef group = nullptr;
    const RtasPlugInTable* table = nullptr;
    RtasProcessRef instance = nullptr;
    CTemplateNoUIProcessRTAS* process = nullptr;
    AudioEffect* effect = nullptr;
    EffectEditor* editor = nullptr;
    Host host;
};

TEST_F(RtasPlugin, GroupDeclaresMakerProductAndOneMonoType)
{
    // Each name has several lengths, and the longest one that fits the limit is returned. A name
    // exactly as long as the limit still fits: "Lanternfold NTS" has 15 characters and is returned
    // for 15. With a limit of 3 no maker name fits, and the result is empty but still a success.
    EXPECT_EQ(name(kRtasMakerName, 31), "Lanternfold");
    EXPECT_EQ(name(kRtasMakerName, 4), "LnFd");
    EXPECT_EQ(name(kRtasMakerName, 3), "");
    EXPECT_EQ(name(kRtasProductName, 31), "Lanternfold NTS");
    EXPECT_EQ(name(kRtasProductName, 6), "LF NTS");
    EXPECT_EQ(name(kRtasProductName, 2), "LF");
    EXPECT_EQ(name(kRtasTypeName, 63), "Lanternfold Northern Tube Select");
    EXPECT_EQ(name(kRtasTypeName, 15), "Lanternfold NTS");
    EXPECT_EQ(name(kRtasTypeName, 5), "LnFld");
    char text[8];
    // An unknown type is a bad index, while an unknown kind of name or a negative limit is a bad
    // parameter. The buffer of 8 holds the limit of 7 plus the terminator.
    EXPECT_EQ(table->getName(group, kRtasTypeName, 1, 7, text), kRtasErrBadIndex);
    EXPECT_EQ(table->getName(group, 9, 0, 7, text), kRtasErrBadParameter);
    EXPECT_EQ(table->getName(group, kRtasMakerName, 0, -1, text), kRtasErrBadParameter);

    OSType maker = 0;
    int32_t version = 0, count = 0, answer = 0, query = 0;
    table->getMakerCode(group, &maker);
    table->getProductVersion(group, &version);
    table->countTypes(group, &count);
    EXPECT_EQ(maker, fourCharCode('L', 'n', 'F', 'd'));
    EXPECT_EQ(version, 1);
    EXPECT_EQ(count, 1);
    table->groupHasGestalt(group, 14, &answer);
    EXPECT_EQ(answer, 1);

    RtasTypeInfo info{};
    ASSERT_EQ(table->getTypeInfo(group, 0, &info), kRtasNoErr);
    EXPECT_EQ(info.typeCode, fourCharCode('u', 'i', 'R', 'T'));
    EXPECT_EQ(info.productCode, fourCharCode('n', 't', 's', '1'));
    EXPECT_EQ(info.category, 0x40);
    EXPECT_EQ(info.inputFormat, kStemFormatMono);
    EXPECT_EQ(info.outputFormat, kStemFormatMono);
    EXPECT_EQ(info.inputChannels, 1);
    EXPECT_EQ(info.outputChannels, 1);
    for (int32_t code : {8, 48, 29}) {
        SCOPED_TRACE(code);
        table->typeHasGestalt(group, 0, code, &answer);
        EXPECT_EQ(answer, 1);
    }
    // The group answers yes to code 14 but its type answers no. The variable still holds 1 from
    // the loop, so the 0 must have been written by this call.
    table->typeHasGestalt(group, 0, 14, &answer);
    EXPECT_EQ(answer, 0);
    table->typeQuery(group, 0, 32, &query);
    EXPECT_EQ(query, 6);
    EXPECT_EQ(table->getTypeInfo(group, 1, &info), kRtasErrBadIndex);
    EXPECT_EQ(table->getTypeInfo(group, -1, &info), kRtasErrBadIndex);
    RtasProcessRef none = nullptr;
    EXPECT_EQ(table->newProcess(group, 1, &none), kRtasErrBadIndex);
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(IsCustomViewClassRegistered("NoUIView"));
}

// The probe looks at the view registry at the moment the group registers its type, then forwards
// to the base so that the type really is added. viewKnown starts true, so the test also fails if
// Initialize never calls the override.
TEST(RtasGroup, TypeIsRegisteredBeforeTheViewClass)
{
    struct Probe : CTemplateNoUIGroup {
        void RegisterEffectType() override
        {
            viewKnown = IsCustomViewClassRegistered("NoUIView");
            CTemplateNoUIGroup::RegisterEffectType();
        }
        bool viewKnown = true;
    } probe;
    EXPECT_EQ(probe.Initialize(), kRtasNoErr);
    EXPECT_FALSE(probe.viewKnown);
    EXPECT_EQ(probe.GetNumTypes(), 1);
    EXPECT_TRUE(IsCustomViewClassRegistered("NoUIView"));
}

TEST_F(RtasPlugin, NewInstancePublishesSixParameterControlsAndAnOffBypass)
{
    int32_t count = 0;
    table->countControls(instance, &count);
    ASSERT_EQ(count, 7);
    for (int32_t index = 1; index <= 6; ++index) {
        SCOPED_TRACE(index);
        RtasControlInfo info{};
        ASSERT_EQ(table->getControlInfo(instance, index, &info), kRtasNoErr);
        EXPECT_STREQ(info.name, kNames[index - 1]);
        // Identifiers run consecutively from the first control, so control 3 has 0x206C6422.
        EXPECT_EQ(info.id, 0x206C6420u + static_cast<OSType>(index - 1));
        EXPECT_EQ(info.continuous, 1);
        EXPECT_EQ(info.numSteps, 1001);
        EXPECT_EQ(info.automatable, 1);
        // The comparison is with the float widened to double, not with the decimal number. The
        // double made from 0.4f is slightly above 0.4, and a default written as 0.4 in double
        // would fail.
        EXPECT_EQ(info.continuousDefault, static_cast<double>(kDefaults[index - 1]));
        EXPECT_EQ(value(index), info.defaultValue);
        const auto* linear = dynamic_cast<CPluginControl_Linear*>(process->GetControl(index));
        ASSERT_NE(linear, nullptr);
        EXPECT_EQ(linear->GetHighestPrefix(), UnitPrefix::Exa);
        EXPECT_EQ(linear->GetUnit(), "");
    }
    RtasControlInfo bypass{};
    ASSERT_EQ(table->getControlInfo(instance, 7, &bypass), kRtasNoErr);
    EXPECT_STREQ(bypass.name, "Master Bypass");
    EXPECT_EQ(bypass.id, fourCharCode('b', 'y', 'p', 'a'));
    EXPECT_EQ(bypass.continuous, 0);
    EXPECT_EQ(bypass.automatable, 1);
    EXPECT_EQ(value(7), 0);
    EXPECT_EQ(process->GetMasterBypassControlIndex(), 7);
    EXPECT_FALSE(process->IsBypassed());
    // Control indices run from 1 to 7, so the values just outside both ends are refused.
    EXPECT_EQ(table->getControlInfo(instance, 0, &bypass), kRtasErrBadIndex);
    EXPECT_EQ(table->getControlInfo(instance, 8, &bypass), kRtasErrBadIndex);
    // The reported defaults are the effect's own values.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(effect->getParameter(i), kDefaults[i]);
}

TEST_F(RtasPlugin, ControlChangesReachTheEffectRoundedToTheSteps)
{
    struct Row {
        int32_t index;
        double continuous;
        // With 1001 values from 0 to 1 the step is 0.001, so 0.1234 lands on step 123 and the
        // effect receives 0.123. The other rows lie on a step already and cover both ends of the
        // range.
        float expected;
    } rows[] = {{1, 0.25, 0.25f}, {3, 0.1234, 0.123f}, {6, 0.0, 0.0f}, {2, 1.0, 1.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(table->setControlValue(instance, row.index, controlOf(row.index, row.continuous)),
                  kRtasNoErr);
        EXPECT_EQ(effect->getParameter(row.index - 1), row.expected);
    }
    // Taken after the rows above have moved four parameters. The refused indices and the bypass
    // switch that follow must leave all of these values alone.
    const std::vector<float> before = parameters();
    for (int32_t index : {0, 8, -1, std::numeric_limits<int32_t>::max()}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(table->setControlValue(instance, index, kMaxControlValue), kRtasErrBadIndex);
    }
    setBypass(true);
    EXPECT_TRUE(process->IsBypassed());
    EXPECT_EQ(parameters(), before);
    // Host values off the steps or out of range are constrained first.
    table->setControlValue(instance, 1, -12345);
    EXPECT_EQ(effect->getParameter(0), 0.0f);
    // Reading the control back gives the constrained value, not the number the host sent.
    EXPECT_EQ(value(1), 0);
}

TEST_F(RtasPlugin, RendersThroughTheEffectOrCopiesWhileBypassed)
{
    const std::vector<float> in = testSignal(2048);
    const std::vector<float> first(in.begin(), in.begin() + 1024),
        second(in.begin() + 1024, in.end());
    // The reference is made in one block of 2048, while the plug-in gets the same samples in two
    // blocks of 1024. Exact equality therefore also needs the effect to carry its state across
    // calls and not to depend on the block size.
    const std::vector<float> expected = referenceOutput(in);

    EXPECT_EQ(render(first), std::vector<float>(expected.begin(), expected.begin() + 1024));
    setBypass(true);
    // The louder signal is not part of the reference input. Had the effect processed it, its
    // internal state would have moved and the second half below could differ.
    EXPECT_EQ(render(testSignal(512, 0.7f)), testSignal(512, 0.7f));
    // The effect did not advance while bypassed.
    setBypass(false);
    EXPECT_EQ(render(second), std::vector<float>(expected.begin() + 1024, expected.end()));
}

TEST_F(RtasPlugin, RenderingAllocatesNothing)
{
    std::vector<float> in = testSignal(512), out(512);
    float* ins[1] = {in.data()};
    float* outs[1] = {out.data()};
    for (bool bypass : {false, true}) {
        SCOPED_TRACE(bypass);
        setBypass(bypass);
        // Created after the bypass switch, so only allocations during render count. The counter
        // sees every thread and the buffers already exist, which makes zero the exact expectation.
        measure::AllocationCounter allocations;
        table->render(instance, ins, outs, 512);
        EXPECT_EQ(allocations.Count(), 0u);
    }
}

TEST_F(RtasPlugin, BlocksTheHostGetsWrongDoNothing)
{
    std::vector<float> in = testSignal(64), out(64, -7.0f);
    float* ins[1] = {in.data()};
    float* outs[1] = {out.data()};
    float* none[1] = {nullptr};
    // An empty or negative block and missing buffers are accepted and ignored, while a missing
    // instance is an error. One output buffer serves all the calls, so the check at the end covers
    // each of them.
    EXPECT_EQ(table->render(instance, ins, outs, 0), kRtasNoErr);
    EXPECT_EQ(table->render(instance, ins, outs, -64), kRtasNoErr);
    EXPECT_EQ(table->render(instance, none, outs, 64), kRtasNoErr);
    EXPECT_EQ(table->render(instance, ins, none, 64), kRtasNoErr);
    EXPECT_EQ(table->render(instance, nullptr, outs, 64), kRtasNoErr);
    EXPECT_EQ(table->render(nullptr, ins, outs, 64), kRtasErrBadParameter);
    EXPECT_EQ(out, std::vector<float>(64, -7.0f));
}

TEST_F(RtasPlugin, HostRateReachesTheEffect)
{
    const std::vector<float> in = testSignal(1024);
    EXPECT_EQ(table->setSampleRate(instance, 48000.0), kRtasNoErr);
    EXPECT_EQ(render(in), referenceOutput(in, 48000.0f));
    // A rate that is not a number is refused with an error.
    EXPECT_EQ(table->setSampleRate(instance, std::nan("")), kRtasErrBadParameter);
}

TEST_F(RtasPlugin, EffectKnobTrafficBecomesControlTouchSetAndRelease)
{
    // Parameter 2 is control 3. The effect reports 0.3004, the control rounds it to its nearest
    // step, and the host must see touch, set with the value for 0.3, and release, in that order.
    effect->beginEdit(2);
    effect->setParameterAutomated(2, 0.3004f);
    effect->endEdit(2);
    const ControlValue set = controlOf(3, 0.3);
    EXPECT_EQ(host.events, (std::vector<HostEvent>{{'t', 3, 0}, {'s', 3, set}, {'r', 3, 0}}));
    EXPECT_EQ(value(3), set);
    // The library's report re-applied the value on the control's steps.
    EXPECT_EQ(effect->getParameter(2), 0.3f);
    // Touches are counted per control, so each beginEdit needs its endEdit to bring the depth back
    // to 0.
    EXPECT_EQ(process->GetTouchDepth(3), 0);

    host.events.clear();
    const AEffect* record = effect->getAeffect();
    AEffect* mutableRecord = effect->getAeffect();
    // Adding one to 6 gives the bypass control, and a value of 1.0 would switch it on, which is
    // why the bypass is checked below. The largest integer is here because adding one before a
    // range check would overflow.
    for (VstInt32 index :
         {-1, 6, 7, std::numeric_limits<VstInt32>::max(), std::numeric_limits<VstInt32>::min()}) {
        SCOPED_TRACE(index);
        for (VstInt32 opcode : {audioMasterAutomate, audioMasterBeginEdit, audioMasterEndEdit})
            EXPECT_EQ(TemplateHostCallback(mutableRecord, opcode, index, 0, nullptr, 1.0f), 0);
    }
    // The process's callback answers 0 even to the version request, unlike silentHost, and it must
    // cope with a null effect record.
    EXPECT_EQ(TemplateHostCallback(mutableRecord, audioMasterVersion, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(TemplateHostCallback(mutableRecord, audioMasterIdle, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(TemplateHostCallback(nullptr, audioMasterAutomate, 0, 0, nullptr, 0.0f), 0);
    EXPECT_TRUE(host.events.empty());
    EXPECT_FALSE(process->IsBypassed());
    // A non-finite value from the effect becomes the control's minimum.
    TemplateHostCallback(mutableRecord, audioMasterAutomate, 0, 0, nullptr, std::nanf(""));
    EXPECT_EQ(value(1), 0);
    // The effect's record leads back to its process through this field. The pointer goes to the
    // interface type before void, because a base class can sit at a different address from the
    // whole object and the stored value is the interface's.
    EXPECT_EQ(record->user, static_cast<void*>(static_cast<ITemplateProcess*>(process)));
}

TEST_F(RtasPlugin, ControlsStateChunkRoundTripsAndTheEffectsIdIsNotOurs)
{
    table->setControlValue(instance, 2, controlOf(2, 0.125));
    setBypass(true);
    int32_t size = 0;
    // The size is asked first, since the buffer for getChunk must be allocated by the caller. Both
    // settings are then changed, so the restore has something to undo.
    ASSERT_EQ(table->getChunkSize(instance, kControlsChunkID, &size), kRtasNoErr);
    std::vector<unsigned char> chunk(static_cast<size_t>(size));
    ASSERT_EQ(table->getChunk(instance, kControlsChunkID, chunk.data(), size), kRtasNoErr);

    table->setControlValue(instance, 2, controlOf(2, 0.9));
    setBypass(false);
    ASSERT_EQ(table->setChunk(instance, kControlsChunkID, chunk.data(), size), kRtasNoErr);
    EXPECT_EQ(effect->getParameter(1), 0.125f);
    EXPECT_TRUE(process->IsBypassed());

    // The effect keeps no chunks, so its identifier names no chunk here.
    const OSType effectId = static_cast<OSType>(effect->getAeffect()->uniqueID);
    EXPECT_EQ(table->getChunkSize(instance, effectId, &size), kRtasErrUnknownChunk);
    // The length comes from the buffer, because size has just been passed to a refused query and
    // need not hold the chunk's length any more.
    EXPECT_EQ(table->getChunk(instance, effectId, chunk.data(), static_cast<int32_t>(chunk.size())),
              kRtasErrUnknownChunk);
    EXPECT_EQ(table->setChunk(instance, effectId, chunk.data(), static_cast<int32_t>(chunk.size())),
              kRtasErrUnknownChunk);
    // A truncated copy of the saved state changes nothing.
    setBypass(false);
    // The saved state has bypass on and the live state has it off. If the short chunk were applied
    // even in part, the bypass could come on.
    EXPECT_EQ(table->setChunk(instance, kControlsChunkID, chunk.data(),
                              static_cast<int32_t>(chunk.size()) - 1),
              kRtasErrMalformedChunk);
    EXPECT_FALSE(process->IsBypassed());
}

TEST_F(RtasPlugin, ResetClearsOneValueAndFlagPerChannel)
{
    // Sentinels in the library's per-channel arrays: the mono process owns
    // entry 0 only.
    auto* values = const_cast<int32_t*>(process->GetChannelValues());
    auto* flags = const_cast<uint8_t*>(process->GetChannelFlags());
    values[0] = values[1] = 0x5A5A5A5A;
    flags[0] = flags[1] = 0xA5;
    EXPECT_EQ(table->resetChannels(instance), kRtasNoErr);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(flags[0], 0);
    // Entry 1 still holds its sentinel, which shows that the reset stops after the process's one
    // channel.
    EXPECT_EQ(values[1], 0x5A5A5A5A);
    EXPECT_EQ(flags[1], 0xA5);
}

// Adds a window to the fixture. Opening takes two steps, the views first and then the port, and it
// is the port that brings up the editor's frame.
class RtasWindow : public RtasPlugin {
protected:
    void openWindow()
    {
        ASSERT_EQ(table->openView(instance), kRtasNoErr);
        ASSERT_EQ(table->setViewPort(instance, &port), kRtasNoErr);
        ASSERT_NE(editor->getFrame(), nullptr);
    }
    EventRecord click(int16_t h, int16_t v)
    {
        // Point takes the vertical coordinate first, while click takes the horizontal one first.
        // click(570, 55) is 570 across and 55 down, which is on the last knob, Drive.
        return EventRecord{kMouseDown, 0, 0, Point{v, h}, 0};
    }

    // Stands for the host's window by its address alone, which a test later compares with the
    // editor window's parent.
    int windowStorage = 0;
    GrafPort port{reinterpret_cast<WindowRef>(&windowStorage)};
};

TEST_F(RtasWindow, ViewRectCreatesTheCustomUIOnceAndTheViewReusesIt)
{
    EXPECT_EQ(process->GetCustomUI(), nullptr);
    // Filled with 9 so that the zeros for top and left must come from the call.
    Rect rect{9, 9, 9, 9};
    ASSERT_EQ(table->getViewRect(instance, &rect), kRtasNoErr);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.bottom, 111);
    EXPECT_EQ(rect.right, 614);
    ITemplateCustomUI* customUI = process->GetCustomUI();
    ASSERT_NE(customUI, nullptr);
    table->getViewRect(instance, &rect);
    ASSERT_EQ(table->openView(instance), kRtasNoErr);
    EXPECT_EQ(process->GetCustomUI(), customUI);

    CCustomView* top = process->GetViewHierarchy();
    ASSERT_NE(top, nullptr);
    EXPECT_NE(dynamic_cast<CNoResourceView*>(top), nullptr);
    EXPECT_EQ(top->GetFrame().right, 614);
    EXPECT_EQ(top->GetFrame().bottom, 111);
    ASSERT_EQ(top->CountSubViews(), 1);
    EXPECT_EQ(top->GetSubView(0), process->GetNoUIView());
    EXPECT_NE(dynamic_cast<CTemplateNoUIView*>(process->GetNoUIView()), nullptr);
    EXPECT_EQ(process->GetNoUIView()->GetControlID(), fourCharCode('N', 'o', 'I', 'D'));
    // Opening the views alone does not open the editor, because no port has been given yet.
    EXPECT_EQ(editor->getFrame(), nullptr);
}

TEST_F(RtasWindow, PortBeforeAnyCustomUIOnlyRecordsIt)
{
    ASSERT_EQ(table->setViewPort(instance, &port), kRtasNoErr);
    EXPECT_EQ(process->GetViewPort(), &port);
    EXPECT_EQ(process->GetCustomUI(), nullptr);
    EXPECT_EQ(editor->getFrame(), nullptr);
    // Detaches the port before the fixture closes the plug-in.
    table->setViewPort(instance, nullptr);
}

TEST_F(RtasWindow, PortOpensTheEditorInItsWindowWithTheBundlesResources)
{
    // Makes another resource file current first. Opening the editor switches to the bundle's
    // resources, and the checks below expect file 3 to be current again and the count of uses to
    // be back at 0.
    UseResFile(3);
    openWindow();
    HeadlessWindow* window = HeadlessWindow::of(editor->getFrame());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getParent(), static_cast<void*>(port.window));
    EXPECT_EQ(window->getWidth(), 614);
    EXPECT_EQ(window->getHeight(), 111);
    EXPECT_GE(window->presentCount(), 1);  // the whole area drawn at once
    EXPECT_TRUE(process->GetNoUIView()->IsActive());
    EXPECT_EQ(CurResFile(), 3);
    EXPECT_EQ(rtas::BundleResourceUses(), 0);
    // Knobs show the controls' values.
    EXPECT_EQ(editor->getKnob(2)->getValue(), 0.4f);

    // A port again reopens on a fresh panel.
    ASSERT_EQ(table->setViewPort(instance, &port), kRtasNoErr);
    // One live frame means the earlier one was destroyed and not merely replaced in the editor.
    EXPECT_EQ(CFrame::liveCount(), 1);

    ASSERT_EQ(table->setViewPort(instance, nullptr), kRtasNoErr);
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_FALSE(process->GetNoUIView()->IsActive());
    // A second close without a new open is harmless.
    ASSERT_EQ(table->setViewPort(instance, nullptr), kRtasNoErr);
    const EventRecord late = click(570, 55);
    EXPECT_EQ(table->clickView(instance, &late), kRtasErrBadParameter);
}

TEST_F(RtasWindow, PortsAfterTheHostDeletedTheViewsTouchNoneOfThem)
{
    // The host closes the window with the port still attached, then gives
    // a port again; or it detaches, closes and detaches once more.
    for (const bool detachFirst : {false, true}) {
        SCOPED_TRACE(detachFirst ? "detach, close, detach" : "close, port");
        openWindow();
        if (detachFirst) {
            ASSERT_EQ(table->setViewPort(instance, nullptr), kRtasNoErr);
        }
        ASSERT_EQ(table->closeView(instance), kRtasNoErr);
        EXPECT_EQ(process->GetViewHierarchy(), nullptr);
        EXPECT_EQ(process->GetNoUIView(), nullptr);
        EXPECT_EQ(editor->getFrame(), nullptr);
        if (detachFirst) {
            EXPECT_EQ(table->setViewPort(instance, nullptr), kRtasNoErr);
        } else {
            // The port is accepted although the views are gone. Nothing opens for it, so the click
            // below is still refused.
            EXPECT_EQ(table->setViewPort(instance, &port), kRtasNoErr);
            EXPECT_EQ(table->setViewPort(instance, nullptr), kRtasNoErr);
        }
        const EventRecord onDrive = click(570, 55);
        EXPECT_EQ(table->clickView(instance, &onDrive), kRtasErrBadParameter);
    }
    // A new window gets new views that take clicks.
    openWindow();
    ASSERT_NE(process->GetNoUIView(), nullptr);
    EXPECT_TRUE(process->GetNoUIView()->IsActive());
    host.events.clear();
    const EventRecord onDrive = click(570, 55);
    EXPECT_EQ(table->clickView(instance, &onDrive), kRtasNoErr);
    // A click without movement is a touch and a release with no set between them, so the value of
    // control 6 stays as it was.
    EXPECT_EQ(host.events, (std::vector<HostEvent>{{'t', 6, 0}, {'r', 6, 0}}));
}

TEST_F(RtasWindow, ClickOnAKnobIsAControlGestureAndDrawsReachTheEditor)
{
    openWindow();
    const int presents = HeadlessWindow::of(editor->getFrame())->presentCount();
    const Rect area{10, 20, 30, 40};
    EXPECT_EQ(table->drawView(instance, &area), kRtasNoErr);
    EXPECT_GT(HeadlessWindow::of(editor->getFrame())->presentCount(), presents);

    host.events.clear();
    const EventRecord onDrive = click(570, 55);
    EXPECT_EQ(table->clickView(instance, &onDrive), kRtasNoErr);
    EXPECT_EQ(host.events, (std::vector<HostEvent>{{'t', 6, 0}, {'r', 6, 0}}));
    host.events.clear();
    // This point is on the panel but left of the first knob. The click succeeds and the host hears
    // nothing of it.
    const EventRecord onSplash = click(100, 50);
    EXPECT_EQ(table->clickView(instance, &onSplash), kRtasNoErr);
    EXPECT_TRUE(host.events.empty());
    EXPECT_EQ(table->idle(instance), kRtasNoErr);
}

TEST_F(RtasWindow, ControlChangeMovesTheOpenKnob)
{
    openWindow();
    table->setControlValue(instance, 5, controlOf(5, 0.25));
    // The knob moves at the window's next idle.
    EXPECT_EQ(table->idle(instance), kRtasNoErr);
    EXPECT_EQ(editor->getKnob(4)->getValue(), 0.25f);
    // The point is 50 down and 300 across, on the first knob, and the process still reports index
    // 0, which names no control. The 9 beforehand shows that the answer was written.
    Point point{50, 300};
    int32_t index = 9;
    EXPECT_EQ(process->GetControlAtPoint(point, &index), kRtasNoErr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(process->GetControlAtPoint(point, nullptr), kRtasErrBadParameter);
    EXPECT_EQ(process->UpdateControlView(5), kRtasNoErr);
    EXPECT_EQ(process->SetControlHighlight(5, 1, 2), kRtasNoErr);
    EXPECT_EQ(process->GetReserved(), 0);
    EXPECT_EQ(process->QueryInstance(1), 0);
}

TEST_F(RtasWindow, ClosingThePlugInWithTheWindowOpenIsClean)
{
    openWindow();
    // Two instances each keep their own editor frame, even on the same port. Deleting the second
    // must leave the first one's frame open, and a repeated delete of the same reference is an
    // error. The first window stays open on purpose for TearDown to close.
    RtasProcessRef second = nullptr;
    ASSERT_EQ(table->newProcess(group, 0, &second), kRtasNoErr);
    ASSERT_EQ(table->openView(second), kRtasNoErr);
    ASSERT_EQ(table->setViewPort(second, &port), kRtasNoErr);
    EXPECT_EQ(CFrame::liveCount(), 2);
    EXPECT_EQ(table->deleteProcess(group, second), kRtasNoErr);
    EXPECT_EQ(table->deleteProcess(group, second), kRtasErrBadParameter);
    EXPECT_EQ(CFrame::liveCount(), 1);
}

TEST(RtasProcessThreads, RenderingWhileTheHostMovesControlsAndBypass)
{
    RtasGroupRef group = nullptr;
    const RtasPlugInTable* table = nullptr;
    RtasProcessRef instance = nullptr;
    // The fatal assertions stand before the thread starts, because leaving the function with a
    // joinable thread would end the program.
    ASSERT_EQ(NewMachOPlugIn(nullptr, &group, &table), kRtasNoErr);
    ASSERT_EQ(table->newProcess(group, 0, &instance), kRtasNoErr);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> in = testSignal(256), out(256);
        float* ins[1] = {in.data()};
        float* outs[1] = {out.data()};
        for (int block = 0; block < 200; ++block) table->render(instance, ins, outs, 256);
        done.store(true);
    });
    // Runs for as long as the audio thread renders, so changes overlap its blocks. No output is
    // compared, since it depends on timing. What is tested is that both threads finish and the
    // plug-in closes normally.
    for (uint32_t n = 0; !done.load(); ++n) {
        // Cycles through controls 1 to 6. The largest value is 999 * 2147483 = 2145335517, just
        // under the signed 32-bit maximum, so the cast never turns it negative.
        table->setControlValue(instance, static_cast<int32_t>(1 + n % 6),
                               static_cast<ControlValue>((n % 1000) * 2147483u));
        table->setControlValue(instance, 7, n % 3 == 0 ? kMaxControlValue : 0);
    }
    // The audio thread must be finished before the group closes, since closing destroys the
    // instance it renders with.
    audio.join();
    EXPECT_EQ(CloseMachOPlugIn(group), kRtasNoErr);
}

}  // namespace
