// The RTAS control-state chunk restore on hostile bytes: the input is the
// chunk as the host passes it (its length is the input's). A refused chunk
// changes no control; an accepted one leaves readable controls and finite
// audio.
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "FuzzHost.h"
#include "PlugInEntry.h"

namespace {
RtasGroupRef g_group = nullptr;
const RtasPlugInTable* g_table = nullptr;
RtasProcessRef g_process = nullptr;
constexpr OSType kControlsChunk = static_cast<OSType>(vstFourCC('e', 'l', 'c', 'k'));

std::vector<ControlValue> controls()
{
    std::vector<ControlValue> v;
    for (int32_t i = 1; i <= 7; ++i) {
        ControlValue c = INT32_MIN;
        fuzz::require(g_table->getControlValue(g_process, i, &c) == kRtasNoErr,
                      "an unreadable control");
        v.push_back(c);
    }
    return v;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    auto open = reinterpret_cast<RtasNewPlugInProc>(dlsym(fuzz::library(), "NewMachOPlugIn"));
    fuzz::require(open != nullptr, "no NewMachOPlugIn");
    fuzz::require(open(nullptr, &g_group, &g_table) == kRtasNoErr, "no group");
    fuzz::require(g_table->newProcess(g_group, 0, &g_process) == kRtasNoErr, "no process");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    for (int32_t i = 1; i <= 6; ++i) g_table->setControlValue(g_process, i, 1000 * i);
    g_table->setControlValue(g_process, 7, 0);
    const std::vector<ControlValue> before = controls();
    // The host's copy, exactly as long as it says.
    std::vector<uint8_t> chunk(data, data + size);
    const ComponentResult status = g_table->setChunk(g_process, kControlsChunk, chunk.data(),
                                                     static_cast<int32_t>(chunk.size()));
    if (status != kRtasNoErr) {
        fuzz::require(controls() == before, "a refused chunk changed a control");
        return 0;
    }
    controls();
    float in[64], out[64];
    for (int n = 0; n < 64; ++n) in[n] = 0.1f * static_cast<float>(n % 7);
    float* ins[1] = {in};
    float* outs[1] = {out};
    g_table->render(g_process, ins, outs, 64);
    for (float x : out) fuzz::require(std::isfinite(x), "non-finite audio after a chunk");
    return 0;
}
