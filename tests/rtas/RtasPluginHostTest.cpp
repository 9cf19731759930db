// The built combined plug-in as its hosts see it: loaded with dlopen,
// created through VSTPluginMain by a VST host and through NewMachOPlugIn by
// an RTAS host; identity, a first block that shows no warm-up ran, and the
// RTAS side's controls and bypass. Built for 32-bit x86 it checks the
// deliverable (under qemu-i386 where the kernel cannot run it).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "NorthernTubeSelect.h"
#include "PlugInEntry.h"
#include "VstInterface.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using PluginMain = AEffect* (*)(audioMasterCallback);

// Answers the version query and returns 0 to everything else, so the effect has to manage without
// further help from its host.
VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// A quiet sine of about ten cycles over 2048 samples, the same on each run, so outputs can be
// compared exactly.
std::vector<float> testSignal(int n)
{
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = 0.2f * std::sin(0.031f * static_cast<float>(i));
    return x;
}

// The model from its constructed state with the default knobs (no warm-up).
std::vector<float> coldModel(const std::vector<float>& in)
{
    // Kept as float and widened on use: 0.4f widened is not the double 0.4, and the comparisons
    // with the plug-in allow no tolerance.
    const float defaults[6] = {0.5f, 0.75f, 0.4f, 1.0f, 0.9f, 1.0f};
    NorthernTubeSelect model;
    model.SetFs(44100.0f);
    for (int i = 0; i < 6; ++i) model.SetParameter(i, static_cast<double>(defaults[i]));
    std::vector<float> out(in.size());
    for (size_t n = 0; n < in.size(); ++n)
        out[n] = static_cast<float>(model.Output(static_cast<double>(in[n])).left);
    return out;
}

class Library : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test.
        // RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded later.
        library = dlopen(NTS_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp failed, so the handle may still be null.
        if (library != nullptr) dlclose(library);
    }
    void* library = nullptr;
};

TEST_F(Library, VstEntryMakesTheEffectWithoutWarmUp)
{
    auto main = reinterpret_cast<PluginMain>(dlsym(library, "VSTPluginMain"));
    ASSERT_NE(main, nullptr);
    AEffect* record = main(host);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->magic, kEffectMagic);
    EXPECT_EQ(record->uniqueID, 0x36363631);
    EXPECT_EQ(record->numParams, 6);
    EXPECT_EQ(record->numInputs, 2);
    EXPECT_EQ(record->numOutputs, 2);
    char name[kVstMaxEffectNameLen + 1] = {};
    record->dispatcher(record, effGetEffectName, 0, 0, name, 0.0f);
    EXPECT_STREQ(name, "Northern Tube Select");

    std::vector<float> in = testSignal(2048), left(in.size()), right(in.size());
    // The second input channel is null on purpose: the effect must work from the first one and
    // fill both outputs alike.
    float* ins[2] = {in.data(), nullptr};
    float* outs[2] = {left.data(), right.data()};
    record->processReplacing(record, ins, outs, static_cast<VstInt32>(in.size()));
    // This is the first block after creation, so samples run through the model beforehand would
    // change its state and break the equality.
    EXPECT_EQ(left, coldModel(in));
    EXPECT_EQ(right, left);
    // The effect is closed while its code is still loaded, and the record must not be used
    // afterwards.
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
}

TEST_F(Library, RtasEntryMakesTheMonoTypeWithControlsBypassAndNoWarmUp)
{
    auto open = reinterpret_cast<RtasNewPlugInProc>(dlsym(library, "NewMachOPlugIn"));
    auto close = reinterpret_cast<RtasClosePlugInProc>(dlsym(library, "CloseMachOPlugIn"));
    ASSERT_NE(open, nullptr);
    ASSERT_NE(close, nullptr);
    RtasGroupRef group = nullptr;
    const RtasPlugInTable* table = nullptr;
    ASSERT_EQ(open(nullptr, &group, &table), kRtasNoErr);
    // Checked before the table is used, as a different size would mean the two sides disagree
    // about its layout.
    ASSERT_EQ(table->size, static_cast<int32_t>(sizeof(RtasPlugInTable)));

    char text[32] = {};
    // The limit leaves out the terminator, so 31 is the most a 32-byte buffer can take. The limit
    // of 4 below brings out the short maker name.
    table->getName(group, kRtasProductName, 0, 31, text);
    EXPECT_STREQ(text, "Lanternfold NTS");
    table->getName(group, kRtasMakerName, 0, 4, text);
    EXPECT_STREQ(text, "LnFd");
    int32_t types = 0;
    table->countTypes(group, &types);
    ASSERT_EQ(types, 1);
    RtasTypeInfo info{};
    table->getTypeInfo(group, 0, &info);
    EXPECT_EQ(info.productCode, fourCharCode('n', 't', 's', '1'));
    EXPECT_EQ(info.inputChannels, 1);
    EXPECT_EQ(info.outputChannels, 1);

    RtasProcessRef process = nullptr;
    ASSERT_EQ(table->newProcess(group, 0, &process), kRtasNoErr);
    int32_t controls = 0;
    table->countControls(process, &controls);
    // Six parameters and the bypass. Control indices start at 1, so the bypass is the last one, 7.
    EXPECT_EQ(controls, 7);
    RtasControlInfo bypass{};
    table->getControlInfo(process, 7, &bypass);
    EXPECT_STREQ(bypass.name, "Master Bypass");

    std::vector<float> in = testSignal(2048), out(in.size());
    float* ins[1] = {in.data()};
    float* outs[1] = {out.data()};
    ASSERT_EQ(table->render(process, ins, outs, static_cast<int32_t>(in.size())), kRtasNoErr);
    EXPECT_EQ(out, coldModel(in));

    table->setControlValue(process, 7, 1);
    table->render(process, ins, outs, static_cast<int32_t>(in.size()));
    // Bypass has to take hold from the first sample of the block and pass the input through
    // unchanged, with no fade.
    EXPECT_EQ(out, in);
    // The group has to be closed before TearDown unloads the library that holds its code.
    EXPECT_EQ(close(group), kRtasNoErr);
}

}  // namespace
