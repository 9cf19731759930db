// effString2Parameter on host text: the first byte picks the index (-1..6),
// the rest is the text. A valid index stores a finite value in 0..1 or, for
// a refused text, keeps the old one; nothing is written outside the text.
// Plain decimal texts must give the clamped float the whole text reads as
// (nothing read: 0), and only NaN is refused.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzHost.h"

namespace {
AEffect* g_effect = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    auto main = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(
        dlsym(fuzz::library(), "VSTPluginMain"));
    fuzz::require(main != nullptr, "no VSTPluginMain");
    g_effect = main(fuzz::host);
    fuzz::require(g_effect != nullptr, "no effect");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const VstInt32 index = static_cast<VstInt32>(data[0] % 8) - 1;
    // The text in a buffer of its own size plus the terminator, so that any
    // read past it is seen by AddressSanitizer.
    std::vector<char> text(data + 1, data + size);
    text.push_back('\0');
    const bool valid = index >= 0 && index < 6;
    if (valid) g_effect->setParameter(g_effect, index, 0.375f);
    const VstIntPtr answer =
        g_effect->dispatcher(g_effect, effString2Parameter, index, 0, text.data(), 0.0f);
    if (!valid) {
        fuzz::require(answer == 0, "a bad index answers 1");
        return 0;
    }
    const float value = g_effect->getParameter(g_effect, index);
    fuzz::require(std::isfinite(value) && value >= 0.0f && value <= 1.0f,
                  "a stored value outside 0..1");
    if (answer == 0) fuzz::require(value == 0.375f, "a refused text changed the value");
    if (std::strspn(text.data(), " 0123456789.eE+-") == text.size() - 1
        || std::strspn(text.data(), " +-infINFaA") == text.size() - 1) {
        char* end = nullptr;
        float read = std::strtof(text.data(), &end);
        if (end == text.data()) read = 0.0f;
        // Read as a double first, the float may round once more.
        const float viaDouble = static_cast<float>(std::strtod(text.data(), nullptr));
        if (std::isnan(read)) {
            fuzz::require(answer == 0, "a NaN text is not refused");
        } else {
            auto clamp = [](float x) { return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x; };
            fuzz::require(answer == 1, "a number text is refused");
            fuzz::require(value == clamp(read) || value == clamp(viaDouble),
                          "a number text stores another value than it reads as");
        }
    }
    char shown[kVstMaxParamStrLen + 1 + 16];
    std::memset(shown, 0x7f, sizeof shown);
    g_effect->dispatcher(g_effect, effGetParamDisplay, index, 0, shown, 0.0f);
    fuzz::require(std::memchr(shown, 0, kVstMaxParamStrLen + 1) != nullptr,
                  "the display overruns its 9 bytes");
    return 0;
}
