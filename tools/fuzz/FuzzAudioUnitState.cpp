// The Audio Unit's saved-state restore on hostile dictionaries. The input
// is a list of entries: key (1 byte: version, type, subtype, manufacturer,
// data, name, or another key), kind (1 byte: 32-bit number, string, data)
// and a payload (2-byte big-endian length and bytes; numbers take 4 bytes).
// A refused state changes no parameter; an accepted one leaves finite
// values that save and restore again.
#include <cmath>
#include <cstdint>
#include <vector>

#include "AudioUnit.h"
#include "CoreFoundation.h"
#include "FuzzHost.h"

// A plug-in file may carry its own copy of the platform layers, which the
// host's shared copy stands in for (one copy a process, as frameworks are);
// their globals then exist twice by design.
extern "C" const char* __asan_default_options() { return "detect_odr_violation=0"; }

namespace {

constexpr ComponentDescription kDescription = {fourCharCode('a', 'u', 'f', 'x'),
                                               fourCharCode('N', 'T', 'S', '1'),
                                               fourCharCode('L', 'n', 'F', 'd'), 0, 0};
AudioUnit g_unit = nullptr;
const char* const kKeys[] = {"version", "type", "subtype", "manufacturer", "data", "name", "other"};

CFDictionaryRef decode(const uint8_t* data, size_t size)
{
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    size_t at = 0;
    while (at + 2 <= size) {
        const char* key = kKeys[data[at] % 7];
        const int kind = data[at + 1] % 3;
        at += 2;
        CFTypeRef value = nullptr;
        if (kind == 0) {
            if (at + 4 > size) break;
            const SInt32 v =
                static_cast<SInt32>((uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16)
                                    | (uint32_t{data[at + 2]} << 8) | data[at + 3]);
            at += 4;
            value = CFNumberCreate(nullptr, kCFNumberSInt32Type, &v);
        } else {
            if (at + 2 > size) break;
            size_t n = (size_t{data[at]} << 8) | data[at + 1];
            at += 2;
            if (n > size - at) n = size - at;
            if (kind == 1) {
                std::vector<char> text(data + at, data + at + n);
                text.push_back('\0');
                value = CFStringCreateWithCString(nullptr, text.data(), kCFStringEncodingUTF8);
            } else {
                value = CFDataCreate(nullptr, data + at, static_cast<CFIndex>(n));
            }
            at += n;
        }
        CFStringRef name = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
        if (value != nullptr) {
            CFDictionarySetValue(d, name, value);
            CFRelease(value);
        }
        CFRelease(name);
    }
    return d;
}

float parameter(UInt32 id)
{
    float v = NAN;
    AudioUnitGetParameter(g_unit, id, kAudioUnitScope_Global, 0, &v);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    auto entry = reinterpret_cast<ComponentEntryProc>(dlsym(fuzz::library(), "AUPlugEntry"));
    fuzz::require(entry != nullptr, "no AUPlugEntry");
    fuzz::require(OpenComponentInstance(entry, kDescription, &g_unit) == noErr, "no unit");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (UInt32 i = 0; i < 6; ++i)
        AudioUnitSetParameter(g_unit, i, kAudioUnitScope_Global, 0, 0.25f + 0.1f * i, 0);
    float before[6];
    for (UInt32 i = 0; i < 6; ++i) before[i] = parameter(i);
    CFPropertyListRef state = decode(data, size);
    const OSStatus status = AudioUnitSetProperty(g_unit, kAudioUnitProperty_ClassInfo,
                                                 kAudioUnitScope_Global, 0, &state, sizeof state);
    CFRelease(state);
    if (status != noErr) {
        for (UInt32 i = 0; i < 6; ++i)
            fuzz::require(parameter(i) == before[i], "a refused state changed a parameter");
        return 0;
    }
    for (UInt32 i = 0; i < 6; ++i) fuzz::require(std::isfinite(parameter(i)), "a non-finite value");
    CFPropertyListRef saved = nullptr;
    UInt32 bytes = sizeof saved;
    fuzz::require(AudioUnitGetProperty(g_unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global,
                                       0, &saved, &bytes)
                      == noErr,
                  "no saved state after an accepted restore");
    fuzz::require(AudioUnitSetProperty(g_unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global,
                                       0, &saved, sizeof saved)
                      == noErr,
                  "the unit refuses its own saved state");
    CFRelease(saved);
    return 0;
}
