// Each deliverable is one file that needs only the system's libraries: a
// copy alone in an empty folder loads in a process that has nothing of this
// project, and runs audio through its VST 2.4 entry.
#include "LoadAlone.h"

#include "VstInterface.h"

#ifdef NTS_AU_PLUGIN
#include "AUTestHost.h"

#include <cxxabi.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

// Takes the plug-in paths packed into NTS_DELIVERABLES and proves that they work with nothing else
// around them. The paths, split at '|', feed a parameterised test that opens a lone copy, fetches
// the VST entry with dlsym and drives the effect from open to close. Where NTS_AU_PLUGIN is
// defined, a further test digs the component functions out of the opened library's own symbol
// table and renders through them. The final test holds the plug-in folder's listing against the
// same list of paths.
std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, '|');)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// Shared by the parameterised test and the folder check, so a new deliverable has to appear in
// this list to pass the latter.
const std::vector<std::string> kDeliverables = split(NTS_DELIVERABLES);

// Answers the version query and gives 0 to other opcodes, so the effect learns nothing about rate
// or block size by asking; the test pushes both through the dispatcher.
VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

class Deliverable : public ::testing::TestWithParam<std::string> {};

TEST_P(Deliverable, LoadsAloneAndRendersThroughItsVstEntry)
{
    // The destructor of copy unloads the library, so the effect must be closed before this scope
    // ends.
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
    // The dispatcher call passes no buffer size; the zeroed 256 bytes leave room for the name and
    // its terminator.
    char text[256] = {};
    effect->dispatcher(effect, effGetEffectName, 0, 0, text, 0.0f);
    EXPECT_STREQ(text, "Northern Tube Select");

    // Rate travels in the float argument, block size and the on/off state in the value argument.
    // Both settings are made before effMainsChanged with 1 switches processing on.
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, 256, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    // The fill of -9 lies far outside the input's range of ±0.25: if just one output is written,
    // the comparison of left with right fails.
    std::vector<float> in(256), left(256, -9.0f), right(256, -9.0f);
    for (std::size_t n = 0; n < in.size(); ++n)
        in[n] = 0.25f * static_cast<float>(std::sin(0.05 * static_cast<double>(n)));
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};
    double energy = 0.0;
    // Eight blocks of 256 frames make 2048 frames, with the same input block repeated. Energy adds
    // up over them, so a quiet first block alone does not fail the test.
    for (int block = 0; block < 8; ++block) {
        effect->processReplacing(effect, inputs, outputs, 256);
        energy += tooltest::sameSignalEnergy(left, right);
    }
    EXPECT_GT(energy, 1e-3);
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Files, Deliverable, ::testing::ValuesIn(kDeliverables),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // the name stops at the first dot: NorthernTubeSelectAU.so gives
                             // NorthernTubeSelectAU. Two files with the same stem would collide.
                             std::string name = tooltest::baseName(p.param);
                             return name.substr(0, name.find('.'));
                         });

#ifdef NTS_AU_PLUGIN

// The function a library exports under a C++ name whose demangled form
// starts with `name(`, found through its dynamic symbol table: the platform
// layers are C++ functions, and this process has nothing to link them from.
void* exportedFunction(void* library, const std::string& name)
{
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
    const ElfW(Sym)* symbols = nullptr;
    const char* strings = nullptr;
    const uint32_t* hash = nullptr;
    // The dynamic section has no stored length and ends at DT_NULL. The d_ptr values are used as
    // addresses directly, which relies on the loader having relocated them in memory, as glibc
    // does.
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_SYMTAB) symbols = reinterpret_cast<const ElfW(Sym)*>(d->d_un.d_ptr);
        if (d->d_tag == DT_STRTAB) strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
        if (d->d_tag == DT_GNU_HASH) hash = reinterpret_cast<const uint32_t*>(d->d_un.d_ptr);
    }
    if (!symbols || !strings || !hash) return nullptr;
    // The symbol count: the end of the GNU hash table's last chain.
    const uint32_t buckets = hash[0], first = hash[1], bloomWords = hash[2];
    // Four header words come first, then the Bloom filter in address-sized words. On a 64-bit
    // system each takes two uint32_t, so bloomWords = 4 puts the buckets at hash + 12.
    const uint32_t* bucket = hash + 4 + bloomWords * (sizeof(ElfW(Addr)) / 4);
    const uint32_t* chain = bucket + buckets;
    uint32_t last = 0;
    // A bucket holds the index of its chain's first symbol, or 0 when empty, and chains lie in
    // bucket order; the largest value therefore starts the last chain.
    for (uint32_t b = 0; b < buckets; ++b) last = std::max(last, bucket[b]);
    uint32_t count = first;
    // Chain entries are counted from first, and a set low bit ends a chain. With first = 5 and
    // last = 9, an even chain[4] and an odd chain[5] give last = 10 and count = 11. If all buckets
    // are empty, only the unhashed symbols below first remain.
    if (last >= first) {
        while (!(chain[last - first] & 1)) ++last;
        count = last + 1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Undefined symbols are imports, with no code in this library; the low four bits of
        // st_info hold the symbol type.
        if (symbols[i].st_shndx == SHN_UNDEF || (symbols[i].st_info & 0xf) != STT_FUNC) continue;
        int status = 0;
        char* demangled =
            abi::__cxa_demangle(strings + symbols[i].st_name, nullptr, nullptr, &status);
        // The demangler returns null for names that are not C++, hence the first test. Including
        // the parenthesis keeps "AudioUnitRender" from matching a longer name that starts the same
        // way.
        const bool match = demangled && std::string(demangled).rfind(name + "(", 0) == 0;
        std::free(demangled);
        if (match) return dlsym(library, strings + symbols[i].st_name);
    }
    return nullptr;
}

// A missing function is recorded but does not stop the test, so callers must check the pointer
// before using it.
template <class F>
F* layerFunction(void* library, const char* name)
{
    auto* f = reinterpret_cast<F*>(exportedFunction(library, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
}

// Writes the same sine into each buffer and restarts its phase on each call, ignoring the time
// stamp; equal channels are what sameSignalEnergy needs.
OSStatus tone(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
              AudioBufferList* data)
{
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c)
        for (UInt32 n = 0; n < frames; ++n)
            static_cast<float*>(data->mBuffers[c].mData)[n] =
                0.25f * static_cast<float>(std::sin(0.05 * n));
    return noErr;
}

// A process without the platform layers: the Audio Unit file opens through
// AUPlugEntry with the component manager it carries.
TEST(AudioUnitFileAlone, OpensAndRendersThroughItsComponentEntryWithTheLayersItCarries)
{
    tooltest::LoneCopy copy(NTS_AU_PLUGIN);
    void* library = copy.open();
    ASSERT_NE(library, nullptr);
    auto entry = reinterpret_cast<ComponentEntryProc>(dlsym(library, "AUPlugEntry"));
    ASSERT_NE(entry, nullptr);
    // decltype takes just the type from the header without using the function, so no symbol has to
    // be linked.
    auto open = layerFunction<decltype(OpenComponentInstance)>(library, "OpenComponentInstance");
    auto setProperty =
        layerFunction<decltype(AudioUnitSetProperty)>(library, "AudioUnitSetProperty");
    auto initialize = layerFunction<decltype(AudioUnitInitialize)>(library, "AudioUnitInitialize");
    auto render = layerFunction<decltype(AudioUnitRender)>(library, "AudioUnitRender");
    auto close = layerFunction<decltype(CloseComponent)>(library, "CloseComponent");
    ASSERT_TRUE(open && setProperty && initialize && render && close);

    AudioUnit unit = nullptr;
    ASSERT_EQ(open(entry, autest::kDescription, &unit), noErr);
    // Both sides of the unit get the same two-channel format before it is initialized.
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        const AudioStreamBasicDescription format = CanonicalStreamFormat(44100.0, 2);
        ASSERT_EQ(
            setProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format),
            noErr);
    }
    AURenderCallbackStruct input{&tone, nullptr};
    ASSERT_EQ(setProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                          &input, sizeof input),
              noErr);
    ASSERT_EQ(initialize(unit), noErr);
    autest::Buffers output(2, 512);
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp time{};
    ASSERT_EQ(render(unit, &flags, &time, 0, 512, output.list()), noErr);
    EXPECT_GT(tooltest::sameSignalEnergy(output.channel(0), output.channel(1)), 1e-6);
    // close points into the loaded library, so it has to run before copy goes out of scope and
    // unloads it.
    EXPECT_EQ(close(unit), noErr);
}

#endif

TEST(PluginFolder, HoldsOnlyTheDeliverables)
{
    std::set<std::string> expected;
    for (const std::string& path : kDeliverables) {
        EXPECT_EQ(path.rfind(NTS_PLUGIN_FOLDER "/", 0), 0u) << path;
        expected.insert(tooltest::baseName(path));
    }
    // Comparing whole sets catches a stray file as well as a missing deliverable.
    EXPECT_EQ(tooltest::ScratchFolder::list(NTS_PLUGIN_FOLDER), expected);
}

}  // namespace
