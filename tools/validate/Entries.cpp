// The Audio Unit through AUPlugEntry and the RTAS plug-in through
// NewMachOPlugIn's call table, driven as their hosts drive them.
#include <chrono>
#include <climits>
#include <cstring>
#include <random>
#include <thread>

#include "Hooks.h"
#include "PlugInEntry.h"
#include "Validator.h"

#if NTS_VALIDATE_AU
#include "AudioUnit.h"
#include "CoreFoundation.h"
#endif

namespace validate {

#if NTS_VALIDATE_AU

namespace {

// Component type, subtype and manufacturer come first. The hostile-state group below puts wrong
// values under the same three keys of a saved state and expects a refusal.
constexpr ComponentDescription kDescription = {fourCharCode('a', 'u', 'f', 'x'),
                                               fourCharCode('N', 'T', 'S', '1'),
                                               fourCharCode('L', 'n', 'F', 'd'), 0, 0};

// A host's unit: formats, an input callback reading `input`, renders into
// its own two output channels.
class Unit {
public:
    // Opening can fail without an exception: unit is then null and ok() answers false, so callers
    // test ok() before they go on. The buffer list is allocated here, once, so that render()
    // itself allocates nothing and can run inside the counted section of allocationAudioUnit.
    explicit Unit(Plugin& plugin)
    {
        auto entry = reinterpret_cast<ComponentEntryProc>(plugin.auEntry);
        if (OpenComponentInstance(entry, kDescription, &unit) != noErr) unit = nullptr;
        bytes.resize(audioBufferListSize(2));
    }
    ~Unit()
    {
        if (unit != nullptr) CloseComponent(unit);
    }
    // start() hands the address of this object to the unit as the callback's refCon, so a copied
    // Unit would leave the callback reading the first object's input and position.
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;
    bool ok() const { return unit != nullptr; }

    // Sets the same format on both scopes, then the frame limit and the input callback, and
    // initializes last, because the unit prepares itself from these properties. The first status
    // that is not noErr ends the sequence and is returned. Parameters may be set before this call,
    // as the state tests do.
    OSStatus start(double rate, UInt32 channelCount = 2, UInt32 maxFrames = 4096)
    {
        channels = channelCount;
        for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
            const AudioStreamBasicDescription f = CanonicalStreamFormat(rate, channelCount);
            if (OSStatus r = AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0,
                                                  &f, sizeof f))
                return r;
        }
        if (OSStatus r =
                AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice,
                                     kAudioUnitScope_Global, 0, &maxFrames, sizeof maxFrames))
            return r;
        // The callback receives this object through refCon. It must stay alive and at the same
        // address while the unit can render.
        AURenderCallbackStruct callback{&Unit::pull, this};
        if (OSStatus r = AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback,
                                              kAudioUnitScope_Input, 0, &callback, sizeof callback))
            return r;
        return AudioUnitInitialize(unit);
    }
    // Renders frames of `input` from `at` into left/right (sized by the caller).
    OSStatus render(UInt32 frames, float* left, float* right, UInt32 buffers = 0)
    {
        // bytes has room for two buffers, so neither buffers nor channels may exceed 2. Each
        // buffer carries one channel of 4-byte floats: 64 frames give a byte size of 256. A null
        // left or right passes through as null data.
        auto* list = reinterpret_cast<AudioBufferList*>(bytes.data());
        // Zero means the channel count given to start(). A test passes another number to present a
        // list that does not fit the output format.
        list->mNumberBuffers = buffers != 0 ? buffers : channels;
        list->mBuffers[0] = {1, frames * 4, left};
        if (list->mNumberBuffers > 1) list->mBuffers[1] = {1, frames * 4, right};
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp time{};
        time.mSampleTime = sampleTime;
        // The time moves on even when the render is refused, so a failed call leaves a gap in the
        // sample time but does not repeat a time stamp.
        sampleTime += frames;
        return AudioUnitRender(unit, &flags, &time, 0, frames, list);
    }
    float get(AudioUnitParameterID id)
    {
        // The answer starts as NAN, so a failed read stays NAN. As NAN equals nothing, itself
        // included, a comparison of two failed reads comes out as different and not as a match.
        float v = NAN;
        AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v);
        return v;
    }
    OSStatus set(AudioUnitParameterID id, float value)
    {
        return AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0);
    }
    // Answers a property list the caller must release, or null when the unit refuses. The size
    // goes in as the room for one reference, since the property's value is the reference itself.
    CFPropertyListRef save()
    {
        CFPropertyListRef state = nullptr;
        UInt32 size = sizeof state;
        if (AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                 &state, &size)
            != noErr)
            return nullptr;
        return state;
    }
    // The reference is passed by address, so a null state still reaches the unit as a valid
    // property of pointer size. One test depends on that. Ownership stays with the caller.
    OSStatus restore(CFPropertyListRef state)
    {
        return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                    &state, sizeof state);
    }

    AudioUnit unit = nullptr;
    // Borrowed, not owned: the vector must outlive every render that reads it. Null makes the
    // callback deliver silence.
    const std::vector<float>* input = nullptr;
    // Index of the next input frame. The callback moves it forward, and tests set it to 0 to
    // replay the signal. It is a plain integer, so it belongs to the thread that renders.
    std::size_t at = 0;

private:
    // Static because the unit calls it through a plain function pointer. All channels get the same
    // samples, and frames beyond the end of the input become 0. With 100 samples and at = 96, a
    // request for 8 frames delivers 4 samples and 4 zeros.
    static OSStatus pull(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                         UInt32 frames, AudioBufferList* data)
    {
        auto* self = static_cast<Unit*>(refCon);
        for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
            auto* out = static_cast<float*>(data->mBuffers[c].mData);
            for (UInt32 n = 0; n < frames; ++n) {
                const std::size_t i = self->at + n;
                out[n] =
                    self->input != nullptr && i < self->input->size() ? (*self->input)[i] : 0.0f;
            }
        }
        // Moves on once per call, after the channel loop. Inside the loop the second channel would
        // start where the first one ended.
        self->at += frames;
        return noErr;
    }
    std::vector<unsigned char> bytes;
    UInt32 channels = 2;
    double sampleTime = 0.0;
};

// Renders all of `input` in blocks; answers the left channel.
std::vector<float> renderAll(Unit& u, const std::vector<float>& input, UInt32 block, bool* ok)
{
    // Input and position are both set here, so two units given the same signal start from its
    // first sample and their results can be compared directly.
    u.input = &input;
    u.at = 0;
    std::vector<float> l(input.size()), r(input.size());
    bool good = true;
    for (std::size_t at = 0; at < input.size(); at += block) {
        // The last block is cut to what remains: 1000 samples in blocks of 512 render as 512 and
        // 488, which keeps the output pointers inside l and r.
        const UInt32 n = static_cast<UInt32>(std::min<std::size_t>(block, input.size() - at));
        // After the first failure the && skips the remaining renders and the rest of the output
        // stays zero. Two failed runs could therefore compare equal, which is why callers test ok
        // as well as the samples.
        good = good && u.render(n, l.data() + at, r.data() + at) == noErr;
    }
    good = good && allFinite(l.data(), l.size()) && allFinite(r.data(), r.size());
    if (ok != nullptr) *ok = good;
    // The caller may destroy the input after this call, so the unit must not keep the pointer.
    u.input = nullptr;
    return l;
}

// One block of the saved "data": scope, element, count and (id, bits) pairs;
// a count of -1 is the number of pairs.
std::vector<UInt8> block(UInt32 scope, UInt32 element,
                         std::vector<std::pair<UInt32, UInt32>> values, int64_t count = -1)
{
    // All fields are 32-bit big-endian. One pair makes 12 bytes of header and 8 of data, 20 in
    // all. count is 64 bits wide so that 0xffffffff can be asked for without being taken for the
    // default of -1.
    std::vector<UInt8> out;
    auto put = [&](UInt32 v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<UInt8>(v >> shift));
    };
    put(scope);
    put(element);
    put(count >= 0 ? static_cast<UInt32>(count) : static_cast<UInt32>(values.size()));
    for (auto& v : values) put(v.first), put(v.second);
    return out;
}

// Copies the bits instead of converting the number, so that NaN and infinity arrive in the data
// exactly as given.
UInt32 bitsOf(float f)
{
    UInt32 b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// A copy of a saved state with one key replaced (or removed for null).
CFDictionaryRef edited(CFPropertyListRef good, const char* key, CFTypeRef value)
{
    // The result belongs to the caller. Only the six keys listed below are copied, so any other
    // key of the source is left out. The source itself stays unchanged and can serve for the next
    // case.
    auto source = static_cast<CFDictionaryRef>(good);
    CFMutableDictionaryRef copy = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (const char* k : {"version", "type", "subtype", "manufacturer", "data", "name"}) {
        CFStringRef name = CFStringCreateWithCString(nullptr, k, kCFStringEncodingUTF8);
        // The value read here is borrowed. The copy retains it through the type callbacks, so it
        // stays valid whatever happens to the source.
        if (const void* v = CFDictionaryGetValue(source, name)) CFDictionarySetValue(copy, name, v);
        CFRelease(name);
    }
    CFStringRef name = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    if (value != nullptr)
        CFDictionarySetValue(copy, name, value);
    else
        CFDictionaryRemoveValue(copy, name);
    CFRelease(name);
    return copy;
}

// Both helpers return an object the caller owns. In the hostile-state group, add() releases it
// once the edited dictionary holds its own reference.
CFNumberRef number(SInt32 v) { return CFNumberCreate(nullptr, kCFNumberSInt32Type, &v); }
CFDataRef cfData(const std::vector<UInt8>& bytes)
{
    return CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
}

// The value the saved state holds for a global parameter, NAN when absent.
float savedValue(CFPropertyListRef state, UInt32 id)
{
    // The null test has to come first, as CFGetTypeID needs a real object. The type tests here and
    // below guard the casts, since the state comes from the plug-in.
    if (state == nullptr || CFGetTypeID(state) != CFDictionaryGetTypeID()) return NAN;
    CFStringRef key = CFStringCreateWithCString(nullptr, "data", kCFStringEncodingUTF8);
    const void* d = CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), key);
    CFRelease(key);
    if (d == nullptr || CFGetTypeID(d) != CFDataGetTypeID()) return NAN;
    const UInt8* p = CFDataGetBytePtr(static_cast<CFDataRef>(d));
    std::size_t left = static_cast<std::size_t>(CFDataGetLength(static_cast<CFDataRef>(d)));
    // Builds each 32-bit value from single bytes, most significant first, so neither the machine's
    // byte order nor the alignment of the data matters.
    auto get = [](const UInt8* q) {
        return (UInt32{q[0]} << 24) | (UInt32{q[1]} << 16) | (UInt32{q[2]} << 8) | UInt32{q[3]};
    };
    // Walks blocks of a 12-byte header and 8-byte pairs, and checks left before each read. A count
    // larger than the data just ends the walk. The first pair with this id in the global scope
    // wins, and the block's element is not looked at.
    while (left >= 12) {
        const UInt32 scope = get(p), count = get(p + 8);
        p += 12;
        left -= 12;
        for (UInt32 i = 0; i < count && left >= 8; ++i, p += 8, left -= 8)
            if (scope == kAudioUnitScope_Global && get(p) == id) {
                const UInt32 bits = get(p + 4);
                float f;
                std::memcpy(&f, &bits, sizeof f);
                return f;
            }
    }
    return NAN;
}

}  // namespace

// False means there is no Audio Unit entry to drive. With an entry the answer is true even when
// checks fail, as failures go to the report. Each isolated group opens its own units, so no group
// depends on the state another one left.
bool groupAudioUnit(Plugin& plugin, const Options& options, Report& report)
{
    if (plugin.auEntry == nullptr) return false;
    isolated("au-entry: units opened and closed, in a row and from 4 threads", report,
             [&](Report& r) {
                 const int n = options.quick ? 50 : 200;
                 for (int i = 0; i < n; ++i) {
                     Unit u(plugin);
                     r.check(u.ok() && u.start(44100.0) == noErr, "a unit does not open and start");
                 }
                 std::vector<std::thread> pool;
                 // Four threads open n / 4 units each, so a full run makes 200 units in the row
                 // and 200 more in the pool at 50 per thread. The destructor closes each unit on
                 // the thread that opened it.
                 for (int t = 0; t < 4; ++t)
                     pool.emplace_back([&] {
                         for (int i = 0; i < n / 4; ++i) {
                             Unit u(plugin);
                             r.check(u.ok(), "a unit does not open on a second thread");
                         }
                     });
                 for (std::thread& t : pool) t.join();
             });
    isolated("au-entry: render edge cases", report, [&](Report& r) {
        Unit u(plugin);
        if (!u.ok()) {
            r.fail("AUPlugEntry opens no unit");
            return;
        }
        // Twice the frame limit set below, so the refused render of 4097 frames has room for its
        // output even if the unit goes ahead and writes.
        std::vector<float> l(8192, 0.0f), rr(8192, 0.0f);
        // Has to run before start(), which initializes the unit. The default of two channels gives
        // the list its shape here.
        r.check(u.render(64, l.data(), rr.data()) != noErr,
                "AudioUnitRender before AudioUnitInitialize answers noErr");
        r.check(u.start(48000.0, 2, 4096) == noErr,
                "the unit does not start at 48000 Hz, 2 in 2 out");
        const std::vector<float> in = testSignal(8192, 48000.0);
        u.input = &in;
        // Covers an empty render, odd and very short ones, and the exact maximum. Together they
        // read 4197 of the 8192 input samples, so none of them runs on padding.
        for (UInt32 frames : {0u, 1u, 2u, 3u, 31u, 64u, 4096u}) {
            r.check(u.render(frames, l.data(), rr.data()) == noErr && allFinite(l.data(), frames)
                        && allFinite(rr.data(), frames),
                    format("a render of %u frames fails or is not finite", frames));
        }
        // One frame above the 4096 given to start(). This check asks for the specific error code,
        // where the other refusals accept any error.
        r.check(u.render(4097, l.data(), rr.data()) == kAudioUnitErr_TooManyFramesToProcess,
                "a render above the maximum frames is not refused");
        r.check(u.render(64, l.data(), rr.data(), 1) != noErr,
                "a one-buffer list for a 2-channel output is not refused");
        r.check(u.render(64, nullptr, nullptr) == noErr,
                "a render into the unit's own buffers (null data) fails");
        r.check(AudioUnitReset(u.unit, kAudioUnitScope_Global, 0) == noErr, "AudioUnitReset fails");
        r.check(u.render(512, l.data(), rr.data()) == noErr && allFinite(l.data(), 512),
                "no finite render after a reset");
        // Feeds one block of NaN, then 200 blocks of 512 frames, of which 16 carry signal and 184
        // silence. That is 102400 frames, a little over 2 seconds at 48000 Hz. Only the last block
        // is judged, so the unit may take a while to recover but must not keep NaN in its state.
        std::vector<float> hostile(4096, NAN);
        u.input = &hostile;
        u.at = 0;
        u.render(512, l.data(), rr.data());
        u.input = &in;
        u.at = 0;
        for (int i = 0; i < 200; ++i) u.render(512, l.data(), rr.data());
        r.check(allFinite(l.data(), 512), "output stays non-finite after NaN input");
        Unit mono(plugin);
        r.check(mono.ok() && mono.start(44100.0, 1) == noErr, "the unit does not start 1 in 1 out");
        mono.input = &in;
        // With one channel the list has a single buffer, so the null right pointer is not used.
        r.check(mono.render(256, l.data(), nullptr) == noErr && allFinite(l.data(), 256),
                "a mono render fails");
        // The unit may refuse at either step: when the format is set or when it initializes. Only
        // success of both counts as accepting three channels.
        Unit odd(plugin);
        const AudioStreamBasicDescription three = CanonicalStreamFormat(44100.0, 3);
        const OSStatus s = AudioUnitSetProperty(odd.unit, kAudioUnitProperty_StreamFormat,
                                                kAudioUnitScope_Input, 0, &three, sizeof three);
        const OSStatus init = AudioUnitInitialize(odd.unit);
        r.check(s != noErr || init != noErr, "3 input channels are accepted");
    });
    isolated("au-entry: hostile saved state refused with nothing changed", report, [&](Report& r) {
        // twin gets the same parameter values but no saved state. It is the reference for the
        // parameter values after each refusal and for the audio at the end, so nothing may be
        // restored into it.
        Unit u(plugin), twin(plugin);
        if (!u.ok() || !twin.ok()) {
            r.fail("AUPlugEntry opens no unit");
            return;
        }
        // Each parameter gets its own value, 0.1, 0.23, 0.36 and so on, so a value that lands on
        // the wrong parameter shows up as well as a changed one.
        for (UInt32 i = 0; i < kNumParams; ++i)
            u.set(i, 0.1f + 0.13f * i), twin.set(i, 0.1f + 0.13f * i);
        CFPropertyListRef good = u.save();
        if (good == nullptr) {
            r.fail("no saved state (class info)");
            return;
        }
        const UInt32 g = kAudioUnitScope_Global;
        struct Case {
            const char* name;
            CFTypeRef state;
        };
        // Each case owns one reference to its state, released at the end of the loop that runs it.
        std::vector<Case> cases;
        cases.push_back({"a string instead of a dictionary",
                         CFStringCreateWithCString(nullptr, "state", kCFStringEncodingUTF8)});
        cases.push_back({"an empty dictionary",
                         CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                   &kCFTypeDictionaryValueCallBacks)});
        // Takes over value: the edited dictionary retains it, so the reference made for the call
        // is released here. A null value removes the key instead. good is only read, so each case
        // differs from a valid state in one key.
        auto add = [&](const char* name, const char* key, CFTypeRef value) {
            cases.push_back({name, edited(good, key, value)});
            if (value != nullptr) CFRelease(value);
        };
        add("version 1", "version", number(1));
        add("no version", "version", nullptr);
        add("another subtype", "subtype", number(fourCharCode('X', 'X', 'X', 'X')));
        add("another manufacturer", "manufacturer", number(0));
        add("the type as a string", "type",
            CFStringCreateWithCString(nullptr, "aufx", kCFStringEncodingUTF8));
        add("data as a number", "data", number(5));
        // Shorter than the 12-byte block header, so not even the count can be read whole.
        add("data of 5 bytes", "data", cfData({0, 0, 0, 0, 1}));
        // The data holds one pair in 20 bytes while the header announces a million, which would
        // need 8000012.
        add("a count larger than the data", "data",
            cfData(block(g, 0, {{0, bitsOf(0.5f)}}, 1000000)));
        // Aimed at the size arithmetic: in 32 bits 12 + 8 * 0xffffffff wraps round to 4, which
        // would seem to fit into the 20 bytes present.
        add("a count of 2^32-1", "data", cfData(block(g, 0, {{0, bitsOf(0.5f)}}, 0xffffffffu)));
        // The first pair is valid and the second is not. A unit that applies pairs as it reads
        // them would already have moved parameter 0 from 0.1 to 0.9 when it meets the NaN, so this
        // shows whether everything is checked before anything is changed.
        add("a NaN value", "data", cfData(block(g, 0, {{0, bitsOf(0.9f)}, {1, bitsOf(NAN)}})));
        add("an infinite value", "data",
            cfData(block(g, 0, {{0, bitsOf(0.9f)}, {1, bitsOf(INFINITY)}})));
        add("scope 99", "data", cfData(block(99, 0, {{0, bitsOf(0.9f)}})));
        add("element 7 of the global scope", "data", cfData(block(g, 7, {{0, bitsOf(0.9f)}})));
        // A complete block of 20 bytes followed by 3 stray ones. The valid part must not be
        // applied either.
        add("a trailing partial block", "data", [&] {
            std::vector<UInt8> b = block(g, 0, {{0, bitsOf(0.9f)}});
            b.insert(b.end(), {0, 0, 0});
            return cfData(b);
        }());
        add("the name as a number", "name", number(3));
        for (const Case& c : cases) {
            // Sets the values again before each case, so a change made by one state is reported
            // under its own name and not under the names that follow.
            for (UInt32 i = 0; i < kNumParams; ++i) u.set(i, 0.1f + 0.13f * i);
            const OSStatus status = u.restore(c.state);
            bool same = true;
            for (UInt32 i = 0; i < kNumParams; ++i) same = same && u.get(i) == twin.get(i);
            r.check(status != noErr, std::string("hostile state accepted: ") + c.name);
            r.check(same, std::string("hostile state changed the parameters: ") + c.name);
            CFRelease(c.state);
        }
        // Parameters are set once more after this, so the audio comparison starts from equal
        // values whatever the null state did.
        r.check(u.restore(nullptr) != noErr, "a null state is accepted");
        for (UInt32 i = 0; i < kNumParams; ++i) u.set(i, 0.1f + 0.13f * i);
        u.start(44100.0);
        twin.start(44100.0);
        const std::vector<float> in = testSignal(8192, 44100.0);
        bool okA = false, okB = false;
        const std::vector<float> a = renderAll(u, in, 512, &okA),
                                 b = renderAll(twin, in, 512, &okB);
        // The samples must match exactly, without tolerance. This catches state that get() does
        // not show but the refused restores may have altered.
        r.check(okA && okB && a == b,
                "audio after the refused states differs from a unit that never got them");
        CFRelease(good);
    });
    // The audio thread renders while the host's main thread sets parameters
    // and saves the state, resets, or both; a second thread may poll the
    // parameters. After each round the saved state holds the values set.
    auto race = [&](bool sets, bool reads, bool resets) {
        // The three flags are copied because they belong to the call of race, which has returned
        // by the time the group runs. plugin and options are captured by reference and last for
        // the whole of groupAudioUnit.
        return [&, sets, reads, resets](Report& r) {
            Unit u(plugin);
            if (!u.ok() || u.start(44100.0) != noErr) {
                r.fail("the unit does not start");
                return;
            }
            std::atomic<bool> stop{false};
            std::atomic<long> renders{0};
            // The test signal lives inside this thread, and no other thread renders, so the unit's
            // input pointer is used only while the vector exists. From here until the join, u.at
            // belongs to this thread as well.
            std::thread audio([&] {
                std::vector<float> l(256), rr(256);
                const std::vector<float> in = testSignal(1 << 20, 44100.0);
                u.input = &in;
                while (!stop.load()) {
                    // Rewinds before a block would pass the end, so the renders keep getting
                    // signal instead of the zeros that follow it.
                    if (u.at + 256 > in.size()) u.at = 0;
                    r.check(u.render(256, l.data(), rr.data()) == noErr && allFinite(l.data(), 256),
                            "a render fails or is not finite while the host sets, reads or resets");
                    renders.fetch_add(1);
                }
            });
            std::atomic<bool> stopReading{false};
            // Without reads the loop condition is false at once and the thread ends, so it can be
            // joined the same way in all variants.
            std::thread reader([&] {
                while (reads && !stopReading.load())
                    for (UInt32 i = 0; i < kNumParams; ++i) u.get(i);
            });
            const auto start = std::chrono::steady_clock::now();
            auto elapsed = [&] {
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                    .count();
            };
            int stale = 0, rounds = 0;
            // Goes on until both limits are met: at least 4000 rounds and at least raceSeconds.
            for (int round = 0; round < 4000 || elapsed() < options.raceSeconds; ++round) {
                ++rounds;
                // Neighbouring rounds differ, also at the wrap from 0.999 to 0, so a value left
                // over from the round before cannot pass for the current one. The saved bits are
                // compared exactly, as the same float was set.
                const float value = static_cast<float>(round % 1000) / 1000.0f;
                if (sets)
                    for (UInt32 i = 0; i < kNumParams; ++i) u.set(i, value);
                if (resets && round % 64 == 0) AudioUnitReset(u.unit, kAudioUnitScope_Global, 0);
                if (!sets) continue;
                CFPropertyListRef state = u.save();
                // A state counts as stale once, however many parameters are wrong. A save that
                // fails makes savedValue answer NAN, which differs from value, so it is counted
                // too.
                for (UInt32 i = 0; i < kNumParams; ++i)
                    if (savedValue(state, i) != value) {
                        ++stale;
                        break;
                    }
                if (state != nullptr) CFRelease(state);
            }
            // The reader is stopped and joined first, while the audio thread still renders. Both
            // joins must come before the results are read and before u is closed.
            stopReading.store(true);
            reader.join();
            stop.store(true);
            audio.join();
            r.check(stale == 0, format("%d of %d saved states hold a stale value%s", stale, rounds,
                                       reads ? " that a racing parameter read wrote back" : ""));
            // Zero renders means the audio thread was held up for the whole run, which the stale
            // count alone would not show.
            r.check(renders.load() > 0,
                    format("no render completed in %.1f s beside the host's other calls (the "
                           "render call waits on them)",
                           elapsed()));
        };
    };
    isolated("au-entry: parameters set and saved on one thread, read on another, during render",
             report, race(true, true, false));
    isolated("au-entry: resets during render", report, race(false, false, true));
    isolated("au-entry: resets during render while the host sets parameters", report,
             race(true, false, true));
    return true;
}

// Saves one unit's state into a second, fresh unit and compares first the parameters and then the
// audio. Answers false only when there is no Audio Unit entry. A unit that does not open is
// reported and still answers true.
bool stateAudioUnit(Plugin& plugin, const Options& options, Report& report)
{
    if (plugin.auEntry == nullptr) return false;
    step("state: the Audio Unit's saved state");
    // A fixed seed gives the same knob values on every run, so a round that fails can be repeated.
    std::mt19937 random(99);
    const int rounds = options.quick ? 4 : 10;
    for (int round = 0; round < rounds; ++round) {
        Unit saved(plugin), restored(plugin);
        if (!saved.ok() || !restored.ok()) {
            report.fail("AUPlugEntry opens no unit");
            return true;
        }
        // Random knobs; on two rounds values a host may send and the unit accepts.
        const float accepted[] = {1.5f, -0.25f, 100.0f};
        for (UInt32 i = 0; i < kNumParams; ++i) {
            float v = static_cast<float>(random() % 10001) / 10000.0f;
            // Rounds 0 and 1 replace the first three values. The random number is drawn before
            // this, so the later values in the sequence stay the same.
            if (round < 2 && i < 3) v = accepted[i];
            saved.set(i, v);
        }
        CFPropertyListRef state = saved.save();
        // A failed save becomes status -1, so it is reported as a restore that did not work and
        // the null is not passed on.
        const OSStatus status = state != nullptr ? restored.restore(state) : -1;
        report.check(status == noErr, format("round %d: the restore refuses the unit's own saved "
                                             "state (status %d)%s",
                                             round, static_cast<int>(status),
                                             round < 2 ? " with knob values 1.5, -0.25, 100" : ""));
        bool same = true;
        // Compares the two units with each other and not with the value sent, so it does not
        // matter what the unit makes of a value like 100 as long as the restore brings back the
        // same.
        for (UInt32 i = 0; i < kNumParams; ++i) same = same && saved.get(i) == restored.get(i);
        report.check(same, format("round %d: restored parameters differ", round));
        if (state != nullptr) CFRelease(state);
        saved.start(44100.0);
        restored.start(44100.0);
        const std::vector<float> in = testSignal(8192, 44100.0);
        bool okA = false, okB = false;
        const std::vector<float> a = renderAll(saved, in, 512, &okA),
                                 b = renderAll(restored, in, 512, &okB);
        report.check(
            okA && okB && a == b,
            format("round %d: Audio Unit audio after a restore is not bit-identical", round));
    }
    return true;
}

// Counts allocations, frees and locks inside the render call. The first render after the start
// counts too, so the unit must have all it needs once it is initialized.
bool allocationAudioUnit(Plugin& plugin, const Options&, Report& report)
{
    if (plugin.auEntry == nullptr) return false;
    step("allocation: AudioUnitRender");
    Unit u(plugin);
    if (!u.ok() || u.start(44100.0) != noErr) {
        report.fail("the unit does not start");
        return true;
    }
    const std::vector<float> in = testSignal(1 << 16, 44100.0);
    u.input = &in;
    // Sized for the largest block below. Everything the renders use is allocated before the
    // counting begins, and the input callback only copies samples, so what is counted comes from
    // the render path.
    std::vector<float> l(4096), r(4096);
    hooks::Counts total;
    int calls = 0;
    for (UInt32 frames : {1u, 64u, 512u, 4096u, 0u, 256u, 256u, 256u}) {
        // A parameter changes before each render, so the cost of taking over a new value falls
        // into the counted call. The set itself stays outside the count.
        u.set(static_cast<UInt32>(calls % kNumParams), 0.3f);
        hooks::count(total, [&] { u.render(frames, l.data(), r.data()); });
        ++calls;
    }
    report.check(total.allocations == 0 && total.frees == 0 && total.locks == 0,
                 format("AudioUnitRender: %zu allocations, %zu frees, %zu locks in %d calls",
                        total.allocations, total.frees, total.locks, calls));
    return true;
}

#else

// An entry that cannot be driven is a failure and not a silent skip. The two functions below
// answer false, so the missing host layer is reported once and not three times.
bool groupAudioUnit(Plugin& plugin, const Options&, Report& report)
{
    if (plugin.auEntry == nullptr) return false;
    report.fail("this validator was built without the Audio Unit host layer");
    return true;
}
bool stateAudioUnit(Plugin&, const Options&, Report&) { return false; }
bool allocationAudioUnit(Plugin&, const Options&, Report&) { return false; }

#endif

// ------------------------------------------------------------------- RTAS

namespace {

// The bundle's group and one process of its one effect type.
class Rtas {
public:
    // Makes the group first, since the process is created inside it through the table the open
    // call fills in. Any failure leaves process null, which is what ok() tests. A null group also
    // tells the destructor that there is nothing to close.
    explicit Rtas(Plugin& plugin) : close(reinterpret_cast<RtasClosePlugInProc>(plugin.rtasClose))
    {
        auto open = reinterpret_cast<RtasNewPlugInProc>(plugin.rtasOpen);
        if (open(nullptr, &group, &table) != kRtasNoErr || table == nullptr) {
            group = nullptr;
            return;
        }
        if (table->newProcess(group, 0, &process) != kRtasNoErr) process = nullptr;
    }
    ~Rtas()
    {
        if (group != nullptr) close(group);
    }
    Rtas(const Rtas&) = delete;
    Rtas& operator=(const Rtas&) = delete;
    bool ok() const { return process != nullptr; }
    // One channel in and one out. The table takes pointers to non-const samples, hence the cast on
    // the input.
    ComponentResult render(const float* in, float* out, int32_t frames)
    {
        float* ins[1] = {const_cast<float*>(in)};
        float* outs[1] = {out};
        return table->render(process, ins, outs, frames);
    }
    // finite reports on the samples alone, not on the status of the render calls. The last block
    // is shortened to what is left of the input.
    std::vector<float> renderAll(const std::vector<float>& in, int block, bool* finite)
    {
        std::vector<float> out(in.size());
        for (std::size_t at = 0; at < in.size(); at += static_cast<std::size_t>(block)) {
            const int n = static_cast<int>(std::min<std::size_t>(block, in.size() - at));
            render(in.data() + at, out.data() + at, n);
        }
        if (finite != nullptr) *finite = allFinite(out.data(), out.size());
        return out;
    }
    // Reads controls 1 to 7 in order, so two results can be compared as a whole. INT32_MIN stands
    // in for a control that gives no answer.
    std::vector<ControlValue> controls()
    {
        std::vector<ControlValue> v;
        for (int32_t i = 1; i <= 7; ++i) {
            ControlValue c = INT32_MIN;
            table->getControlValue(process, i, &c);
            v.push_back(c);
        }
        return v;
    }
    // An empty result means failure. The size comes from the plug-in, so it is limited to the
    // range from 1 byte to 1 MiB before anything is allocated with it.
    std::vector<unsigned char> chunk(OSType id)
    {
        int32_t size = 0;
        if (table->getChunkSize(process, id, &size) != kRtasNoErr || size <= 0 || size > (1 << 20))
            return {};
        std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
        if (table->getChunk(process, id, bytes.data(), size) != kRtasNoErr) return {};
        return bytes;
    }

    RtasClosePlugInProc close;
    RtasGroupRef group = nullptr;
    const RtasPlugInTable* table = nullptr;
    RtasProcessRef process = nullptr;
};

constexpr OSType kControlsChunk = static_cast<OSType>(vstFourCC('e', 'l', 'c', 'k'));

// Overwrites four bytes at the given offset, most significant first: 1000000 becomes 00 0f 42 40.
// The vector does not grow, so at + 4 must lie within it.
void putBig(std::vector<unsigned char>& b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// The size field is the first four bytes of the chunk and is written in the machine's own byte
// order, unlike the big-endian count written with putBig.
void putSize(std::vector<unsigned char>& b, int32_t size) { std::memcpy(b.data(), &size, 4); }

}  // namespace

// Both the open and the close entry are needed, as each group of checks makes its own Rtas object
// and closes it again. As with the Audio Unit, true means the checks ran, not that they passed.
bool groupRtas(Plugin& plugin, const Options& options, Report& report)
{
    if (plugin.rtasOpen == nullptr || plugin.rtasClose == nullptr) return false;
    // In a row: RTAS hosts make and delete processes on their main thread.
    isolated("rtas-entry: groups and processes made and deleted", report, [&](Report& r) {
        const int n = options.quick ? 50 : 200;
        for (int i = 0; i < n; ++i) {
            Rtas p(plugin);
            r.check(p.ok(), "NewMachOPlugIn gives no process");
        }
        Rtas p(plugin);
        RtasProcessRef second = nullptr;
        r.check(p.table->newProcess(p.group, 0, &second) == kRtasNoErr
                    && p.table->deleteProcess(p.group, second) == kRtasNoErr,
                "a second process cannot be made and deleted");
        // There is one effect type, number 0, so 1 and -1 are the nearest numbers on either side
        // of the valid range.
        r.check(p.table->newProcess(p.group, 1, &second) != kRtasNoErr,
                "a process of type 1 (there is one type) is made");
        r.check(p.table->newProcess(p.group, -1, &second) != kRtasNoErr,
                "a process of type -1 is made");
    });
    isolated("rtas-entry: render edge cases, bypass and rates", report, [&](Report& r) {
        Rtas p(plugin);
        if (!p.ok()) {
            r.fail("NewMachOPlugIn gives no process");
            return;
        }
        const std::vector<float> in = testSignal(8192 + 16, 44100.0);
        // A negative count must write nothing at all. 8192 is the largest block and still leaves
        // 16 samples of the buffer as a guard behind it.
        for (int32_t frames : {0, 1, 2, 3, 31, 64, 4096, 8192, -1}) {
            // The buffer is filled with a marker value. After a render of 31 frames, samples 0 to
            // 30 must be finite and all from 31 on must still hold the marker. For -1 frames the
            // marker must be intact from the first sample.
            std::vector<float> out(8192 + 16, 12345.0f);
            p.render(in.data(), out.data(), frames);
            bool ok = allFinite(out.data(), static_cast<std::size_t>(std::max(frames, 0)));
            for (std::size_t i = static_cast<std::size_t>(std::max(frames, 0)); i < out.size(); ++i)
                ok = ok && out[i] == 12345.0f;
            r.check(ok,
                    format("an RTAS render of %d frames is not finite or writes outside", frames));
        }
        // Mixes usual rates with zero, a negative one, NaN and a huge one. Whether the rate is
        // accepted is not judged, only that the output stays finite. 44100 comes last so that the
        // checks after the loop run at an ordinary rate.
        for (double rate :
             {8000.0, 48000.0, 96000.0, 192000.0, 384000.0, 0.0, -1.0, double(NAN), 1e9, 44100.0}) {
            p.table->setSampleRate(p.process, rate);
            std::vector<float> out(512);
            p.render(in.data(), out.data(), 512);
            r.check(allFinite(out.data(), 512),
                    format("non-finite RTAS output after rate %g", rate));
        }
        std::vector<float> out(512);
        // Control 7 is the master bypass. The output must equal the input exactly from the first
        // sample, so a fade into the bypass would fail here.
        p.table->setControlValue(p.process, 7, 1);
        p.render(in.data(), out.data(), 512);
        r.check(std::equal(out.begin(), out.end(), in.begin()),
                "the master bypass does not copy input");
        p.table->setControlValue(p.process, 7, 0);
        // Valid indices run from 1 to 7. 0 and 8 lie just outside, and the extreme values catch
        // index arithmetic that overflows.
        for (int32_t bad : {0, 8, -1, INT32_MAX, INT32_MIN}) {
            r.check(p.table->setControlValue(p.process, bad, 5) != kRtasNoErr,
                    format("control index %d accepted", bad));
            ControlValue v = 0;
            r.check(p.table->getControlValue(p.process, bad, &v) != kRtasNoErr,
                    format("control index %d answers a value", bad));
        }
        r.check(p.table->render(nullptr, nullptr, nullptr, 64) != kRtasNoErr,
                "a render of a null process answers no error");
    });
    isolated("rtas-entry: the plug-in window, also after HostCloseView", report, [&](Report& r) {
        Rtas p(plugin);
        if (!p.ok()) {
            r.fail("NewMachOPlugIn gives no process");
            return;
        }
        Rect rect{};
        r.check(p.table->getViewRect(p.process, &rect) == kRtasNoErr && rect.bottom == 111
                    && rect.right == 614,
                "the window rectangle is not 0, 0, 111, 614");
        GrafPort port{nullptr};  // no host window: the editor opens without one or fails
        // Three full open and close cycles, so a window that leaves something behind meets it
        // again on the next open. The port is taken away before each close.
        for (int i = 0; i < 3; ++i) {
            p.table->openView(p.process);
            p.table->setViewPort(p.process, &port);
            p.table->idle(p.process);
            Rect area{0, 0, 111, 614};
            p.table->drawView(p.process, &area);
            // The click is at row 50, column 280, inside the area of 111 rows and 614 columns.
            EventRecord click{kMouseDown, 0, 0, {50, 280}, 0};
            p.table->clickView(p.process, &click);
            p.table->setViewPort(p.process, nullptr);
            p.table->closeView(p.process);
        }
        // Hosts seen passing a port again after the close.
        p.table->setViewPort(p.process, &port);
        p.table->idle(p.process);
        p.table->setViewPort(p.process, nullptr);
        // The calls above are not judged by their answers. Getting this far is the result, and
        // this records it as a check that passed.
        r.check(true, "");
    });
    isolated("rtas-entry: hostile chunks refused with nothing changed", report, [&](Report& r) {
        Rtas p(plugin), twin(plugin);
        if (!p.ok() || !twin.ok()) {
            r.fail("NewMachOPlugIn gives no process");
            return;
        }
        // Controls 1 to 6 get distinct values, 100000 to 600000, on both processes. twin then
        // stays untouched as the reference for the audio.
        for (int32_t i = 1; i <= 6; ++i) {
            p.table->setControlValue(p.process, i, 100000 * i);
            twin.table->setControlValue(twin.process, i, 100000 * i);
        }
        const std::vector<unsigned char> good = p.chunk(kControlsChunk);
        // The variants write the count at bytes 56 to 59 and one cuts the chunk at 60, so a
        // shorter chunk could not be edited this way.
        if (good.size() < 60) {
            r.fail("no control-state chunk 'elck'");
            return;
        }
        const std::vector<ControlValue> before = p.controls();
        struct Case {
            const char* name;
            std::vector<unsigned char> bytes;
            int32_t length;  // as the host passes it
        };
        std::vector<Case> cases;
        // Each variant edits its own copy of the good chunk. length starts as the true size but is
        // kept apart from the bytes, so a case can make the host's length and the chunk's own size
        // field disagree.
        auto variant = [&](const char* name, auto change) {
            std::vector<unsigned char> b = good;
            int32_t length = static_cast<int32_t>(b.size());
            change(b, length);
            cases.push_back({name, b, length});
        };
        variant("a length of 10", [](auto&, int32_t& length) { length = 10; });
        variant("a size field above the length", [](auto& b, int32_t&) { putSize(b, 1 << 30); });
        // A test that only asks whether the size is greater than the length would let -5 through.
        variant("a negative size field", [](auto& b, int32_t&) { putSize(b, -5); });
        variant("a size field below the header", [](auto& b, int32_t&) { putSize(b, 20); });
        variant("a control count of 1000000", [](auto& b, int32_t&) { putBig(b, 56, 1000000); });
        variant("a control count of 2^32-1", [](auto& b, int32_t&) { putBig(b, 56, 0xffffffffu); });
        // Size field, length and bytes all agree on 60 here. Only the count still promises values
        // that no longer follow it.
        variant("the data cut after the count", [](auto& b, int32_t& length) {
            b.resize(60);
            putSize(b, 60);
            length = 60;
        });
        // The controls are not set again between cases. Every case is compared with the same
        // values from before the loop, so a change made by one chunk also shows in the cases after
        // it.
        for (Case& c : cases) {
            const ComponentResult status =
                p.table->setChunk(p.process, kControlsChunk, c.bytes.data(), c.length);
            r.check(status != kRtasNoErr, std::string("hostile chunk accepted: ") + c.name);
            r.check(p.controls() == before,
                    std::string("hostile chunk changed the controls: ") + c.name);
        }
        r.check(p.table->setChunk(p.process, kControlsChunk, nullptr, 100) != kRtasNoErr,
                "a null chunk is accepted");
        r.check(p.table->setChunk(p.process, static_cast<OSType>(vstFourCC('x', 'x', 'x', 'x')),
                                  good.data(), static_cast<int32_t>(good.size()))
                    != kRtasNoErr,
                "an unknown chunk id is accepted");
        // The buffer really has only 40 bytes, less than the 60 the good chunk is known to have.
        // The plug-in must refuse and not write a shortened chunk.
        std::vector<unsigned char> small(40);
        r.check(p.table->getChunk(p.process, kControlsChunk, small.data(), 40) != kRtasNoErr,
                "a chunk is written into 40 bytes");
        const std::vector<float> in = testSignal(8192, 44100.0);
        bool okA = false, okB = false;
        // Both renders finish before okA and okB are read, because && evaluates from left to
        // right. The flags must therefore stay behind the comparison.
        r.check(p.renderAll(in, 512, &okA) == twin.renderAll(in, 512, &okB) && okA && okB,
                "audio after the refused chunks differs from a process that never got them");
    });
    // The host's control thread sets and reads while its audio thread renders.
    isolated("rtas-entry: controls set and read during render", report, [&](Report& r) {
        Rtas p(plugin);
        if (!p.ok()) {
            r.fail("NewMachOPlugIn gives no process");
            return;
        }
        std::atomic<bool> stop{false};
        std::thread audio([&] {
            const std::vector<float> in = testSignal(256, 44100.0);
            std::vector<float> out(256);
            while (!stop.load()) {
                p.render(in.data(), out.data(), 256);
                r.check(allFinite(out.data(), 256), "non-finite RTAS output while controls change");
            }
        });
        std::mt19937 random(5);
        // Runs for half of raceSeconds: a setting of 2 gives 1000 milliseconds.
        const auto end = std::chrono::steady_clock::now()
                         + std::chrono::milliseconds(static_cast<long>(options.raceSeconds * 500));
        long sets = 0;
        while (std::chrono::steady_clock::now() < end) {
            // Draws 0 to 8, so the two invalid neighbours 0 and 8 and the bypass switch at 7 are
            // also hit while audio runs. Values cover all 32 bits, negative ones included, and
            // only the finiteness of the output is judged.
            const int32_t index = static_cast<int32_t>(random() % 9);
            p.table->setControlValue(p.process, index, static_cast<ControlValue>(random()));
            ControlValue v = 0;
            p.table->getControlValue(p.process, index, &v);
            ++sets;
        }
        stop.store(true);
        audio.join();
        r.check(sets > 0, "no control set ran");
    });
    return true;
}

// The RTAS counterpart of stateAudioUnit: moves the control chunk from one process to another,
// then compares controls and audio. The fixed seed makes each run use the same values.
bool stateRtas(Plugin& plugin, const Options& options, Report& report)
{
    if (plugin.rtasOpen == nullptr || plugin.rtasClose == nullptr) return false;
    step("state: the RTAS control-state chunk");
    std::mt19937 random(5);
    const int rounds = options.quick ? 4 : 10;
    for (int round = 0; round < rounds; ++round) {
        Rtas saved(plugin), restored(plugin);
        if (!saved.ok() || !restored.ok()) {
            report.fail("NewMachOPlugIn gives no process");
            return true;
        }
        // The shift drops one of the 32 random bits, so the values run from 0 to 2147483647 and
        // none is negative. The bypass is not set here, yet it is part of the comparison, as
        // controls() reads all seven.
        for (int32_t i = 1; i <= 6; ++i)
            saved.table->setControlValue(saved.process, i,
                                         static_cast<ControlValue>(random() >> 1));
        const std::vector<unsigned char> chunk = saved.chunk(kControlsChunk);
        // An empty chunk means it could not be read. The status then becomes -1 and is reported as
        // a failed restore.
        const ComponentResult status =
            chunk.empty() ? -1
                          : restored.table->setChunk(restored.process, kControlsChunk, chunk.data(),
                                                     static_cast<int32_t>(chunk.size()));
        report.check(status == kRtasNoErr, format("round %d: the chunk 'elck' is not restored "
                                                  "(status %d)",
                                                  round, static_cast<int>(status)));
        report.check(saved.controls() == restored.controls(),
                     format("round %d: restored controls differ", round));
        const std::vector<float> in = testSignal(8192, 44100.0);
        bool okA = false, okB = false;
        report.check(
            saved.renderAll(in, 512, &okA) == restored.renderAll(in, 512, &okB) && okA && okB,
            format("round %d: RTAS audio after a chunk restore is not bit-identical", round));
    }
    return true;
}

// Works like allocationAudioUnit: buffers are ready beforehand, a control changes before each
// render, and only the render call is counted.
bool allocationRtas(Plugin& plugin, const Options&, Report& report)
{
    if (plugin.rtasOpen == nullptr || plugin.rtasClose == nullptr) return false;
    step("allocation: the RTAS render call");
    Rtas p(plugin);
    if (!p.ok()) {
        report.fail("NewMachOPlugIn gives no process");
        return true;
    }
    const std::vector<float> in = testSignal(4096, 44100.0);
    std::vector<float> out(4096);
    hooks::Counts total;
    int calls = 0;
    for (int32_t frames : {1, 64, 512, 4096, 0, 256}) {
        p.table->setControlValue(p.process, 1 + calls % 6, 1000 * calls);
        // Switches the bypass on before the fifth render, so the last two, of 0 and 256 frames,
        // count the bypassed path as well.
        if (calls == 4) p.table->setControlValue(p.process, 7, 1);
        hooks::count(total, [&] { p.render(in.data(), out.data(), frames); });
        ++calls;
    }
    report.check(total.allocations == 0 && total.frees == 0 && total.locks == 0,
                 format("RTAS render: %zu allocations, %zu frees, %zu locks in %d calls",
                        total.allocations, total.frees, total.locks, calls));
    return true;
}

}  // namespace validate
