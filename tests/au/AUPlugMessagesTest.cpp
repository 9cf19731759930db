// What the Audio Unit sends its effect, seen from an effect of the test's
// own that records every call: construction and teardown, the sample rate
// on format changes, initialise and reset, the channel pointers of a
// render, MIDI events, the chunk path of the saved state, and what a failed
// construction of the effect gives the host.
#include "AUTestHost.h"

#include "AUPlug.h"
#include "AudioEffect.h"

#include <cstdio>
#include <functional>
#include <new>
#include <string>
#include <thread>

using autest::Host;

namespace {

// Links the Audio Unit against a recording effect and checks the exact sequence of calls the unit
// makes on it. Host calls go through the unit's entry, the spy appends one line per call to a
// shared log, and a test takes that log and compares it whole, so extra, missing and reordered
// calls all show. The other globals steer the spy. Those its constructor reads must be set before
// a unit is opened, and the fixture's teardown puts them back. Two hooks let a test act from
// another thread while the effect is inside a call.
std::vector<std::string> g_log;
// Read by the spy's constructor, so it has to be set before the unit is opened. Each value but
// none selects a different thrown type.
enum class Failure { none, badAlloc, status, error, other } g_failure = Failure::none;
// Also read only at construction; changing it later has no effect on a unit already open.
bool g_declaresChunks = false;
std::vector<unsigned char> g_chunk;

void log(const std::string& entry) { g_log.push_back(entry); }

// Run once from inside the effect's block processing or its rate change:
// what another thread of the host does meanwhile.
std::function<void()> g_duringProcess;
std::function<void()> g_duringRateChange;
// The hook is emptied before it runs, so it fires once even if the hook itself leads back into the
// effect. An empty hook does nothing.
void runOnce(std::function<void()>& hook)
{
    std::function<void()> run;
    std::swap(run, hook);
    if (run) run();
}

class SpyEffect : public AudioEffectX {
public:
    // Two programs and three parameters; the expected names, presets and restored values below
    // follow from these numbers. A throw from here leaves no finished object, so the destructor
    // does not run and "destroyed" is not logged.
    explicit SpyEffect(audioMasterCallback master) : AudioEffectX(master, 2, 3)
    {
        switch (g_failure) {
        case Failure::badAlloc: throw std::bad_alloc();
        // OSStatus and OSErr are distinct integer types, and a C++ handler for one does not catch
        // the other, so each needs a case of its own.
        case Failure::status: throw static_cast<OSStatus>(-12345);
        case Failure::error: throw static_cast<OSErr>(-36);
        case Failure::other: throw 1.5;
        case Failure::none: break;
        }
        programsAreChunks(g_declaresChunks);
        canProcessReplacing();
    }
    ~SpyEffect() override { log("destroyed"); }

    void open() override { log("open"); }
    void close() override { log("close"); }
    void suspend() override { log("mains 0"); }
    void resume() override { log("mains 1"); }
    void setSampleRate(float rate) override
    {
        // Logged before the hook runs, so entries caused by the hook come after this one.
        log("rate " + std::to_string(static_cast<int>(rate)));
        runOnce(g_duringRateChange);
    }
    void setProgram(VstInt32 program) override { log("program " + std::to_string(program)); }
    void setParameter(VstInt32 index, float value) override
    {
        char entry[64];
        std::snprintf(entry, sizeof entry, "set %d %g", static_cast<int>(index),
                      static_cast<double>(value));
        log(entry);
        // A call with an index outside the three values is still logged, but stores nothing.
        if (index >= 0 && index < 3) values[index] = value;
    }
    float getParameter(VstInt32 index) override
    {
        return (index >= 0 && index < 3) ? values[index] : 0.0f;
    }
    bool getProgramNameIndexed(VstInt32, VstInt32 index, char* text) override
    {
        log("name " + std::to_string(index));
        vst_strncpy(text, index == 0 ? "First" : "Second", kVstMaxProgNameLen);
        return true;
    }
    VstInt32 processEvents(VstEvents* events) override
    {
        for (VstInt32 i = 0; i < events->numEvents; ++i) {
            const auto* e = reinterpret_cast<const VstMidiEvent*>(events->events[i]);
            char entry[96];
            std::snprintf(entry, sizeof entry, "midi type %d size %d at %d: %02x %02x %02x %02x",
                          static_cast<int>(e->type), static_cast<int>(e->byteSize),
                          static_cast<int>(e->deltaFrames),
                          static_cast<unsigned char>(e->midiData[0]),
                          static_cast<unsigned char>(e->midiData[1]),
                          static_cast<unsigned char>(e->midiData[2]),
                          static_cast<unsigned char>(e->midiData[3]));
            log(entry);
        }
        return 1;
    }
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override
    {
        // Records what the samples cannot show: whether the second channel's pointers are null,
        // and whether input and output share a buffer.
        log("process " + std::to_string(frames) + (inputs[1] ? " in1" : " -")
            + (outputs[1] ? " out1" : " -") + (inputs[0] == outputs[0] ? " in place" : " apart"));
        // Runs before any sample is written, so whatever the hook does falls in the middle of a
        // render.
        runOnce(g_duringProcess);
        for (VstInt32 n = 0; n < frames; ++n) {
            // The gains differ by channel, so swapped channels would show: an input of 0.25 gives
            // 0.5 on the first and 0.75 on the second.
            outputs[0][n] = 2.0f * inputs[0][n];
            if (outputs[1]) outputs[1][n] = 3.0f * inputs[1][n];
        }
    }
    VstInt32 getChunk(void** data, bool) override
    {
        log("get chunk");
        *data = g_chunk.empty() ? nullptr : g_chunk.data();
        // The pointer given out is g_chunk's own storage, so a caller that wants to keep the bytes
        // has to copy them before g_chunk changes.
        return static_cast<VstInt32>(g_chunk.size());
    }
    VstInt32 setChunk(void* data, VstInt32 size, bool) override
    {
        // The first byte is read whatever the size, which relies on the unit not forwarding empty
        // data; RestoreTakesOnlyAChunkOfData checks that.
        log("set chunk " + std::to_string(size) + " first "
            + std::to_string(*static_cast<unsigned char*>(data)));
        return 0;
    }

private:
    float values[3] = {0.1f, 0.2f, 0.3f};
};

// Holds an open unit with the spy inside. Construction already logs entries, so a test that does
// not care about them calls take() first.
class Messages : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        g_log.reserve(256);
        host = std::make_unique<Host>(&AUPlugEntry);
    }
    void TearDown() override
    {
        // The unit goes before the Core Foundation count, so objects it still owns are not
        // reported as leaks. The globals are reset for the next test, which may open with other
        // settings.
        host.reset();
        g_failure = Failure::none;
        g_declaresChunks = false;
        g_chunk.clear();
        EXPECT_EQ(CFDebugLiveObjectCount(), cfLiveAtStart) << "Core Foundation objects leaked";
    }
    // The log since the last call.
    std::vector<std::string> take()
    {
        // Copied and then cleared, so each comparison sees only the calls made since the previous
        // one.
        std::vector<std::string> now = g_log;
        g_log.clear();
        return now;
    }
    void reopen()
    {
        // Destroyed explicitly first: a plain assignment would build the new unit while the old
        // one was still open. Clearing the log drops the old unit's closing entries, and take()
        // drops the new one's opening entries.
        host.reset();
        g_log.clear();
        host = std::make_unique<Host>(&AUPlugEntry);
        take();
    }

    // Initialised with the fixture object, before SetUp opens the unit, so whatever the unit
    // creates counts against it.
    long cfLiveAtStart = CFDebugLiveObjectCount();
    std::unique_ptr<Host> host;
};

using Log = std::vector<std::string>;

TEST_F(Messages, ConstructionNamesEveryProgramThenOpensAndTeardownCloses)
{
    EXPECT_EQ(take(), (Log{"name 0", "name 1", "open"}));
    CFArrayRef presets = nullptr;
    ASSERT_EQ(host->get(kAudioUnitProperty_FactoryPresets, presets), noErr);
    ASSERT_EQ(CFArrayGetCount(presets), 2);
    char name[32];
    for (CFIndex i = 0; i < 2; ++i) {
        const auto* preset = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(presets, i));
        EXPECT_EQ(preset->presetNumber, i);
        ASSERT_TRUE(
            CFStringGetCString(preset->presetName, name, sizeof name, kCFStringEncodingUTF8));
        EXPECT_STREQ(name, i == 0 ? "First" : "Second");
    }
    CFRelease(presets);
    // The preset is chosen by number alone; its name may be null. With two programs, number 2 is
    // the first one refused.
    EXPECT_EQ(host->set(kAudioUnitProperty_PresentPreset, AUPreset{1, nullptr}), noErr);
    EXPECT_EQ(take(), (Log{"program 1"}));
    EXPECT_EQ(host->set(kAudioUnitProperty_PresentPreset, AUPreset{2, nullptr}),
              kAudioUnitErr_InvalidPropertyValue);
    EXPECT_TRUE(take().empty()) << "the effect is not touched";
    host->close();
    EXPECT_EQ(take(), (Log{"close", "destroyed"}));
}

TEST_F(Messages, SampleRateReachesTheEffectOnFormatChangesInitialiseAndReset)
{
    take();
    ASSERT_EQ(host->setFormat(96000.0, 2, 2), noErr);
    // Each change tells the output element's rate so far.
    EXPECT_EQ(take(), (Log{"rate 44100", "rate 44100"}));
    ASSERT_EQ(host->set(kAudioUnitProperty_SampleRate, 48000.0, kAudioUnitScope_Output), noErr);
    // The message trails by one change: setFormat left the output at 96000, and that is told while
    // the output moves to 48000.
    EXPECT_EQ(take(), (Log{"rate 96000"}));
    ASSERT_EQ(host->set(kAudioUnitProperty_SampleRate, 48000.0, kAudioUnitScope_Input), noErr);
    // The input changes here, yet the effect hears the output's rate, by now 48000.
    EXPECT_EQ(take(), (Log{"rate 48000"}));
    ASSERT_EQ(AudioUnitInitialize(host->unit), noErr);
    EXPECT_EQ(take(), (Log{"rate 48000"}));
    ASSERT_EQ(AudioUnitReset(host->unit, kAudioUnitScope_Global, 0), noErr);
    // A reset wraps the rate between suspend and resume, so the effect is told it while switched
    // off.
    EXPECT_EQ(take(), (Log{"mains 0", "rate 48000", "mains 1"}));

    reopen();
    // One channel in and two out is accepted as a format and refused only on initialisation.
    ASSERT_EQ(host->setFormat(44100.0, 1, 2), noErr);
    take();
    EXPECT_EQ(AudioUnitInitialize(host->unit), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(take(), (Log{"rate 44100"})) << "told before the channel check";
    ASSERT_EQ(host->setFormat(44100.0, 2, 2), noErr);
    ASSERT_EQ(host->set(kAudioUnitProperty_SampleRate, 88200.0, kAudioUnitScope_Input), noErr);
    take();
    EXPECT_EQ(AudioUnitInitialize(host->unit), kAudioUnitErr_FormatNotSupported)
        << "input and output rates differ";
}

TEST_F(Messages, AResetDuringARenderReachesTheEffectBeforeItsNextBlock)
{
    ASSERT_EQ(host->start(48000.0, 1, 1, 64), noErr);
    take();
    host->input.assign(1, std::vector<float>(64, 0.25f));
    autest::Buffers output(1, 32);
    // The host resets from another thread while the effect processes.
    g_duringProcess = [this] {
        // The join holds the render open until the reset has returned, so a reset that waited for
        // the render to end would hang this test.
        std::thread control(
            [this] { EXPECT_EQ(AudioUnitReset(host->unit, kAudioUnitScope_Global, 0), noErr); });
        control.join();
    };
    ASSERT_EQ(host->render(output.list(), 32), noErr);
    // The reset has already reported success, but the effect has seen only its block; the reset is
    // still pending.
    EXPECT_EQ(take(), (Log{"process 32 - - apart"}));
    output.reset();
    ASSERT_EQ(host->render(output.list(), 32), noErr);
    // The pending reset is delivered in full ahead of the next block, on the rendering thread.
    EXPECT_EQ(take(), (Log{"mains 0", "rate 48000", "mains 1", "process 32 - - apart"}));
    EXPECT_EQ(output.channel(0)[0], 0.5f);
    // Without a render running it is applied at once, and only once.
    ASSERT_EQ(AudioUnitReset(host->unit, kAudioUnitScope_Global, 0), noErr);
    EXPECT_EQ(take(), (Log{"mains 0", "rate 48000", "mains 1"}));
    output.reset();
    ASSERT_EQ(host->render(output.list(), 32), noErr);
    EXPECT_EQ(take(), (Log{"process 32 - - apart"}));
}

TEST_F(Messages, ARenderDuringAResetIsSilenceAndLeavesTheEffectAlone)
{
    // Mirrors the test above: here the reset is under way, and the render must return without
    // waiting for it.
    ASSERT_EQ(host->start(48000.0, 1, 1, 64), noErr);
    take();
    host->input.assign(1, std::vector<float>(64, 0.25f));
    autest::Buffers output(1, 32);
    AudioUnitRenderActionFlags flags = 0;
    // Not a value the render is expected to return, so a hook that never ran fails the check
    // below.
    OSStatus rendered = -1;
    // The render thread asks for a block while a reset is under way.
    g_duringRateChange = [&] {
        // Runs inside setSampleRate, that is after suspend and before resume, when the effect must
        // not be asked to process.
        std::thread audio([&] {
            AudioTimeStamp time{};
            rendered = AudioUnitRender(host->unit, &flags, &time, 0, 32, output.list());
        });
        audio.join();
    };
    // Filled with a non-zero value, so the zeros expected later must have been written by the
    // render.
    output.channel(0).assign(32, 9.0f);
    ASSERT_EQ(AudioUnitReset(host->unit, kAudioUnitScope_Global, 0), noErr);
    EXPECT_EQ(rendered, noErr);
    // No process entry: the block was answered without the effect.
    EXPECT_EQ(take(), (Log{"mains 0", "rate 48000", "mains 1"}));
    EXPECT_EQ(output.channel(0), std::vector<float>(32, 0.0f));
    EXPECT_NE(flags & kAudioUnitRenderAction_OutputIsSilence, 0u);
    // The next block runs as usual.
    output.reset();
    ASSERT_EQ(host->render(output.list(), 32), noErr);
    EXPECT_EQ(take(), (Log{"process 32 - - apart"}));
    EXPECT_EQ(output.channel(0)[31], 0.5f);
}

TEST_F(Messages, RenderPassesSeparateBuffersAndTheSecondChannelOnlyWithTwo)
{
    struct Row {
        UInt32 channels;
        const char* expected;
    } const rows[] = {{1, "process 32 - - apart"}, {2, "process 32 in1 out1 apart"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.channels);
        // The rows need different channel counts, so each gets a newly opened unit.
        reopen();
        ASSERT_EQ(host->start(44100.0, row.channels, row.channels, 64), noErr);
        take();
        host->input.assign(row.channels, std::vector<float>(32, 0.25f));
        autest::Buffers output(row.channels, 32);
        ASSERT_EQ(host->render(output.list(), 32), noErr);
        EXPECT_EQ(take(), (Log{row.expected}));
        EXPECT_EQ(output.channel(0)[31], 0.5f);
        if (row.channels == 2) {
            EXPECT_EQ(output.channel(1)[0], 0.75f);
        }
    }

    // Bypassed, the base copies and the effect does not run; input marked
    // silent gives silent output.
    UInt32 on = 1;
    // Still the unit of the last row, with two channels.
    ASSERT_EQ(host->set(kAudioUnitProperty_BypassEffect, on), noErr);
    autest::Buffers output(2, 32);
    host->inputFrame = 0;
    ASSERT_EQ(host->render(output.list(), 32), noErr);
    EXPECT_TRUE(take().empty());
    // The plain input value; had the effect run, its gain of 3 would have made it 0.75.
    EXPECT_EQ(output.channel(1)[5], 0.25f);
    on = 0;
    ASSERT_EQ(host->set(kAudioUnitProperty_BypassEffect, on), noErr);
    host->inputFlags = kAudioUnitRenderAction_OutputIsSilence;
    output.reset();
    ASSERT_EQ(host->render(output.list(), 32), noErr);
    // Silent input does not skip the effect: it is still called once, and its output comes out as
    // zero instead of 0.5.
    EXPECT_EQ(take().size(), 1u);
    EXPECT_EQ(output.channel(0)[5], 0.0f);
}

TEST_F(Messages, MidiChannelMessagesReachTheEffectAsOneEvent)
{
    ASSERT_EQ(host->start(44100.0, 2, 2, 128), noErr);
    take();
    // Status 0x92 carries a channel in its low four bits, and the event must keep it; the fourth
    // byte is padded with zero.
    EXPECT_EQ(MusicDeviceMIDIEvent(host->unit, 0x92, 60, 100, 17), noErr);
    EXPECT_EQ(take(), (Log{"midi type 1 size 32 at 17: 92 3c 64 00"}));
    // The upper limits of what is accepted: the last channel status, the largest data bytes, and
    // frame 127 of a 128 frame slice.
    EXPECT_EQ(MusicDeviceMIDIEvent(host->unit, 0xEF, 0x7F, 0x7F, 127), noErr);
    EXPECT_EQ(take(), (Log{"midi type 1 size 32 at 127: ef 7f 7f 00"}));

    // Two kinds of rejection: malformed arguments give paramErr, while system messages are well
    // formed and return noErr, though neither reaches the effect. The low byte of 0x192 is a valid
    // status, 0x92, so cutting it to a byte before the check would let it through.
    struct Row {
        const char* what;
        UInt32 status, data1, data2, offset;
        OSStatus result;
    } const rows[] = {
        {"a data byte as status", 0x40, 1, 2, 0, paramErr},
        {"status beyond a byte", 0x192, 1, 2, 0, paramErr},
        {"data byte with the top bit", 0x90, 0x80, 2, 0, paramErr},
        {"offset beyond the slice", 0x90, 60, 2, 128, paramErr},
        {"clock, a system message", 0xF8, 0, 0, 0, noErr},
        {"system exclusive start", 0xF0, 0, 0, 0, noErr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(MusicDeviceMIDIEvent(host->unit, row.status, row.data1, row.data2, row.offset),
                  row.result);
        EXPECT_TRUE(take().empty());
    }
    const UInt8 sysex[] = {0xF0, 0x7E, 0x7F, 0xF7};
    EXPECT_EQ(MusicDeviceSysEx(host->unit, sysex, sizeof sysex), noErr);
    EXPECT_TRUE(take().empty());
}

TEST_F(Messages, BaseStateRestoreSetsEveryParameterInOrder)
{
    CFPropertyListRef state = nullptr;
    // Without chunks the state holds the parameter values, and restoring it writes them back one
    // by one in index order.
    ASSERT_EQ(host->get(kAudioUnitProperty_ClassInfo, state), noErr);
    take();
    EXPECT_EQ(host->set(kAudioUnitProperty_ClassInfo, state), noErr);
    EXPECT_EQ(take(), (Log{"set 0 0.1", "set 1 0.2", "set 2 0.3"}));
    // A refused state sends nothing: re-applied, a value read before another
    // thread's set would undo that set.
    CFStringRef notAState = CFStringCreateWithCString(nullptr, "x", kCFStringEncodingUTF8);
    // A dictionary, so that the refusal comes from its contents and not from its type.
    CFMutableDictionaryRef wrong = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(wrong, CFSTR("version"), notAState);
    EXPECT_EQ(host->set(kAudioUnitProperty_ClassInfo, static_cast<CFPropertyListRef>(wrong)),
              kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(take(), Log{});
    // The dictionary retains its value through the type callbacks, so it and the string are
    // released separately.
    CFRelease(wrong);
    CFRelease(notAState);
    CFRelease(state);
}

// Sets the chunk switch before the base opens the unit, because the spy reads it while being
// constructed. The base's teardown resets both globals.
class ChunkMessages : public Messages {
protected:
    void SetUp() override
    {
        g_declaresChunks = true;
        g_chunk = {7, 8, 9};
        Messages::SetUp();
        take();
    }
};

TEST_F(ChunkMessages, SaveCopiesTheEffectsChunkIntoTheClassInfo)
{
    CFPropertyListRef saved = nullptr;
    ASSERT_EQ(host->get(kAudioUnitProperty_ClassInfo, saved), noErr);
    // With chunks declared, the effect is asked once for its data and no parameter is touched.
    EXPECT_EQ(take(), (Log{"get chunk"}));
    auto state = static_cast<CFDictionaryRef>(saved);
    auto data = static_cast<CFDataRef>(CFDictionaryGetValue(state, CFSTR("data")));
    ASSERT_EQ(CFDataGetLength(data), 3);
    EXPECT_EQ(CFDataGetBytePtr(data)[2], 9);
    g_chunk[0] = 1;  // the state holds a copy
    EXPECT_EQ(CFDataGetBytePtr(data)[0], 7);
    char name[16];
    ASSERT_TRUE(
        CFStringGetCString(static_cast<CFStringRef>(CFDictionaryGetValue(state, CFSTR("name"))),
                           name, sizeof name, kCFStringEncodingUTF8));
    EXPECT_STREQ(name, "default");
    SInt32 type = 0;
    ASSERT_TRUE(
        CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(state, CFSTR("type"))),
                         kCFNumberSInt32Type, &type));
    EXPECT_EQ(static_cast<OSType>(type), autest::kDescription.componentType);

    EXPECT_EQ(host->set(kAudioUnitProperty_ClassInfo, saved), noErr);
    // The first byte is 7 although g_chunk now begins with 1: the saved copy is sent, not the
    // effect's current data.
    EXPECT_EQ(take(), (Log{"set chunk 3 first 7"}));
    CFRelease(saved);

    g_chunk.clear();
    // Starts as a non-null marker, so the check for null proves that the failed call cleared it.
    CFPropertyListRef none = reinterpret_cast<CFPropertyListRef>(1);
    EXPECT_EQ(host->get(kAudioUnitProperty_ClassInfo, none), -1) << "an empty chunk saves nothing";
    EXPECT_EQ(none, nullptr);
}

TEST_F(ChunkMessages, RestoreTakesOnlyAChunkOfData)
{
    const SInt32 one = 1;
    const UInt8 bytes[] = {5, 6};
    // The rows separate the outcomes: missing or empty data is accepted and sends nothing, a value
    // of the wrong type fails with -1, and real bytes are sent on.
    struct Row {
        const char* what;
        CFTypeRef data;
        OSStatus result;
        Log sent;
    };
    const Row rows[] = {
        {"no data", nullptr, noErr, {}},
        {"data is a number", CFNumberCreate(nullptr, kCFNumberSInt32Type, &one), -1, {}},
        {"empty data", CFDataCreate(nullptr, bytes, 0), noErr, {}},
        {"two bytes", CFDataCreate(nullptr, bytes, 2), noErr, {"set chunk 2 first 5"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CFMutableDictionaryRef state = CFDictionaryCreateMutable(
            nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        // A null row leaves the key out entirely; it does not store an empty value.
        if (row.data != nullptr) CFDictionarySetValue(state, CFSTR("data"), row.data);
        // A dictionary holding nothing but the data is enough here; no version, type or name entry
        // is needed.
        EXPECT_EQ(host->set(kAudioUnitProperty_ClassInfo, static_cast<CFPropertyListRef>(state)),
                  row.result);
        EXPECT_EQ(take(), row.sent);
        CFRelease(state);
        CFRelease(row.data);
    }
    // Data given directly, not inside a dictionary, is refused before the effect is involved.
    CFDataRef notADictionary = CFDataCreate(nullptr, bytes, 2);
    EXPECT_EQ(
        host->set(kAudioUnitProperty_ClassInfo, static_cast<CFPropertyListRef>(notADictionary)),
        kAudioUnitErr_InvalidPropertyValue);
    EXPECT_TRUE(take().empty());
    CFRelease(notADictionary);
}

TEST(OpenFailure, AFailedEffectConstructionBecomesTheStatus)
{
    const long live = CFDebugLiveObjectCount();
    // Numeric codes pass through unchanged, running out of memory gets its own code, and a thrown
    // type with no status meaning becomes -1.
    struct Row {
        Failure failure;
        OSStatus result;
    } const rows[] = {{Failure::badAlloc, memFullErr},
                      {Failure::status, -12345},
                      {Failure::error, -36},
                      {Failure::other, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.result);
        g_failure = row.failure;
        // Preset to a non-null marker, so a failed open has to write null for the check to pass.
        ComponentInstance instance = reinterpret_cast<ComponentInstance>(1);
        EXPECT_EQ(OpenComponentInstance(&AUPlugEntry, autest::kDescription, &instance), row.result);
        EXPECT_EQ(instance, nullptr);
    }
    g_failure = Failure::none;
    // The effect throws partway through opening, so whatever the unit had created by then must
    // have been freed.
    EXPECT_EQ(CFDebugLiveObjectCount(), live);
}

TEST(OpenThroughTheEntry, AnInstanceRecordOpensOnceAndRefusesEverythingAfterClose)
{
    // The record starts without storage; the open call attaches the unit to it, and the close call
    // detaches it again.
    ComponentInstance instance = NewComponentInstanceRecord(&AUPlugEntry, autest::kDescription);
    ComponentParameters open{};
    open.what = kComponentOpenSelect;
    // The size of the arguments in bytes. Open takes one pointer-sized argument, the instance, and
    // a size of 0 is refused below.
    open.paramSize = sizeof(intptr_t);
    open.params[0] = reinterpret_cast<intptr_t>(instance);
    ASSERT_EQ(AUPlugEntry(&open, instance), noErr);
    EXPECT_NE(GetComponentInstanceStorage(instance), nullptr);
    EXPECT_EQ(AUPlugEntry(&open, instance), paramErr) << "already open";
    ComponentParameters shortOpen = open;
    shortOpen.paramSize = 0;
    EXPECT_EQ(AUPlugEntry(&shortOpen, instance), paramErr);
    EXPECT_EQ(AUPlugEntry(nullptr, instance), paramErr);

    ComponentParameters version{};
    version.what = kComponentVersionSelect;
    // The result is the version number itself, not a status.
    EXPECT_EQ(AUPlugEntry(&version, instance), 1);
    ComponentParameters unknown{};
    unknown.what = 0x7777;
    EXPECT_EQ(AUPlugEntry(&unknown, instance), badComponentSelector);
    // A known selector with no arguments gives paramErr, whereas the unknown selector above gives
    // badComponentSelector.
    ComponentParameters getWithoutArguments{};
    getWithoutArguments.what = kAudioUnitGetPropertySelect;
    EXPECT_EQ(AUPlugEntry(&getWithoutArguments, instance), paramErr);

    ComponentParameters close{};
    close.what = kComponentCloseSelect;
    close.paramSize = sizeof(intptr_t);
    close.params[0] = reinterpret_cast<intptr_t>(instance);
    EXPECT_EQ(AUPlugEntry(&close, instance), noErr);
    EXPECT_EQ(GetComponentInstanceStorage(instance), nullptr);
    void* effect = nullptr;
    UInt32 size = sizeof effect;
    EXPECT_EQ(AudioUnitGetProperty(instance, AUPlug::kEffectProperty, kAudioUnitScope_Global, 0,
                                   &effect, &size),
              badComponentInstance);
    // The version query worked while the unit was open; after close even that is refused, although
    // the record still exists.
    EXPECT_EQ(AUPlugEntry(&version, instance), badComponentInstance);
    DisposeComponentInstanceRecord(instance);
    EXPECT_EQ(AudioUnitGetProperty(instance, AUPlug::kEffectProperty, kAudioUnitScope_Global, 0,
                                   &effect, &size),
              badComponentInstance);
}

}  // namespace

// The function the unit calls to get its effect, which is how the spy takes the place of a real
// one. It stands outside the unnamed namespace because it must be visible to the linker. The unit
// owns the result and deletes it on close, as the "destroyed" entry after "close" shows.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster)
{
    return new SpyEffect(audioMaster);
}
