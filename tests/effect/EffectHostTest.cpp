// The built plug-in as a host sees it: loaded with dlopen, created through
// VSTPluginMain, asked and driven only through its record and dispatcher.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "VstInterface.h"

namespace {

using PluginMain = AEffect* (*)(audioMasterCallback);

// One call from the plug-in to its host, reduced to the arguments the log keeps; value and pointer
// are dropped.
struct HostCall {
    VstInt32 opcode;
    VstInt32 index;
    float opt;
};
// Global because the callback is a plain function with no place for a context of its own, so calls
// from all Plugin objects land in this one log. Tests clear it before the stretch they want to
// look at.
std::vector<HostCall> hostCalls;

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt)
{
    hostCalls.push_back({opcode, index, opt});
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Owns one loaded library and one effect. Loading the same path again yields the same library with
// its use count raised, so several Plugin objects in a test share the code and its globals but
// have separate records. A failed load or a missing entry leaves the pointers null, and SetUp
// checks them for the fixture's own plug-in.
class Plugin {
public:
    Plugin()
    {
        library = dlopen(NTS_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (!library) return;
        auto main = reinterpret_cast<PluginMain>(dlsym(library, "VSTPluginMain"));
        if (main) record = main(hostCallback);
    }
    ~Plugin()
    {
        // The close has to come before dlclose, since the dispatcher it calls is code inside the
        // library.
        if (record) dispatch(effClose);
        if (library) dlclose(library);
    }
    // A copy would close the same record and library a second time.
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Needs a non-null record, as do set and get. The defaults let a call name only the arguments
    // its opcode uses.
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f)
    {
        return record->dispatcher(record, opcode, index, value, ptr, opt);
    }
    void set(VstInt32 index, float value) { record->setParameter(record, index, value); }
    float get(VstInt32 index) { return record->getParameter(record, index); }

    void* library = nullptr;
    AEffect* record = nullptr;
};

// A host buffer with guard bytes on both sides of its `limit` + 1 bytes.
class GuardedText {
public:
    // The buffer is guard, text, guard: a limit of 8 gives 64 + 9 + 64 = 137 bytes, with the text
    // at offsets 64 to 72.
    static constexpr int kGuard = 64;
    // Neither zero nor an ASCII character, so a missing terminator and stray plain text both show
    // up against it.
    static constexpr unsigned char kFill = 0xA5;

    explicit GuardedText(int limitChars)
        : limit(limitChars), bytes(kGuard * 2 + limitChars + 1, kFill)
    {
    }
    char* text() { return reinterpret_cast<char*>(bytes.data() + kGuard); }
    // Looks at the text area as well as the guards: a refused call may not even write a
    // terminator.
    bool untouched() const
    {
        for (unsigned char b : bytes)
            if (b != kFill) return false;
        return true;
    }
    // Nothing written outside the host's limit + 1 bytes, and terminated inside.
    bool bounded() const
    {
        for (int i = 0; i < kGuard; ++i)
            if (bytes[i] != kFill || bytes[bytes.size() - 1 - i] != kFill) return false;
        // The search covers limit + 1 bytes, so a text of exactly `limit` characters passes with
        // its terminator in the last of them.
        return std::memchr(bytes.data() + kGuard, 0, limit + 1) != nullptr;
    }
    std::string str() const
    {
        // The check comes first because building a string from unterminated bytes would read on
        // past the buffer.
        return bounded() ? std::string(reinterpret_cast<const char*>(bytes.data() + kGuard))
                         : "<unbounded>";
    }

private:
    int limit;
    std::vector<unsigned char> bytes;
};

class EffectHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture's plug-in is a member and so already exists when this runs; clearing drops
        // what its construction sent.
        hostCalls.clear();
        ASSERT_NE(plugin.library, nullptr) << dlerror();
        ASSERT_NE(plugin.record, nullptr);
    }
    // Asks the fixture's plug-in for one text through a new guarded buffer each time, so nothing
    // is left over from an earlier answer. `value` goes through to the dispatcher, and the return
    // value is handed out only when `result` is given.
    std::string text(VstInt32 opcode, VstInt32 index, int limit, VstIntPtr* result = nullptr,
                     VstIntPtr value = 0)
    {
        GuardedText buffer(limit);
        const VstIntPtr r = plugin.dispatch(opcode, index, value, buffer.text());
        if (result) *result = r;
        EXPECT_TRUE(buffer.bounded()) << "opcode " << opcode;
        return buffer.str();
    }

    Plugin plugin;
};

// This table and the two after it run in parallel, indexed by parameter number: parameter 2 is
// "Mids", starts at 0.4 and shows "40.00000".
const char* const kNames[6] = {"Gain", "Bass", "Mids", "Treble", "Presence", "Drive"};
const float kDefaults[6] = {0.5f, 0.75f, 0.4f, 1.0f, 0.9f, 1.0f};
const char* const kDefaultDisplays[6] = {"50.00000", "75.00000", "40.00000",
                                         "100.0000", "90.00000", "100.0000"};

TEST_F(EffectHostTest, RecordAndIdentityAreWhatHostsRead)
{
    // A plug-in created with the log empty: what its entry and construction send.
    hostCalls.clear();
    Plugin created;
    ASSERT_NE(created.record, nullptr);
    // Exactly one call, the version question: an entry or constructor that sent more to the host
    // would fail here.
    ASSERT_EQ(hostCalls.size(), 1u);
    EXPECT_EQ(hostCalls[0].opcode, audioMasterVersion);
    hostCalls.clear();

    AEffect* r = created.record;
    EXPECT_EQ(r->magic, kEffectMagic);
    EXPECT_EQ(r->numPrograms, 1);
    EXPECT_EQ(r->numParams, 6);
    EXPECT_EQ(r->numInputs, 2);
    EXPECT_EQ(r->numOutputs, 2);
    EXPECT_EQ(r->uniqueID, 0x36363631);
    EXPECT_EQ(r->version, 1);
    EXPECT_EQ(r->initialDelay, 0);
    // Compared as a whole, so an additional flag fails the test just as a missing one does.
    EXPECT_EQ(r->flags, effFlagsCanReplacing | effFlagsHasEditor);
    EXPECT_NE(r->processReplacing, nullptr);
    EXPECT_NE(r->process, nullptr);

    struct Row {
        VstInt32 opcode;
        int limit;
        const char* expected;
    };
    const Row rows[] = {
        {effGetEffectName, kVstMaxEffectNameLen, "Northern Tube Select"},
        {effGetVendorString, kVstMaxVendorStrLen, "Tarrow Circuitworks, PLLC"},
        {effGetProductString, kVstMaxProductStrLen, "Lantern Fold NTS"},
        {effGetProgramName, kVstMaxProgNameLen, "Northern Tube Select"},
    };
    // Uses its own buffer and `created` because the fixture's text() asks the other plug-in, whose
    // calls would not show what this one sends.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        GuardedText buffer(row.limit);
        created.dispatch(row.opcode, 0, 0, buffer.text());
        EXPECT_TRUE(buffer.bounded());
        EXPECT_EQ(buffer.str(), row.expected);
    }
    struct Answer {
        VstInt32 opcode;
        VstIntPtr value;
        VstIntPtr expected;
    };
    // The rows run in order on one instance, so effMainsChanged is switched on before it is
    // switched off. Each call also gets 256 zeroed bytes as its pointer, room for an opcode that
    // writes an answer.
    const Answer answers[] = {
        {effGetVendorVersion, 0, 1},
        {effGetPlugCategory, 0, kPlugCategEffect},
        {effGetVstVersion, 0, 2400},
        {effGetProgram, 0, 0},
        {effSetBypass, 1, 0},
        {effGetTailSize, 0, 0},
        {effProcessEvents, 0, 0},
        {effStartProcess, 0, 0},
        {effStopProcess, 0, 0},
        {effSetProcessPrecision, 1, 0},
        {effOpen, 0, 0},
        {effMainsChanged, 1, 0},
        {effMainsChanged, 0, 0},
        {effSetBlockSize, 4096, 0},
        {effVendorSpecific, 0, 0},
        {effGetInputProperties, 0, 0},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE("opcode " + std::to_string(a.opcode));
        char scratch[256] = {};
        EXPECT_EQ(created.dispatch(a.opcode, 0, a.value, scratch), a.expected);
    }
    for (VstInt32 i = 0; i < 6; ++i) {
        char scratch[256] = {};
        EXPECT_EQ(created.dispatch(effCanBeAutomated, i), 1);
        EXPECT_EQ(created.dispatch(effGetParameterProperties, i, 0, scratch), 0);
    }
    // No chunk is offered: the call returns 0 and must leave the host's pointer as it was, here
    // null.
    void* chunk = nullptr;
    EXPECT_EQ(created.dispatch(effGetChunk, 0, 0, &chunk), 0);
    EXPECT_EQ(chunk, nullptr);
    // Nor do these queries send anything.
    EXPECT_EQ(hostCalls.size(), 0u);
}

TEST_F(EffectHostTest, ParametersStartAtTheProgramWithTheirTexts)
{
    for (VstInt32 i = 0; i < 6; ++i) {
        SCOPED_TRACE(kNames[i]);
        EXPECT_EQ(plugin.get(i), kDefaults[i]);
        EXPECT_EQ(text(effGetParamName, i, kVstMaxParamStrLen), kNames[i]);
        EXPECT_EQ(text(effGetParamLabel, i, kVstMaxParamStrLen), "amount");
        EXPECT_EQ(text(effGetParamDisplay, i, kVstMaxParamStrLen), kDefaultDisplays[i]);
    }
}

struct DisplayRow {
    float value;
    const char* display;
};
// The text is cut, not rounded: 0.666666f times 100 is about 66.666596, shown as "66.66659" where
// rounding would give "66.66660". Sign and point count towards the eight characters, as in
// "-50.0000". The product for 1e6f has nine digits before the point and cannot fit, so "Huge!"
// appears instead.
const DisplayRow kDisplayRows[] = {
    {0.5f, "50.00000"},       {1.0f, "100.0000"}, {0.0f, "0.000000"},  {0.123456f, "12.34560"},
    {0.001f, "0.100000"},     {0.4f, "40.00000"}, {0.9f, "90.00000"},  {0.666666f, "66.66659"},
    {0.9999999f, "99.99998"}, {2.0f, "200.0000"}, {-0.5f, "-50.0000"}, {1e6f, "Huge!"},
};

TEST_F(EffectHostTest, DisplayIsTheValueTimesHundredCutToEightCharacters)
{
    for (const DisplayRow& row : kDisplayRows) {
        SCOPED_TRACE(row.display);
        // setParameter stores finite values outside 0 to 1 as they are, so 2.0f reads back as
        // 2.0f. The text path, effString2Parameter, clamps instead.
        plugin.set(3, row.value);
        EXPECT_EQ(plugin.get(3), row.value);  // not clamped
        EXPECT_EQ(text(effGetParamDisplay, 3, kVstMaxParamStrLen), row.display);
    }
}

// A GUI host that sets its users' locale for the whole process
// (setlocale(LC_ALL, "")) with a comma as the decimal point; put back after.
class CommaDecimalLocale {
public:
    // The name is copied into a string at once, because later setlocale calls may overwrite the
    // storage it points to.
    CommaDecimalLocale() : before(std::setlocale(LC_ALL, nullptr))
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8",
                                 "es_ES.UTF-8", "it_IT.UTF-8", "ru_RU.UTF-8"}) {
            // A name that is not installed changes nothing. One that is installed but has another
            // decimal point stays set until the next success or the restore after the loop.
            if (std::setlocale(LC_ALL, name) != nullptr && decimalPoint() == ",") {
                active = name;
                return;
            }
        }
        std::setlocale(LC_ALL, before.c_str());
    }
    // The locale belongs to the whole process, so leaving it set would change number formatting
    // for the tests that follow.
    ~CommaDecimalLocale() { std::setlocale(LC_ALL, before.c_str()); }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    static std::string decimalPoint() { return std::localeconv()->decimal_point; }
    static std::string current() { return std::setlocale(LC_ALL, nullptr); }

    std::string active;  // empty: no such locale on this machine

private:
    std::string before;
};

TEST_F(EffectHostTest, TextsAreTheSameUnderACommaDecimalLocale)
{
    CommaDecimalLocale locale;
    if (locale.active.empty())
        GTEST_SKIP() << "no comma-decimal locale (tools/install-deps generates de_DE.UTF-8)";
    // The expected texts are the ones used without the locale; formatting that followed it would
    // give "50,00000" for the first row.
    for (const DisplayRow& row : kDisplayRows) {
        SCOPED_TRACE(row.display);
        plugin.set(3, row.value);
        EXPECT_EQ(text(effGetParamDisplay, 3, kVstMaxParamStrLen), row.display);
    }
    struct Row {
        const char* text;
        float value;
    };
    // The C rules: a comma ends the number.
    const Row rows[] = {{"0.25", 0.25f}, {"  .75e0", 0.75f}, {"0,25", 0.0f}, {"1,5", 1.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::string copy = row.text;
        // Reading stops at the comma in every locale: "1,5" gives 1 and "0,25" gives 0, and both
        // are still accepted with 1. A reader that followed the locale would give 1.5, clamped to
        // 1, for the former but 0.25 for the latter.
        EXPECT_EQ(plugin.dispatch(effString2Parameter, 1, 0, copy.data()), 1);
        EXPECT_EQ(plugin.get(1), row.value);
    }
    // The host's locale is still the one it set.
    EXPECT_EQ(CommaDecimalLocale::current(), locale.active);
    EXPECT_EQ(CommaDecimalLocale::decimalPoint(), ",");
}

TEST_F(EffectHostTest, OutOfRangeIndicesLeaveBuffersAndValuesUntouched)
{
    // 6 is the first index past the end. The two extremes catch range checks that do arithmetic on
    // the index or compare only one side.
    const VstInt32 indices[] = {6, 7, -1, 1000, INT_MAX, INT_MIN};
    const VstInt32 opcodes[] = {effGetParamName, effGetParamLabel, effGetParamDisplay};
    for (VstInt32 index : indices) {
        SCOPED_TRACE("index " + std::to_string(index));
        for (VstInt32 opcode : opcodes) {
            GuardedText buffer(kVstMaxParamStrLen);
            EXPECT_EQ(plugin.dispatch(opcode, index, 0, buffer.text()), 0);
            EXPECT_TRUE(buffer.untouched()) << "opcode " << opcode;
        }
        GuardedText program(kVstMaxProgNameLen);
        EXPECT_EQ(plugin.dispatch(effGetProgramNameIndexed, index, 0, program.text()), 0);
        EXPECT_TRUE(program.untouched());
        GuardedText parse(kVstMaxParamStrLen);
        // A text that parses well, so the index is the one reason to refuse it. No parameter
        // starts at 0.3, so a value stored in the wrong place shows in the check after the loop.
        std::strcpy(parse.text(), "0.3");
        EXPECT_EQ(plugin.dispatch(effString2Parameter, index, 0, parse.text()), 0);
        EXPECT_EQ(plugin.dispatch(effCanBeAutomated, index), 0);

        EXPECT_EQ(plugin.get(index), 0.0f);
        plugin.set(index, 0.3f);
    }
    for (VstInt32 i = 0; i < 6; ++i) EXPECT_EQ(plugin.get(i), kDefaults[i]);
    // No model setting changed either: the output equals a fresh plug-in's.
    Plugin fresh;
    std::vector<float> in(512), a(512), b(512);
    for (size_t n = 0; n < in.size(); ++n) in[n] = 0.3f * std::sin(0.05f * static_cast<float>(n));
    float* inputs[2] = {in.data(), nullptr};
    float* outA[2] = {a.data(), nullptr};
    float* outB[2] = {b.data(), nullptr};
    // Both instances process their first block here, so equal settings must give equal samples,
    // compared bit for bit. The null second channel is allowed.
    plugin.record->processReplacing(plugin.record, inputs, outA, 512);
    fresh.record->processReplacing(fresh.record, inputs, outB, 512);
    EXPECT_EQ(a, b);
}

// The rows share one plug-in and build on each other: a refused row expects the value the last
// accepted row for that index left. The three NaN texts therefore expect 0.25, set by "0x1p-2"
// just before them.
TEST_F(EffectHostTest, String2ParameterReadsTheWholeTextClampsAndRefusesOnlyNaN)
{
    struct Row {
        VstInt32 index;
        std::string text;
        VstIntPtr result;
        float value;  // of parameter `index` afterwards
        const char* display;
    };
    const std::string longDigits = "0." + std::string(2000, '5');
    // Past the first 63 characters: only a reader of the whole text gets these.
    const std::string longZerosThenOne = std::string(2000, '0') + "1";
    const std::string longZerosThenFraction = std::string(100, '0') + "0.25";
    // The 1 stands at the 81st decimal place, so the exponent brings it back to 0.1. A reader that
    // stopped early would miss both and get 0.
    const std::string longTiny = "0." + std::string(80, '0') + "1e80";
    const Row rows[] = {
        {0, "0.25", 1, 0.25f, "25.00000"},
        {1, "abc", 1, 0.0f, "0.000000"},
        {2, "1.7", 1, 1.0f, "100.0000"},
        {3, "-3", 1, 0.0f, "0.000000"},
        {4, "", 1, 0.0f, "0.000000"},
        {5, "  0.5 dB", 1, 0.5f, "50.00000"},
        {0, longDigits, 1, 0.5555556f, "55.55555"},
        {1, longZerosThenOne, 1, 1.0f, "100.0000"},
        {3, longZerosThenFraction, 1, 0.25f, "25.00000"},
        {4, longTiny, 1, 0.1f, "10.00000"},
        // Beyond a float's range: read as an infinity or zero, then clamped.
        {2, "inf", 1, 1.0f, "100.0000"},
        {2, "-infinity", 1, 0.0f, "0.000000"},
        {2, "1e39", 1, 1.0f, "100.0000"},
        {2, "-1e39", 1, 0.0f, "0.000000"},
        {2, "1e-400", 1, 0.0f, "0.000000"},
        {2, "1e400", 1, 1.0f, "100.0000"},
        {2, "0x1p-2", 1, 0.25f, "25.00000"},
        // Refused: a NaN would pass the clamp. Nothing changes.
        {2, "nan", 0, 0.25f, "25.00000"},
        {2, "-nan", 0, 0.25f, "25.00000"},
        {2, "NAN(123)", 0, 0.25f, "25.00000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 20) + (row.text.size() > 20 ? "..." : ""));
        // Sized to the text and its terminator, with nothing spare behind it, and writable because
        // the dispatcher takes a plain void pointer.
        std::vector<char> buffer(row.text.begin(), row.text.end());
        buffer.push_back('\0');
        EXPECT_EQ(plugin.dispatch(effString2Parameter, row.index, 0, buffer.data()), row.result);
        EXPECT_EQ(plugin.get(row.index), row.value);
        EXPECT_EQ(text(effGetParamDisplay, row.index, kVstMaxParamStrLen), row.display);
    }
    // A null text only asks whether the function exists.
    EXPECT_EQ(plugin.dispatch(effString2Parameter, 0, 0, nullptr), 1);
    // Still the value from the long digits row: the question with a null text stored nothing.
    EXPECT_EQ(plugin.get(0), 0.5555556f);
    EXPECT_EQ(plugin.dispatch(effString2Parameter, 6, 0, const_cast<char*>("0.5")), 0);

    // The refused texts left the model as the accepted ones set it.
    Plugin reference;
    // The last accepted value for each index in the rows above. For index 0, 0.25 was replaced by
    // 0.5555556.
    const float accepted[6] = {0.5555556f, 1.0f, 0.25f, 0.25f, 0.1f, 0.5f};
    for (VstInt32 i = 0; i < 6; ++i) reference.set(i, accepted[i]);
    std::vector<float> in(2048), a(2048), b(2048);
    for (size_t n = 0; n < in.size(); ++n) in[n] = 0.5f * std::sin(0.02f * static_cast<float>(n));
    float* inputs[2] = {in.data(), nullptr};
    float* outA[2] = {a.data(), nullptr};
    float* outB[2] = {b.data(), nullptr};
    plugin.record->processReplacing(plugin.record, inputs, outA, 2048);
    reference.record->processReplacing(reference.record, inputs, outB, 2048);
    EXPECT_EQ(a, b);
    for (float v : a) ASSERT_TRUE(std::isfinite(v));
}

TEST_F(EffectHostTest, NonFiniteParameterValuesAreIgnored)
{
    // Unlike finite values out of range, which are stored, these leave the old value in place. An
    // infinity given as text is treated differently again: there it is clamped to 0 or 1.
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY};
    for (float v : bad)
        for (VstInt32 i = 0; i < 6; ++i) plugin.set(i, v);
    for (VstInt32 i = 0; i < 6; ++i) EXPECT_EQ(plugin.get(i), kDefaults[i]);
    std::vector<float> in(1024, 0.1f), out(1024);
    float* inputs[2] = {in.data(), nullptr};
    float* outputs[2] = {out.data(), nullptr};
    plugin.record->processReplacing(plugin.record, inputs, outputs, 1024);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

// The match is on the whole text and its case: one letter short, a trailing space, a capital or an
// extra character all give 0. A null text also gives 0, where effString2Parameter answers a null
// with 1.
TEST_F(EffectHostTest, CanDoAnswersYesToItsSevenTextsOnly)
{
    struct Row {
        const char* text;
        VstIntPtr answer;
    };
    const Row rows[] = {
        {"plugAsChannelInsert", 1},
        {"plugAsSend", 1},
        {"1in1out", 1},
        {"1in2out", 1},
        {"2in1out", 1},
        {"2in2out", 1},
        {"bypass", 1},
        {"receiveVstEvents", 0},
        {"midiProgramNames", 0},
        {"receiveVstMidiEvent", 0},
        {"sendVstEvents", 0},
        {"", 0},
        {"bypas", 0},
        {"bypass ", 0},
        {"Bypass", 0},
        {"2in2outX", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::string copy = row.text;
        EXPECT_EQ(plugin.dispatch(effCanDo, 0, 0, copy.data()), row.answer);
    }
    EXPECT_EQ(plugin.dispatch(effCanDo, 0, 0, nullptr), 0);
}

TEST_F(EffectHostTest, TheOneProgram)
{
    // Starts at a value the call is not expected to return, so the 1 checked below must come from
    // the dispatcher.
    VstIntPtr result = -1;
    EXPECT_EQ(text(effGetProgramNameIndexed, 0, kVstMaxProgNameLen, &result, 0),
              "Northern Tube Select");
    EXPECT_EQ(result, 1);
    // The same question with 5 as its value argument: the answer depends on the index alone.
    EXPECT_EQ(text(effGetProgramNameIndexed, 0, kVstMaxProgNameLen, &result, 5),
              "Northern Tube Select");
    EXPECT_EQ(result, 1);
    GuardedText other(kVstMaxProgNameLen);
    EXPECT_EQ(plugin.dispatch(effGetProgramNameIndexed, 1, 0, other.text()), 0);
    EXPECT_TRUE(other.untouched());

    // A 30-character name keeps its first 24; the values stay.
    std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    plugin.dispatch(effSetProgramName, 0, 0, name.data());
    // The cut name ends at "X". Both name queries must give it, so they cannot keep separate
    // copies that drift apart.
    EXPECT_EQ(text(effGetProgramName, 0, kVstMaxProgNameLen), name.substr(0, 24));
    EXPECT_EQ(text(effGetProgramNameIndexed, 0, kVstMaxProgNameLen), name.substr(0, 24));
    for (VstInt32 i = 0; i < 6; ++i) EXPECT_EQ(plugin.get(i), kDefaults[i]);

    // Program numbers other than 0 change nothing; 0 re-applies the values.
    plugin.set(2, 0.1f);
    plugin.dispatch(effSetProgram, 0, 1);
    plugin.dispatch(effSetProgram, 0, -1);
    EXPECT_EQ(plugin.dispatch(effGetProgram), 0);
    EXPECT_EQ(plugin.get(2), 0.1f);
    // Selecting program 0 applies the current values, not the starting ones: parameter 2 stays at
    // 0.1 and does not return to 0.4.
    plugin.dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(plugin.get(2), 0.1f);
    EXPECT_EQ(plugin.dispatch(effGetProgram), 0);
}

// Runs `frames` frames of a test signal through a fresh plug-in.
struct Block {
    // Both inputs hold the same sine, peaking at 0.4 times `scale`. The outputs start at 7, a
    // level that marks samples nobody has written. The tests make the processing calls themselves.
    std::vector<float> in0, in1, out0, out1;
    explicit Block(int frames, float scale = 1.0f)
        : in0(frames), in1(frames), out0(frames, 7.0f), out1(frames, 7.0f)
    {
        for (int n = 0; n < frames; ++n) {
            in0[n] = scale * 0.4f * std::sin(0.031f * static_cast<float>(n));
            in1[n] = in0[n];
        }
    }
};

TEST_F(EffectHostTest, ChannelsAndFrameCounts)
{
    const int frames = 600;
    // Two equal inputs reach the model at twice their level.
    Block both(frames), doubled(frames, 2.0f);
    {
        // Two new instances, because processing moves an instance's state on and a reused one
        // would start its block from a different point.
        Plugin a, b;
        float* inA[2] = {both.in0.data(), both.in1.data()};
        float* outA[2] = {both.out0.data(), both.out1.data()};
        // One channel at scale 2 peaks at 0.8, the sum of two equal channels at 0.4. Doubling is
        // exact in floating point, so the outputs can be compared for equality.
        float* inB[2] = {doubled.in0.data(), nullptr};
        float* outB[2] = {doubled.out0.data(), doubled.out1.data()};
        a.record->processReplacing(a.record, inA, outA, frames);
        b.record->processReplacing(b.record, inB, outB, frames);
        EXPECT_EQ(both.out0, doubled.out0);
        EXPECT_EQ(both.out0, both.out1);
        EXPECT_EQ(doubled.out0, doubled.out1);
    }
    // A null second output: channel 0 as before, nothing else written.
    {
        Plugin a;
        Block one(frames, 2.0f);
        std::vector<float> guard(frames, 7.0f);
        float* in[2] = {one.in0.data(), nullptr};
        float* out[2] = {one.out0.data(), nullptr};
        a.record->processReplacing(a.record, in, out, frames);
        EXPECT_EQ(one.out0, doubled.out0);
        // The second buffer was not handed over, so it must still hold its 7s.
        EXPECT_EQ(one.out1, guard);
    }
    // 0 or negative counts touch nothing and leave the model where it was.
    {
        Plugin a, b;
        Block idle(frames);
        const std::vector<float> untouched(frames, 7.0f);
        float* in[2] = {idle.in0.data(), idle.in1.data()};
        float* out[2] = {idle.out0.data(), idle.out1.data()};
        // Both entries are tried. INT_MIN is included because it has no positive counterpart, so
        // code that negates the count would overflow.
        for (VstInt32 count : {0, -1, -1024, INT_MIN}) {
            a.record->processReplacing(a.record, in, out, count);
            a.record->process(a.record, in, out, count);
        }
        EXPECT_EQ(idle.out0, untouched);
        EXPECT_EQ(idle.out1, untouched);
        Block ref(frames);
        float* inRef[2] = {ref.in0.data(), ref.in1.data()};
        float* outRef[2] = {ref.out0.data(), ref.out1.data()};
        // Had the empty calls advanced the model, this block would differ from the first block of
        // `b`, which received no such calls.
        a.record->processReplacing(a.record, in, out, frames);
        b.record->processReplacing(b.record, inRef, outRef, frames);
        EXPECT_EQ(idle.out0, ref.out0);
    }
    // Missing channel arrays or first channels are refused.
    {
        Plugin a;
        Block none(4);
        float* nullFirst[2] = {nullptr, none.in1.data()};
        float* out[2] = {none.out0.data(), none.out1.data()};
        a.record->processReplacing(a.record, nullptr, out, 4);
        a.record->processReplacing(a.record, nullFirst, out, 4);
        // The arrays change places here: `out` serves as valid input and `nullFirst` as an output
        // list without a first channel.
        a.record->processReplacing(a.record, out, nullFirst, 4);
        EXPECT_EQ(none.out0, std::vector<float>(4, 7.0f));
    }
}

TEST_F(EffectHostTest, AccumulatingEntryAddsTheReplacingResult)
{
    const int frames = 300;
    Plugin a, b;
    Block add(frames), replace(frames);
    float* inA[2] = {add.in0.data(), add.in1.data()};
    float* outA[2] = {add.out0.data(), add.out1.data()};
    float* inB[2] = {replace.in0.data(), replace.in1.data()};
    float* outB[2] = {replace.out0.data(), replace.out1.data()};
    a.record->process(a.record, inA, outA, frames);
    b.record->processReplacing(b.record, inB, outB, frames);
    for (int n = 0; n < frames; ++n) {
        // The buffer held 7 before the call, so adding gives 7 plus the sample the replacing entry
        // writes. The test does the same float addition, which lets it ask for exact equality.
        ASSERT_EQ(add.out0[n], 7.0f + replace.out0[n]) << n;
        ASSERT_EQ(add.out1[n], 7.0f + replace.out1[n]) << n;
    }
}

TEST_F(EffectHostTest, EditorRectangleAndCloseThroughTheDispatcher)
{
    // The host passes the address of a pointer and the plug-in fills it in. The rectangle stays
    // the plug-in's, so the test does not free it.
    ERect* rect = nullptr;
    EXPECT_EQ(plugin.dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    // With top and left at 0, bottom and right are the height and width: 614 wide and 111 high.
    EXPECT_EQ(rect->bottom, 111);
    EXPECT_EQ(rect->right, 614);
    EXPECT_EQ(plugin.dispatch(effEditClose), 0);  // closing a closed editor is harmless
    EXPECT_EQ(plugin.dispatch(effEditIdle), 0);
}

TEST_F(EffectHostTest, SampleRateChangesKeepTheOutputFinite)
{
    const float rates[] = {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
    for (float rate : rates) {
        SCOPED_TRACE(rate);
        // A new plug-in for each rate, so no state from the previous rate carries over. The rate
        // is set before effMainsChanged switches processing on.
        Plugin a;
        a.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        a.dispatch(effMainsChanged, 0, 1);
        // The same 4096 frames last about half a second at 8000 and about 21 milliseconds at
        // 192000.
        Block block(4096);
        float* in[2] = {block.in0.data(), block.in1.data()};
        float* out[2] = {block.out0.data(), block.out1.data()};
        a.record->processReplacing(a.record, in, out, 4096);
        for (float v : block.out0) ASSERT_TRUE(std::isfinite(v));
    }
}

}  // namespace
