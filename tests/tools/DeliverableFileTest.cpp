// Each deliverable is one file that needs only the system's libraries: a
// copy alone in an empty folder loads in a process that has nothing of this
// project, and runs audio through its VST 2.4 entry.
#include "LoadAlone.h"

#include "VstInterface.h"

#include <cmath>
#include <sstream>
#include <vector>

namespace {

std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, '|');)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

const std::vector<std::string> kDeliverables = split(NTS_DELIVERABLES);

VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

class Deliverable : public ::testing::TestWithParam<std::string> {};

TEST_P(Deliverable, LoadsAloneAndRendersThroughItsVstEntry)
{
    tooltest::LoneCopy copy(GetParam());
    void* library = copy.open();
    ASSERT_NE(library, nullptr);
    const std::string name = tooltest::baseName(GetParam());
    // The other entries each file has.
    if (name == "NorthernTubeSelectAU.so") {
        EXPECT_NE(dlsym(library, "AUPlugEntry"), nullptr);
    }
    if (name == "NorthernTubeSelectRTAS.so") {
        EXPECT_NE(dlsym(library, "NewMachOPlugIn"), nullptr);
    }

    using Main = AEffect* (*)(audioMasterCallback);
    auto entry = reinterpret_cast<Main>(dlsym(library, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    AEffect* effect = entry(host);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->uniqueID, 0x36363631);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    char text[256] = {};
    effect->dispatcher(effect, effGetEffectName, 0, 0, text, 0.0f);
    EXPECT_STREQ(text, "Northern Tube Select");

    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, 256, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    std::vector<float> in(256), left(256, -9.0f), right(256, -9.0f);
    for (std::size_t n = 0; n < in.size(); ++n)
        in[n] = 0.25f * static_cast<float>(std::sin(0.05 * static_cast<double>(n)));
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};
    double energy = 0.0;
    for (int block = 0; block < 8; ++block) {
        effect->processReplacing(effect, inputs, outputs, 256);
        for (std::size_t n = 0; n < 256; ++n) {
            ASSERT_TRUE(std::isfinite(left[n]));
            EXPECT_EQ(left[n], right[n]);
            energy += static_cast<double>(left[n]) * left[n];
        }
    }
    EXPECT_GT(energy, 1e-3);
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Files, Deliverable, ::testing::ValuesIn(kDeliverables),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                             std::string name = tooltest::baseName(p.param);
                             return name.substr(0, name.find('.'));
                         });

TEST(PluginFolder, HoldsOnlyTheDeliverables)
{
    std::set<std::string> expected;
    for (const std::string& path : kDeliverables) {
        EXPECT_EQ(path.rfind(NTS_PLUGIN_FOLDER "/", 0), 0u) << path;
        expected.insert(tooltest::baseName(path));
    }
    EXPECT_EQ(tooltest::ScratchFolder::list(NTS_PLUGIN_FOLDER), expected);
}

}  // namespace
