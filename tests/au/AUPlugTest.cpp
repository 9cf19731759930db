// The Audio Unit with the product's effect, driven as a host drives it:
// parameters and their information, the factory preset, the private and
// Cocoa-view properties, saved state (and malformed state from a host),
// rendering in both channel configurations, and the gesture events a knob
// drag and an automated change produce.
#include "AUTestHost.h"

#include "AUPlug.h"
#include "EffectEditor.h"
#include "HeadlessWindow.h"
#include "Measure.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

using autest::Event;
using autest::Host;

namespace {

const float kProgram[6] = {0.5f, 0.75f, 0.4f, 1.0f, 0.9f, 1.0f};
const char* const kNames[6] = {"Gain", "Bass", "Mids", "Treble", "Presence", "Drive"};

std::string text(CFStringRef s)
{
    char buffer[256];
    return CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : "<none>";
}

// The host callback for the effect that the render test drives directly. Every opcode but the
// version query gets 0, so the effect learns nothing else from its host and the test must set the
// sample rate itself.
VstIntPtr referenceHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// Gives each test a freshly opened unit and checks that closing it leaves no more Core Foundation
// objects alive than there were before. A test must therefore release every reference a property
// get hands it, or TearDown fails.
class AudioUnitHost : public ::testing::Test {
protected:
    void SetUp() override { host = std::make_unique<Host>(&AUPlugEntry); }
    void TearDown() override
    {
        // The unit has to go first: objects it still holds while open would otherwise be counted
        // as leaks.
        host.reset();
        EXPECT_EQ(CFDebugLiveObjectCount(), cfLiveAtStart) << "Core Foundation objects leaked";
    }
    // Asks the unit again on each call and returns its own effect, not a copy, so changing a
    // parameter through this pointer changes the effect behind the unit's back. The pointer must
    // not be used once host is reset.
    AudioEffect* effect()
    {
        AudioEffect* e = nullptr;
        EXPECT_EQ(host->get(AUPlug::kEffectProperty, e), noErr);
        return e;
    }
    // The class-info dictionary; the caller releases it.
    CFMutableDictionaryRef save()
    {
        CFPropertyListRef state = nullptr;
        EXPECT_EQ(host->get(kAudioUnitProperty_ClassInfo, state), noErr);
        // The malformed-state and restore tests edit the result in place, so the cast relies on
        // the unit handing out a dictionary that was created mutable.
        return const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(state));
    }
    // Returns the raw status instead of checking it, because many callers expect a refusal.
    OSStatus restore(CFPropertyListRef state)
    {
        return host->set(kAudioUnitProperty_ClassInfo, state);
    }

    // Initialized when the fixture is constructed, before SetUp opens the unit, so whatever
    // opening allocates is part of the leak check.
    long cfLiveAtStart = CFDebugLiveObjectCount();
    std::unique_ptr<Host> host;
};

TEST_F(AudioUnitHost, OpensWithTheEffectsParametersAndVersion)
{
    EXPECT_EQ(GetComponentVersion(host->unit), 1);
    AudioEffect* e = effect();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(effect(), e) << "property 5000 answers one effect for the unit's life";
    // Calls from the effect to its host carry only the AEffect record, so the user field is what
    // gets VST_Callback from that record to the unit.
    EXPECT_EQ(e->getAeffect()->user, GetComponentInstanceStorage(host->unit))
        << "the record leads to the unit";
    // Two slots more than needed, so a list of seven or eight would show in the returned size. Six
    // identifiers of 4 bytes make 24.
    AudioUnitParameterID ids[8] = {};
    UInt32 size = sizeof ids;
    ASSERT_EQ(AudioUnitGetProperty(host->unit, kAudioUnitProperty_ParameterList,
                                   kAudioUnitScope_Global, 0, ids, &size),
              noErr);
    ASSERT_EQ(size, 6 * sizeof(AudioUnitParameterID));
    for (AudioUnitParameterID i = 0; i < 6; ++i) {
        EXPECT_EQ(ids[i], i);
        EXPECT_EQ(host->parameter(i), kProgram[i]) << kNames[i];
    }
}

TEST_F(AudioUnitHost, ParameterInformationIsGenericZeroToOneWithTheEffectsNames)
{
    for (AudioUnitParameterID id = 0; id < 6; ++id) {
        SCOPED_TRACE(kNames[id]);
        AudioUnitParameterInfo info{};
        // This property takes the parameter identifier in the element argument, which is why id
        // stands where other gets name an element.
        ASSERT_EQ(host->get(kAudioUnitProperty_ParameterInfo, info, kAudioUnitScope_Global, id),
                  noErr);
        EXPECT_STREQ(info.name, kNames[id]);
        EXPECT_EQ(text(info.cfNameString), kNames[id]);
        EXPECT_EQ(info.flags, 0xE8000011u);
        EXPECT_EQ(info.unit, kAudioUnitParameterUnit_Generic);
        EXPECT_EQ(info.minValue, 0.0f);
        EXPECT_EQ(info.maxValue, 1.0f);
        EXPECT_EQ(info.defaultValue, 0.5f);
        EXPECT_EQ(info.unitName, nullptr);
        CFRelease(info.cfNameString);  // CFNameRelease: the host's reference
    }
    // The first identifier past the end, the largest 32-bit one, and two valid identifiers in
    // scopes that hold no parameters. All get the same error, although the last two are wrong in
    // scope only.
    struct Row {
        AudioUnitScope scope;
        AudioUnitParameterID id;
    } const refused[] = {{kAudioUnitScope_Global, 6},
                         {kAudioUnitScope_Global, 0xFFFFFFFFu},
                         {kAudioUnitScope_Input, 0},
                         {kAudioUnitScope_Output, 3}};
    for (const Row& row : refused) {
        SCOPED_TRACE(row.id);
        AudioUnitParameterInfo info{};
        EXPECT_EQ(host->get(kAudioUnitProperty_ParameterInfo, info, row.scope, row.id),
                  kAudioUnitErr_InvalidParameter);
    }
}

TEST_F(AudioUnitHost, ParameterSetsReachTheEffectAndReadsFollowIt)
{
    AudioEffect* e = effect();
    EXPECT_EQ(AudioUnitSetParameter(host->unit, 2, kAudioUnitScope_Global, 0, 0.25f, 0), noErr);
    EXPECT_EQ(e->getParameter(2), 0.25f);
    EXPECT_EQ(host->parameter(2), 0.25f);
    e->setParameter(3, 0.125f);  // a change the unit did not make
    EXPECT_EQ(host->parameter(3), 0.125f);

    // Input is a real scope without parameters, so the parameter is what is invalid there; 9 is no
    // scope at all and gets the scope error. The two non-finite rows are aimed at parameter 1.
    struct Row {
        const char* what;
        AudioUnitParameterID id;
        AudioUnitScope scope;
        float value;
        OSStatus result;
    } const refused[] = {
        {"identifier 6", 6, kAudioUnitScope_Global, 0.3f, kAudioUnitErr_InvalidParameter},
        {"input scope", 0, kAudioUnitScope_Input, 0.3f, kAudioUnitErr_InvalidParameter},
        {"scope 9", 0, 9, 0.3f, kAudioUnitErr_InvalidScope},
        {"NaN", 1, kAudioUnitScope_Global, std::numeric_limits<float>::quiet_NaN(),
         kAudioUnitErr_InvalidParameterValue},
        {"infinity", 1, kAudioUnitScope_Global, std::numeric_limits<float>::infinity(),
         kAudioUnitErr_InvalidParameterValue},
    };
    for (const Row& row : refused) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(AudioUnitSetParameter(host->unit, row.id, row.scope, 0, row.value, 0),
                  row.result);
        // A refused set must not reach one side only: the unit's reading and the effect's own
        // value still agree for all six, and parameter 1 keeps its opening 0.75.
        for (AudioUnitParameterID i = 0; i < 6; ++i)
            EXPECT_EQ(host->parameter(i), e->getParameter(static_cast<VstInt32>(i)));
        EXPECT_EQ(e->getParameter(1), 0.75f);
    }
    float v = 0.0f;
    EXPECT_EQ(AudioUnitGetParameter(host->unit, 6, kAudioUnitScope_Global, 0, &v),
              kAudioUnitErr_InvalidParameter);
    // Reads of unknown identifiers do not grow the parameter list.
    UInt32 size = 0;
    ASSERT_EQ(AudioUnitGetPropertyInfo(host->unit, kAudioUnitProperty_ParameterList,
                                       kAudioUnitScope_Global, 0, &size, nullptr),
              noErr);
    EXPECT_EQ(size, 6 * sizeof(AudioUnitParameterID));
}

TEST_F(AudioUnitHost, OneFactoryPresetNamedAsTheProgram)
{
    CFArrayRef presets = nullptr;
    ASSERT_EQ(host->get(kAudioUnitProperty_FactoryPresets, presets), noErr);
    ASSERT_EQ(CFArrayGetCount(presets), 1);
    // The pointer leads into the array's contents, so number and name are read before the array is
    // released.
    const auto* preset = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(presets, 0));
    EXPECT_EQ(preset->presetNumber, 0);
    EXPECT_EQ(text(preset->presetName), "Northern Tube Select");
    CFRelease(presets);

    // Only preset 0 can be chosen. The number -1, which a restored state with its own name
    // reports, is refused here as well.
    for (SInt32 number : {1, 7, -1}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(host->set(kAudioUnitProperty_PresentPreset, AUPreset{number, nullptr}),
                  kAudioUnitErr_InvalidPropertyValue);
    }

    // The effect changed behind the unit's back: choosing the preset
    // re-applies the program and refreshes the unit's stored values, which
    // the saved state shows.
    effect()->setParameter(1, 0.3f);
    EXPECT_EQ(
        host->set(kAudioUnitProperty_PresentPreset, AUPreset{0, CFSTR("whatever the host says")}),
        noErr);
    AUPreset current{};
    ASSERT_EQ(host->get(kAudioUnitProperty_PresentPreset, current), noErr);
    EXPECT_EQ(current.presetNumber, 0);
    // The name the host passed along with number 0 is ignored; the unit answers with the program's
    // own name.
    EXPECT_EQ(text(current.presetName), "Northern Tube Select");
    CFRelease(current.presetName);
    CFMutableDictionaryRef state = save();
    effect()->setParameter(1, 0.9f);
    EXPECT_EQ(restore(state), noErr);
    // The value is 0.3, not the opening 0.75: the effect's program kept the direct change,
    // choosing the preset re-applied it, and the state saved after that carried it past the later
    // 0.9.
    EXPECT_EQ(effect()->getParameter(1), 0.3f);
    CFRelease(state);
}

TEST_F(AudioUnitHost, PrivateAndCocoaViewProperties)
{
    // Sizes are for 64-bit pointers: the view information is a URL and one class name, 2 * 8 = 16
    // bytes, and the private properties are 8 bytes each. The calls below use element 3 to show
    // that scope and element do not matter for these three.
    struct Row {
        AudioUnitPropertyID id;
        UInt32 size;
        Boolean writable;
    } const rows[] = {{kAudioUnitProperty_CocoaUI, 16, false}, {5000, 8, false}, {5001, 8, true}};
    for (const Row& row : rows)
        for (AudioUnitScope scope :
             {kAudioUnitScope_Global, kAudioUnitScope_Input, kAudioUnitScope_Output}) {
            SCOPED_TRACE(row.id);
            UInt32 size = 0;
            // Starts as the opposite of the expected answer, so the check fails if the call leaves
            // the variable untouched.
            Boolean writable = !row.writable;
            ASSERT_EQ(AudioUnitGetPropertyInfo(host->unit, row.id, scope, 3, &size, &writable),
                      noErr);
            EXPECT_EQ(size, row.size);
            EXPECT_EQ(writable, row.writable);
        }

    // Property 5001 accepts a write but cannot be read, and 5000 is the reverse. Neither attempt
    // may disturb the effect, whose Gain still reads 0.5 afterwards.
    const std::uint64_t anything = 0x1234;
    EXPECT_EQ(host->set(5001, anything), noErr);
    std::uint64_t got = 0;
    EXPECT_EQ(host->get(5001, got), kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(host->set(5000, anything), kAudioUnitErr_PropertyNotWritable);
    EXPECT_EQ(effect()->getParameter(0), 0.5f);

    // Four bytes cannot hold the 8-byte pointer, so the get is refused instead of writing half of
    // it.
    std::uint32_t tooSmall = 0;
    EXPECT_EQ(host->get(5000, tooSmall), kAudioUnitErr_InvalidPropertyValue);

    AudioUnitCocoaViewInfo view{};
    ASSERT_EQ(host->get(kAudioUnitProperty_CocoaUI, view), noErr);
    EXPECT_EQ(text(view.mCocoaAUViewClass[0]), "LFD_NTS_AUCocoaUI");
    UInt8 path[4096];
    ASSERT_TRUE(
        CFURLGetFileSystemRepresentation(view.mCocoaAUViewBundleLocation, true, path, sizeof path));
    EXPECT_NE(std::string(reinterpret_cast<char*>(path)).find("AUPlugTest"), std::string::npos)
        << "the bundle is the file that holds the unit's code: " << path;
    // The get handed over a reference to the URL and one to the class name. Both are released
    // here, or the leak count in TearDown is off by two.
    CFRelease(view.mCocoaAUViewBundleLocation);
    CFRelease(view.mCocoaAUViewClass[0]);
}

TEST_F(AudioUnitHost, SavedStateRoundTripsTheSixValues)
{
    // Six different values, so a pair stored or restored under the wrong identifier is noticed.
    const float values[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    for (AudioUnitParameterID i = 0; i < 6; ++i)
        ASSERT_EQ(AudioUnitSetParameter(host->unit, i, kAudioUnitScope_Global, 0, values[i], 0),
                  noErr);
    CFMutableDictionaryRef state = save();
    ASSERT_NE(state, nullptr);
    // Zero is the expected version, so the variable must start at something else for a failed read
    // to show.
    SInt32 version = -1;
    EXPECT_TRUE(
        CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(state, CFSTR("version"))),
                         kCFNumberSInt32Type, &version));
    EXPECT_EQ(version, 0);
    SInt32 subtype = 0;
    EXPECT_TRUE(
        CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(state, CFSTR("subtype"))),
                         kCFNumberSInt32Type, &subtype));
    // The number is stored as a signed 32-bit integer while component codes are unsigned, hence
    // the cast before comparing.
    EXPECT_EQ(static_cast<OSType>(subtype), autest::kDescription.componentSubType);

    // 0.9 is none of the saved values, so each of them can only come back through the restore.
    for (AudioUnitParameterID i = 0; i < 6; ++i)
        AudioUnitSetParameter(host->unit, i, kAudioUnitScope_Global, 0, 0.9f, 0);
    EXPECT_EQ(restore(state), noErr);
    for (VstInt32 i = 0; i < 6; ++i) {
        EXPECT_EQ(effect()->getParameter(i), values[i]);
        EXPECT_EQ(host->parameter(static_cast<AudioUnitParameterID>(i)), values[i]);
    }
    CFRelease(state);
}

// What a state's "data" entry holds: blocks of scope, element, count, then
// identifier and value pairs, big-endian.
CFDataRef valuesData(std::vector<UInt32> words, std::size_t cut = 0)
{
    // The words {0, 0, 1, 0, bits(0.7f)} are one block in global scope, element 0, with a single
    // pair: a 12-byte header and an 8-byte pair, 20 bytes in all.
    std::vector<UInt8> bytes;
    // The shifts 24, 16, 8, 0 put out the highest byte first whatever the machine's own order:
    // 0x40000000 becomes 40 00 00 00.
    for (UInt32 w : words)
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<UInt8>(w >> s));
    // Drops bytes from the end to make truncated data; a cut of 14 leaves 6 of those 20 bytes. The
    // cut must not exceed the size, because the subtraction is unsigned.
    bytes.resize(bytes.size() - cut);
    // The caller owns the result and has to release it.
    return CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
}

// The bit pattern of a float, for example 0x3F800000 for 1.0. It lets a test write NaN or infinity
// into saved data and tell -0.0 from 0.0, which compare equal as floats.
UInt32 bits(float v)
{
    UInt32 b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The value a saved state holds for a global parameter, from its "data"
// entry; NaN when it holds none.
float savedValue(CFDictionaryRef state, AudioUnitParameterID id)
{
    // Borrowed from the dictionary, so it is not released here and is valid only while state is.
    auto data = static_cast<CFDataRef>(CFDictionaryGetValue(state, CFSTR("data")));
    const UInt8* p = CFDataGetBytePtr(data);
    const CFIndex length = CFDataGetLength(data);
    // Reads four bytes, highest first, from any offset. It checks no bounds itself; both loops
    // make sure enough bytes remain before calling it.
    auto word = [p](CFIndex at) {
        return (UInt32(p[at]) << 24) | (UInt32(p[at + 1]) << 16) | (UInt32(p[at + 2]) << 8)
               | UInt32(p[at + 3]);
    };
    // Walks block by block, and stops when fewer than the 12 header bytes remain. In a block
    // holding pairs 0 to 5 in order, the pair for identifier 4 starts at 12 + 4 * 8 = 44 and its
    // value at 48.
    for (CFIndex at = 0; at + 12 <= length;) {
        const UInt32 scope = word(at), count = word(at + 8);
        at += 12;
        // The data's length limits the walk as well as the count, so a count that is too large
        // cannot lead past the end. The offset advances in the loop header, so the continue below
        // still steps over a pair that does not match.
        for (UInt32 i = 0; i < count && at + 8 <= length; ++i, at += 8) {
            if (scope != kAudioUnitScope_Global || word(at) != id) continue;
            const UInt32 b = word(at + 4);
            float v;
            std::memcpy(&v, &b, sizeof v);
            return v;
        }
    }
    return std::numeric_limits<float>::quiet_NaN();
}

TEST_F(AudioUnitHost, EveryValueASetAcceptsComesBackFromASavedState)
{
    // The effect extrapolates finite values outside 0 to 1; the unit takes
    // them, so its saved state must give them back exactly.
    const float values[] = {1.5f,
                            -0.25f,
                            1.0000001f,
                            100.0f,
                            -0.0f,
                            0.0f,
                            1.0f,
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max()};
    for (const float v : values) {
        SCOPED_TRACE(v);
        // Only parameter 2 takes the value under test. The others get 0.0, 0.1, 0.3 and so on,
        // which shows whether an extreme value spoils its neighbors.
        for (AudioUnitParameterID i = 0; i < 6; ++i)
            ASSERT_EQ(AudioUnitSetParameter(host->unit, i, kAudioUnitScope_Global, 0,
                                            i == 2 ? v : 0.1f * static_cast<float>(i), 0),
                      noErr);
        CFMutableDictionaryRef state = save();
        for (AudioUnitParameterID i = 0; i < 6; ++i)
            AudioUnitSetParameter(host->unit, i, kAudioUnitScope_Global, 0, 0.9f, 0);
        EXPECT_EQ(restore(state), noErr);
        for (VstInt32 i = 0; i < 6; ++i) {
            const float want = i == 2 ? v : 0.1f * static_cast<float>(i);
            // Compared as bits because -0.0f == 0.0f is true, and a lost sign would go unseen in a
            // comparison of floats.
            EXPECT_EQ(bits(effect()->getParameter(i)), bits(want)) << "parameter " << i;
            EXPECT_EQ(bits(host->parameter(static_cast<AudioUnitParameterID>(i))), bits(want));
        }
        CFRelease(state);
    }
}

TEST_F(AudioUnitHost, SavedStateHoldsTheValuesTheEffectRunsWith)
{
    // A change the unit did not make is in the state all the same.
    effect()->setParameter(4, 0.3f);
    CFMutableDictionaryRef state = save();
    EXPECT_EQ(savedValue(state, 4), 0.3f);
    CFRelease(state);
}

// Automation sets Gain on one thread while the view reads it on another;
// after each change the saved state holds the Gain the effect runs with.
TEST(AudioUnitThreads, SavedStateHoldsTheGainTheEffectRunsWithWhileTheViewReads)
{
    Host host(&AUPlugEntry);
    AudioEffect* e = nullptr;
    ASSERT_EQ(host.get(AUPlug::kEffectProperty, e), noErr);
    constexpr int kRounds = 3000;
    // The three counters keep the threads in step: the main thread publishes a round, automation
    // sets Gain and reports in setDone, the view reports in readDone, and only then does the main
    // thread save. All start at -1 so that nobody moves before round 0 is published.
    std::atomic<int> round{-1};
    std::atomic<int> setDone{-1};
    std::atomic<int> readDone{-1};
    std::thread automation([&] {
        for (int r = 0; r < kRounds; ++r) {
            while (round.load() != r) std::this_thread::yield();
            // Runs from 1/3000 in the first round to 1.0 in the last. No two rounds share a value,
            // so one left over from an earlier round cannot pass for the current one.
            AudioUnitSetParameter(host.unit, 0, kAudioUnitScope_Global, 0,
                                  static_cast<float>(r + 1) / kRounds, 0);
            setDone.store(r);
        }
    });
    std::thread view([&] {
        for (int r = 0; r < kRounds; ++r) {
            while (round.load() != r) std::this_thread::yield();
            float v = 0.0f;
            // Reads at least once and keeps reading until the set is reported done, so that reads
            // can overlap it.
            do {
                AudioUnitGetParameter(host.unit, 0, kAudioUnitScope_Global, 0, &v);
            } while (setDone.load() != r);
            // One more read that certainly starts after the set has finished; the state is saved
            // only after this one.
            AudioUnitGetParameter(host.unit, 0, kAudioUnitScope_Global, 0, &v);
            readDone.store(r);
        }
    });
    int mismatches = 0;
    for (int r = 0; r < kRounds; ++r) {
        round.store(r);
        while (readDone.load() != r) std::this_thread::yield();
        CFPropertyListRef state = nullptr;
        ASSERT_EQ(host.get(kAudioUnitProperty_ClassInfo, state), noErr);
        // Both threads are waiting for the next round here, so this value and the state just saved
        // belong to the same moment.
        const float running = e->getParameter(0);
        // Counts a round as wrong if the state differs from the effect, or if the effect does not
        // run with the value automation set this round, as when an overlapping read brought the
        // old one back.
        if (savedValue(static_cast<CFDictionaryRef>(state), 0) != running
            || running != static_cast<float>(r + 1) / kRounds)
            ++mismatches;
        CFRelease(state);
    }
    automation.join();
    view.join();
    EXPECT_EQ(mismatches, 0) << "of " << kRounds << " saved states";
}

TEST_F(AudioUnitHost, MalformedStateFromAHostIsRefusedAndChangesNothing)
{
    // The altered data entries mostly carry 0.7, so with everything at 0.2 a state applied even in
    // part is noticed.
    for (AudioUnitParameterID i = 0; i < 6; ++i)
        AudioUnitSetParameter(host->unit, i, kAudioUnitScope_Global, 0, 0.2f, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* what;
        const char* key;  // entry to replace (or remove, with a null value)
        CFTypeRef value;  // owned by the row
        OSStatus result;
    };
    const SInt32 one = 1;
    // Cut down to an integer this would read as 0, the accepted version, so its row requires the
    // unit to notice the fraction.
    const double half = 0.5;
    // Several rows put a good 0.7 before the fault, so all of the data has to be checked before
    // any of it is applied. Cutting 2 bytes from a 28-byte block leaves 6 of the second pair's 8.
    // The count 0x40000000 times 8 bytes per pair is 2^33, which wraps to 0 in 32-bit arithmetic
    // and would then seem to fit.
    const Row rows[] = {
        {"no version", "version", nullptr, kAudioUnitErr_InvalidPropertyValue},
        {"version is text", "version",
         CFStringCreateWithCString(nullptr, "0", kCFStringEncodingUTF8),
         kAudioUnitErr_InvalidPropertyValue},
        {"version 1", "version", CFNumberCreate(nullptr, kCFNumberSInt32Type, &one),
         kAudioUnitErr_InvalidPropertyValue},
        {"version 0.5", "version", CFNumberCreate(nullptr, kCFNumberFloat64Type, &half),
         kAudioUnitErr_InvalidPropertyValue},
        {"another unit's subtype", "subtype", CFNumberCreate(nullptr, kCFNumberSInt32Type, &one),
         kAudioUnitErr_InvalidPropertyValue},
        {"no manufacturer", "manufacturer", nullptr, kAudioUnitErr_InvalidPropertyValue},
        {"data is a number", "data", CFNumberCreate(nullptr, kCFNumberSInt32Type, &one),
         kAudioUnitErr_InvalidPropertyValue},
        {"data cut inside a header", "data", valuesData({0, 0, 1, 0, bits(0.7f)}, 14),
         kAudioUnitErr_InvalidPropertyValue},
        {"data cut inside a value", "data", valuesData({0, 0, 2, 0, bits(0.7f), 1, bits(0.7f)}, 2),
         kAudioUnitErr_InvalidPropertyValue},
        {"count beyond the data", "data", valuesData({0, 0, 0x40000000u, 0, bits(0.7f)}),
         kAudioUnitErr_InvalidPropertyValue},
        {"NaN value", "data", valuesData({0, 0, 2, 0, bits(0.7f), 1, bits(nan)}),
         kAudioUnitErr_InvalidPropertyValue},
        {"infinite value after a good one", "data",
         valuesData({0, 0, 2, 0, bits(0.7f), 2, bits(-std::numeric_limits<float>::infinity())}),
         kAudioUnitErr_InvalidPropertyValue},
        {"scope 7", "data", valuesData({7, 0, 1, 0, bits(0.7f)}),
         kAudioUnitErr_InvalidPropertyValue},
        {"element 3", "data", valuesData({0, 3, 1, 0, bits(0.7f)}),
         kAudioUnitErr_InvalidPropertyValue},
        {"name is a number", "name", CFNumberCreate(nullptr, kCFNumberSInt32Type, &one),
         kAudioUnitErr_InvalidPropertyValue},
        {"no data", "data", nullptr, noErr},
        {"empty data", "data", valuesData({}), noErr},
        {"unknown identifier only", "data", valuesData({0, 0, 1, 99, bits(0.7f)}), noErr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A complete, valid state on every pass, so the one entry changed below is the only reason
        // for the result.
        CFMutableDictionaryRef state = save();
        // The keys are run-time pointers, and CFSTR accepts only string literals, so the function
        // behind that macro is called directly.
        if (row.value != nullptr)
            CFDictionarySetValue(state, __CFStringMakeConstantString(row.key), row.value);
        else
            CFDictionaryRemoveValue(state, __CFStringMakeConstantString(row.key));
        EXPECT_EQ(restore(state), row.result);
        // Holds for the three accepted rows too: they contain no value for a known identifier, so
        // there is nothing to apply.
        for (VstInt32 i = 0; i < 6; ++i) {
            EXPECT_EQ(effect()->getParameter(i), 0.2f);
            EXPECT_EQ(host->parameter(static_cast<AudioUnitParameterID>(i)), 0.2f);
        }
        CFRelease(state);
        CFRelease(row.value);
    }

    CFStringRef notADictionary = CFStringCreateWithCString(nullptr, "state", kCFStringEncodingUTF8);
    EXPECT_EQ(restore(notADictionary), kAudioUnitErr_InvalidPropertyValue);
    CFRelease(notADictionary);
    // A null reference inside a valid argument, a null argument, and an argument of 4 bytes where
    // a reference takes 8 are three different mistakes, and each gets its own error code.
    EXPECT_EQ(restore(nullptr), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(AudioUnitSetProperty(host->unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global,
                                   0, nullptr, 8),
              paramErr);
    CFPropertyListRef state = save();
    EXPECT_EQ(AudioUnitSetProperty(host->unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global,
                                   0, &state, 4),
              kAudioUnitErr_InvalidPropertyValue);
    CFRelease(state);
}

TEST_F(AudioUnitHost, RestoredValuesOfKnownIdentifiersApplyAndUnknownOnesAreSkipped)
{
    CFMutableDictionaryRef state = save();
    // One block of three pairs: 1 to 0.6, 42 to 0.7 and 5 to 0.0. The unknown identifier sits in
    // the middle, so the last pair is applied only if skipping goes on to the next pair and does
    // not end the block.
    CFDataRef values = valuesData({0, 0, 3, 1, bits(0.6f), 42, bits(0.7f), 5, bits(0.0f)});
    CFDictionarySetValue(state, CFSTR("data"), values);
    CFDictionarySetValue(state, CFSTR("name"), CFSTR("My Crunch"));
    EXPECT_EQ(restore(state), noErr);
    EXPECT_EQ(effect()->getParameter(1), 0.6f);
    EXPECT_EQ(effect()->getParameter(5), 0.0f);
    // Gain is missing from the data, and a missing parameter keeps its current value.
    EXPECT_EQ(effect()->getParameter(0), 0.5f);
    AUPreset current{};
    ASSERT_EQ(host->get(kAudioUnitProperty_PresentPreset, current), noErr);
    // The state's name becomes the present preset, and -1 marks it as the user's own and not
    // factory preset 0.
    EXPECT_EQ(current.presetNumber, -1);
    EXPECT_EQ(text(current.presetName), "My Crunch");
    CFRelease(current.presetName);
    CFRelease(values);
    CFRelease(state);
}

// A sine of two frequencies per channel, so both inputs matter.
std::vector<std::vector<float>> testInput(int channels, int frames)
{
    std::vector<std::vector<float>> in(static_cast<std::size_t>(channels),
                                       std::vector<float>(static_cast<std::size_t>(frames)));
    // Channel 0 advances 0.01 radians a frame from phase 0, channel 1 advances 0.02 from phase 1.
    // A sample depends on nothing but its channel and frame, so a shorter signal equals the start
    // of a longer one.
    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < frames; ++n)
            in[static_cast<std::size_t>(c)][static_cast<std::size_t>(n)] =
                0.3f * static_cast<float>(std::sin(0.01 * (c + 1) * n + c));
    return in;
}

TEST_F(AudioUnitHost, RendersBothChannelConfigurationsAsTheEffectDoesAtTheOutputRate)
{
    struct Row {
        UInt32 channels;
        double rate;
    } const rows[] = {{1, 44100.0}, {2, 44100.0}, {2, 96000.0}, {1, 48000.0}};
    // With slices of 512 this gives five full slices and a last one of 3000 - 2560 = 440 frames,
    // so a partial slice is covered too.
    constexpr int kFrames = 3000;
    constexpr UInt32 kSlice = 512;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.channels << " channels at " << row.rate);
        // Replaces the unit from SetUp, and the previous row's, because sound left in a used
        // effect would differ from the fresh reference.
        host = std::make_unique<Host>(&AUPlugEntry);
        ASSERT_EQ(host->start(row.rate, row.channels, row.channels, kSlice), noErr);
        host->input = testInput(static_cast<int>(row.channels), kFrames);

        // The same effect driven directly at the same rate.
        AudioEffect* reference = createEffectInstance(referenceHost);
        reference->setSampleRate(static_cast<float>(row.rate));
        // Prefilled with -7, so frames the reference left unwritten would stand out in the
        // comparison.
        std::vector<std::vector<float>> expected(2, std::vector<float>(kFrames, -7.0f));
        // For one channel the second pointers are null, which is how the effect is driven in mono
        // here.
        float* in[2] = {host->input[0].data(), row.channels == 2 ? host->input[1].data() : nullptr};
        float* out[2] = {expected[0].data(), row.channels == 2 ? expected[1].data() : nullptr};
        // The reference takes all 3000 frames in one call while the unit takes slices, so the
        // exact comparison below also requires output that does not depend on the block size.
        reference->processReplacing(in, out, kFrames);
        reference->getAeffect()->dispatcher(reference->getAeffect(), effClose, 0, 0, nullptr, 0.0f);

        autest::Buffers output(row.channels, kSlice);
        for (int done = 0; done < kFrames;) {
            const UInt32 frames = std::min<UInt32>(kSlice, static_cast<UInt32>(kFrames - done));
            // A render can change the buffer list, as when it fills in a null data pointer, so the
            // list is restored before every slice.
            output.reset();
            ASSERT_EQ(host->render(output.list(), frames), noErr);
            for (UInt32 c = 0; c < row.channels; ++c)
                for (UInt32 n = 0; n < frames; ++n)
                    ASSERT_EQ(output.channel(c)[n], expected[c][static_cast<std::size_t>(done) + n])
                        << "channel " << c << " frame " << done + n;
            done += static_cast<int>(frames);
        }
        EXPECT_EQ(host->input[0][0], testInput(1, 1)[0][0])
            << "input buffers are the unit's own, not written";
    }
}

TEST_F(AudioUnitHost, RenderingAllocatesNothing)
{
    ASSERT_EQ(host->start(48000.0, 2, 2, 256), noErr);
    // Input for 40 blocks, while 1 + 32 are rendered, so the input does not run out during the
    // count.
    host->input = testInput(2, 256 * 40);
    autest::Buffers output(2, 256);
    output.reset();
    ASSERT_EQ(host->render(output.list(), 256), noErr);  // first call outside the count
    // Created after the buffers, the input and the first render, so only the 32 blocks below, with
    // their buffer resets, are counted.
    measure::AllocationCounter counter;
    for (int b = 0; b < 32; ++b) {
        output.reset();
        ASSERT_EQ(host->render(output.list(), 256), noErr);
    }
    EXPECT_EQ(counter.Count(), 0u);
}

TEST_F(AudioUnitHost, RenderRefusesWhatDoesNotFitTheUnit)
{
    // Room for 600 frames, so the refusal of 513 further down comes from the unit's limit of 512
    // and not from a short buffer.
    autest::Buffers output(2, 600);
    EXPECT_EQ(host->render(output.list(), 64), kAudioUnitErr_Uninitialized);
    // Each side's format is accepted on its own; the pairing of input and output channels is
    // judged only at initialization. A refused initialization leaves the unit able to start later
    // with 2 and 2.
    EXPECT_EQ(host->setFormat(44100.0, 1, 2), noErr);
    EXPECT_EQ(AudioUnitInitialize(host->unit), kAudioUnitErr_FormatNotSupported)
        << "1 in, 2 out is not offered";
    EXPECT_EQ(host->setFormat(44100.0, 2, 1), noErr);
    EXPECT_EQ(AudioUnitInitialize(host->unit), kAudioUnitErr_FormatNotSupported);
    ASSERT_EQ(host->start(44100.0, 2, 2, 512), noErr);
    // The same kind of format is settable before initialization, but once the unit runs it is
    // locked.
    EXPECT_EQ(host->set(kAudioUnitProperty_StreamFormat, CanonicalStreamFormat(48000.0, 2),
                        kAudioUnitScope_Output),
              kAudioUnitErr_Initialized);
    host->input = testInput(2, 2000);
    output.reset();
    EXPECT_EQ(host->render(output.list(), 513), kAudioUnitErr_TooManyFramesToProcess);
    autest::Buffers mono(1, 600);
    EXPECT_EQ(host->render(mono.list(), 64), paramErr) << "one buffer for a two-channel output";
    // 40 bytes are announced, while 64 frames of float need 256.
    output.list()->mBuffers[1].mDataByteSize = 10 * sizeof(float);
    EXPECT_EQ(host->render(output.list(), 64), paramErr) << "a buffer too small for the frames";
    output.reset();
    output.list()->mBuffers[0].mData = nullptr;  // the unit's own buffer
    EXPECT_EQ(host->render(output.list(), 64), noErr);
    EXPECT_NE(output.list()->mBuffers[0].mData, nullptr);
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp time{};
    output.reset();
    // Element 1 is asked for, and the unit has a single output element, number 0.
    EXPECT_EQ(AudioUnitRender(host->unit, &flags, &time, 1, 64, output.list()),
              kAudioUnitErr_InvalidElement);
}

TEST_F(AudioUnitHost, StreamFormatsTheUnitCannotRunAreRefused)
{
    struct Row {
        const char* what;
        AudioStreamBasicDescription format;
    };
    // Starts from a format the unit accepts and applies one change, so each refusal can be put
    // down to that change.
    auto with = [](auto change) {
        AudioStreamBasicDescription f = CanonicalStreamFormat(44100.0, 2);
        change(f);
        return f;
    };
    // NaN is false in every ordered comparison, so a test such as rate <= 0 would let it through.
    // 1e300 is finite and positive, so nothing but an upper limit stops it.
    const Row rows[] = {
        {"NaN rate", with([](auto& f) { f.mSampleRate = std::nan(""); })},
        {"zero rate", with([](auto& f) { f.mSampleRate = 0.0; })},
        {"negative rate", with([](auto& f) { f.mSampleRate = -48000.0; })},
        {"rate beyond 1 MHz", with([](auto& f) { f.mSampleRate = 1e300; })},
        {"16-bit integers", with([](auto& f) {
             f.mFormatFlags = 0;
             f.mBitsPerChannel = 16;
         })},
        {"interleaved", with([](auto& f) { f.mFormatFlags &= ~kAudioFormatFlagIsNonInterleaved; })},
        {"no channels", with([](auto& f) { f.mChannelsPerFrame = 0; })},
        {"not PCM", with([](auto& f) { f.mFormatID = fourCharCode('a', 'a', 'c', ' '); })},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(host->set(kAudioUnitProperty_StreamFormat, row.format, kAudioUnitScope_Output),
                  kAudioUnitErr_FormatNotSupported);
        AudioStreamBasicDescription now{};
        ASSERT_EQ(host->get(kAudioUnitProperty_StreamFormat, now, kAudioUnitScope_Output), noErr);
        // A refused format must leave the earlier one in force, here the 44100 Hz and two channels
        // the unit opens with.
        EXPECT_EQ(now.mSampleRate, 44100.0);
        EXPECT_EQ(now.mChannelsPerFrame, 2u);
    }
    EXPECT_EQ(host->set(kAudioUnitProperty_SampleRate, std::nan(""), kAudioUnitScope_Output),
              kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(host->set(kAudioUnitProperty_SampleRate, 96000.0, kAudioUnitScope_Global),
              kAudioUnitErr_InvalidScope);
    EXPECT_EQ(host->set(kAudioUnitProperty_SampleRate, 96000.0, kAudioUnitScope_Output, 1),
              kAudioUnitErr_InvalidElement);
    EXPECT_EQ(host->set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{0}),
              kAudioUnitErr_InvalidPropertyValue);
    // 2^30 frames of 4-byte samples are 2^32 bytes per channel, one more than a 32-bit byte count
    // can express.
    EXPECT_EQ(host->set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{1u << 30}),
              kAudioUnitErr_InvalidPropertyValue);
}

// The gestures a host sees from the editor's knobs and from automation.
class AudioUnitGestures : public AudioUnitHost {
protected:
    void SetUp() override
    {
        AudioUnitHost::SetUp();
        // The editor belongs to the unit's effect, so the base SetUp has to open the unit first.
        editor = static_cast<EffectEditor*>(effect()->getEditor());
        ASSERT_TRUE(editor->open(&parent));
        window = HeadlessWindow::of(editor->getFrame());
        ASSERT_NE(window, nullptr);
        // Lets the editor finish its pending work, then drops the events recorded so far, so a
        // test sees only those it causes.
        editor->idle();
        host->events.clear();
    }
    void TearDown() override
    {
        // The editor must close while the effect still exists; the base TearDown then destroys the
        // unit and counts what is left.
        editor->close();
        AudioUnitHost::TearDown();
    }
    int count(AudioUnitEventType type) const
    {
        int n = 0;
        for (const Event& e : host->events) n += e.type == type;
        return n;
    }

    EffectEditor* editor = nullptr;
    HeadlessWindow* window = nullptr;
    // Only its address is used, passed to open as the parent window.
    int parent = 0;
};

TEST_F(AudioUnitGestures, AKnobDragIsOneGestureWithASetPerMovement)
{
    window->press(282, 58);
    // Moves up 6 pixels at a time, to y = 52, 46, 40, 34 and 28. The release is at 28 again, so it
    // adds no sixth change and the host sees 1 + 5 + 1 events.
    for (int step = 1; step <= 5; ++step) window->move(282, 58 - 6 * step);
    window->release(282, 28);
    ASSERT_GE(host->events.size(), 3u);
    EXPECT_EQ(host->events.front(), (Event{kAudioUnitEvent_BeginParameterChangeGesture, 0, 0.0f}));
    EXPECT_EQ(host->events.back(), (Event{kAudioUnitEvent_EndParameterChangeGesture, 0, 0.0f}));
    EXPECT_EQ(count(kAudioUnitEvent_BeginParameterChangeGesture), 1);
    EXPECT_EQ(count(kAudioUnitEvent_EndParameterChangeGesture), 1);
    EXPECT_EQ(count(kAudioUnitEvent_ParameterValueChange), 5);
    // Everything between the first and last event. Writing i + 1 < size avoids subtracting from an
    // unsigned size.
    for (std::size_t i = 1; i + 1 < host->events.size(); ++i) EXPECT_EQ(host->events[i].id, 0u);
    // The event just before the end of the gesture is the last value change; the effect and the
    // unit must both hold exactly that value.
    const float last = host->events[host->events.size() - 2].value;
    EXPECT_GT(last, 0.5f);
    EXPECT_EQ(effect()->getParameter(0), last);
    EXPECT_EQ(host->parameter(0), last);
}

TEST_F(AudioUnitGestures, AnAutomatedChangeOutsideADragBringsItsOwnGesture)
{
    effect()->setParameterAutomated(4, 0.3f);
    const std::vector<Event> expected = {{kAudioUnitEvent_BeginParameterChangeGesture, 4, 0.0f},
                                         {kAudioUnitEvent_ParameterValueChange, 4, 0.3f},
                                         {kAudioUnitEvent_EndParameterChangeGesture, 4, 0.0f}};
    EXPECT_EQ(host->events, expected);
    EXPECT_EQ(host->parameter(4), 0.3f);

    // During a drag of another knob, parameter 4 still brings its own.
    host->events.clear();
    window->press(282, 58);
    effect()->setParameterAutomated(4, 0.35f);
    window->release(282, 58);
    // One pair belongs to the pressed knob and one to parameter 4, so an open gesture on one
    // parameter does not stand in for another's.
    EXPECT_EQ(count(kAudioUnitEvent_BeginParameterChangeGesture), 2);
    EXPECT_EQ(count(kAudioUnitEvent_EndParameterChangeGesture), 2);
}

TEST_F(AudioUnitGestures, CallbackIndicesOutsideTheParametersSendNothing)
{
    AEffect* record = effect()->getAeffect();
    // Just below the range, just past it, and far outside it. Each opcode that names a parameter
    // must answer 0 and send no event.
    for (VstInt32 index : {-1, 6, 1 << 30})
        for (VstInt32 opcode : {audioMasterAutomate, audioMasterBeginEdit, audioMasterEndEdit}) {
            SCOPED_TRACE(testing::Message() << "opcode " << opcode << " index " << index);
            EXPECT_EQ(VST_Callback(record, opcode, index, 0, nullptr, 0.5f), 0);
        }
    EXPECT_TRUE(host->events.empty());
    EXPECT_EQ(VST_Callback(record, audioMasterVersion, 0, 0, nullptr, 0.0f), 2);
    // Without a record there is no unit to lead to, so even the version query, which a valid
    // record answers with 2, gives 0.
    EXPECT_EQ(VST_Callback(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(VST_Callback(nullptr, audioMasterBeginEdit, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(VST_Callback(record, audioMasterIdle, 0, 0, nullptr, 0.0f), 0);
    // An end without a begin is still an end, and leaves no gesture open.
    EXPECT_EQ(VST_Callback(record, audioMasterEndEdit, 2, 0, nullptr, 0.0f), 1);
    host->events.clear();
    effect()->setParameterAutomated(2, 0.1f);
    // Had the stray end upset the unit's record of open gestures, this change might have gone out
    // without its own begin.
    EXPECT_EQ(count(kAudioUnitEvent_BeginParameterChangeGesture), 1);
}

// Renders frames of silence, then a test signal, in blocks; the signal's
// output, channel 0.
std::vector<float> settleThenRender(Host& host, int silentFrames, int signalFrames)
{
    constexpr UInt32 kBlock = 512;
    host.input = testInput(2, silentFrames + signalFrames);
    for (auto& channel : host.input)
        std::fill(channel.begin(), channel.begin() + silentFrames, 0.0f);
    // The host may already have played other input, so reading starts again from the first frame.
    host.inputFrame = 0;
    autest::Buffers output(2, kBlock);
    std::vector<float> out;
    // Steps in whole blocks, and the block in which silence turns into signal is not collected.
    // With 96000 silent frames collection starts at 188 * 512 = 96256, and eight blocks give 4096
    // samples.
    for (int done = 0; done < silentFrames + signalFrames; done += kBlock) {
        output.reset();
        // An EXPECT because the function returns a value, and the ASSERT macros work only in
        // functions returning void.
        EXPECT_EQ(host.render(output.list(), kBlock), noErr);
        if (done >= silentFrames)
            out.insert(out.end(), output.channel(0).begin(), output.channel(0).end());
    }
    return out;
}

// Some hosts reset from another thread during playback. The render thread
// keeps the model: every block is finite, and afterwards the unit renders
// as one that was never raced with.
TEST(AudioUnitThreads, ResetsDuringPlaybackLeaveTheRenderingModelAlone)
{
    constexpr double kRate = 96000.0;
    constexpr UInt32 kBlock = 256;
    constexpr int kBlocks = 400;
    Host raced(&AUPlugEntry);
    // Allows 512 frames although playback uses 256, because settleThenRender later renders blocks
    // of 512 on this same unit.
    ASSERT_EQ(raced.start(kRate, 2, 2, 512), noErr);
    raced.input = testInput(2, static_cast<int>(kBlock) * kBlocks);
    std::atomic<bool> done{false};
    // Needs no atomic: only the audio thread writes it, and it is read here after the join.
    bool finite = true;
    std::thread audio([&] {
        autest::Buffers output(2, kBlock);
        for (int block = 0; block < kBlocks; ++block) {
            output.reset();
            raced.render(output.list(), kBlock);
            for (UInt32 c = 0; c < 2; ++c)
                for (float v : output.channel(c)) finite = finite && std::isfinite(v);
        }
        done.store(true);
    });
    int resets = 0;
    // Resets without pause for as long as playback runs, 400 * 256 = 102400 frames or a little
    // over a second of audio, so they fall at many different points of a render.
    while (!done.load()) {
        EXPECT_EQ(AudioUnitReset(raced.unit, kAudioUnitScope_Global, 0), noErr);
        ++resets;
    }
    audio.join();
    EXPECT_TRUE(finite);
    // Without at least one reset during playback there was no race, and the checks below would
    // prove nothing.
    EXPECT_GT(resets, 0);

    // The measure for the raced unit: same rate, same channels, but it has rendered nothing yet.
    Host calm(&AUPlugEntry);
    ASSERT_EQ(calm.start(kRate, 2, 2, 512), noErr);
    // No render is running now, so both units start the comparison from an ordinary reset.
    for (Host* host : {&raced, &calm})
        ASSERT_EQ(AudioUnitReset(host->unit, kAudioUnitScope_Global, 0), noErr);
    // 96000 frames are one second of silence at this rate, time for what playback left in the
    // model to fade before the signal is compared.
    const std::vector<float> got = settleThenRender(raced, 96000, 4096);
    const std::vector<float> want = settleThenRender(calm, 96000, 4096);
    ASSERT_EQ(got.size(), want.size());
    double worst = 0.0, peak = 0.0;
    for (std::size_t n = 0; n < got.size(); ++n) {
        worst = std::max(worst, std::fabs(static_cast<double>(got[n]) - want[n]));
        peak = std::max(peak, std::fabs(static_cast<double>(want[n])));
    }
    // Two silent outputs would agree perfectly, so the signal must be there before the difference
    // means anything.
    EXPECT_GT(peak, 0.01);
    // The tolerance is relative and not exact, as the two models have different pasts: with a peak
    // of 0.5 no sample may differ by 0.00005 or more.
    EXPECT_LT(worst, 1e-4 * peak);
}

}  // namespace
