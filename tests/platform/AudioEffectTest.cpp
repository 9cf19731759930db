// The VST layer as a host sees it: the record, the dispatcher's forwarding to
// the virtual functions, the host callback traffic and the entry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioEffect.h"

namespace {

// One logged call, used for both directions of traffic: functions the layer calls on the effect or
// editor, and opcodes the effect sends to the host. The fields after the name default to zero or
// null, so an expected value such as {"open"} also demands that no argument was logged.
struct Call {
    std::string what;
    VstIntPtr a = 0;
    VstIntPtr b = 0;
    const void* ptr = nullptr;
    float opt = 0.0f;
    bool operator==(const Call& o) const
    {
        // Pointers are compared by address, so a test proves that the same buffer was passed on,
        // not an equal one. NaN never equals itself, so two NaN values are matched explicitly;
        // otherwise a call logged with NaN could not equal its own copy.
        return what == o.what && a == o.a && b == o.b && ptr == o.ptr
               && (opt == o.opt || (std::isnan(opt) && std::isnan(o.opt)));
    }
};

// Lets a failed comparison print a readable call such as setProgram(0, 0, 0, 0). It has to stay in
// the same namespace as Call, because argument-dependent lookup is how gtest finds it.
std::ostream& operator<<(std::ostream& os, const Call& c)
{
    return os << c.what << "(" << c.a << ", " << c.b << ", " << c.ptr << ", " << c.opt << ")";
}

// Global because the host callback is a plain function with no context argument to carry a log. It
// outlives single tests, so each test that checks it must start from a cleared list.
std::vector<Call> hostCalls;
// What the host answers to the version question. The entry test sets it to 0 to play a host that
// must be refused, then puts it back to 2400.
VstIntPtr hostVersion = 2400;

// Plays the host. The opcode becomes part of the logged name, so opcode 6 with index 0 and value 1
// reads as {"host6", 0, 1}. Every opcode other than the version question is answered with 0.
VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    hostCalls.push_back({"host" + std::to_string(opcode), index, value, ptr, opt});
    return opcode == audioMasterVersion ? hostVersion : 0;
}

// Logs every virtual function the dispatcher and the record can reach.
class ProbeEffect : public AudioEffectX {
public:
    std::vector<Call> calls;
    // Makes getParameter throw on demand, to test that the exception does not leave the record's
    // callback.
    bool throwOnGetParameter = false;
    // Static because the entry test has to arm it before any object exists: there the effect is
    // created inside VSTPluginMain, out of the test's reach.
    static bool throwInConstructor;

    // One program and three parameters; the record test expects to read these two numbers back.
    explicit ProbeEffect(audioMasterCallback callback) : AudioEffectX(callback, 1, 3)
    {
        // Thrown after the base constructor has finished, so the language unwinds a fully built
        // AudioEffectX before the exception reaches the entry.
        if (throwInConstructor) throw std::runtime_error("refused");
    }

    // The trailing defaults match those of Call, so an override names only the arguments it
    // received and the log entry still equals a short expected value.
    void log(const char* what, VstIntPtr a = 0, VstIntPtr b = 0, const void* ptr = nullptr,
             float opt = 0.0f)
    {
        calls.push_back({what, a, b, ptr, opt});
    }

    void open() override { log("open"); }
    void close() override { log("close"); }
    void suspend() override { log("suspend"); }
    void resume() override { log("resume"); }
    void setSampleRate(float fs) override { log("setSampleRate", 0, 0, nullptr, fs); }
    void setBlockSize(VstInt32 n) override { log("setBlockSize", n); }
    void processReplacing(float** in, float** out, VstInt32 n) override
    {
        log("processReplacing", n, 0, in);
        // Overwrites the output with twice the input, while process adds the input to it. The
        // different arithmetic shows from the sample alone which of the two ran and whether the
        // old content was kept.
        out[0][0] = in[0][0] * 2.0f;
    }
    // Only logs and never touches the channels, so a test may pass arrays whose channel pointers
    // are null.
    void processDoubleReplacing(double** in, double**, VstInt32 n) override
    {
        log("processDoubleReplacing", n, 0, in);
    }
    void process(float** in, float** out, VstInt32 n) override
    {
        log("process", n, 0, in);
        out[0][0] += in[0][0];
    }
    void setParameter(VstInt32 index, float value) override
    {
        log("setParameter", index, 0, nullptr, value);
    }
    float getParameter(VstInt32 index) override
    {
        // Throws before logging, so a failed read leaves no entry in calls.
        if (throwOnGetParameter) throw std::runtime_error("boom");
        log("getParameter", index);
        // The value is computed from the index and not from anything set earlier: index 2 gives
        // 0.5 even after setParameter(2, 0.75).
        return 0.25f * static_cast<float>(index);
    }
    VstInt32 getProgram() override
    {
        log("getProgram");
        // An arbitrary but recognisable answer. The integer results here (5, 7, 11 to 16) differ
        // from each other, so a result returned from the wrong function shows up in the opcode
        // table.
        return 7;
    }
    void setProgram(VstInt32 p) override { log("setProgram", p); }
    void setProgramName(char* name) override { log("setProgramName", 0, 0, name); }
    void getProgramName(char* name) override { log("getProgramName", 0, 0, name); }
    void getParameterLabel(VstInt32 i, char* t) override { log("getParameterLabel", i, 0, t); }
    void getParameterDisplay(VstInt32 i, char* t) override { log("getParameterDisplay", i, 0, t); }
    void getParameterName(VstInt32 i, char* t) override { log("getParameterName", i, 0, t); }
    VstInt32 getChunk(void** data, bool isPreset) override
    {
        // The preset flag goes into the first slot here, but into the second in setChunk, where
        // the first is taken by the size.
        log("getChunk", isPreset, 0, data);
        return 11;
    }
    VstInt32 setChunk(void* data, VstInt32 size, bool isPreset) override
    {
        log("setChunk", size, isPreset, data);
        return 12;
    }
    VstInt32 processEvents(VstEvents* e) override
    {
        log("processEvents", 0, 0, e);
        return 1;
    }
    bool canParameterBeAutomated(VstInt32 i) override
    {
        log("canParameterBeAutomated", i);
        return true;
    }
    bool string2parameter(VstInt32 i, char* t) override
    {
        log("string2parameter", i, 0, t);
        return true;
    }
    bool getProgramNameIndexed(VstInt32 category, VstInt32 i, char* t) override
    {
        log("getProgramNameIndexed", category, i, t);
        return true;
    }
    bool getInputProperties(VstInt32 i, VstPinProperties* p) override
    {
        log("getInputProperties", i, 0, p);
        return true;
    }
    bool getOutputProperties(VstInt32 i, VstPinProperties* p) override
    {
        log("getOutputProperties", i, 0, p);
        return true;
    }
    VstPlugCategory getPlugCategory() override
    {
        log("getPlugCategory");
        return kPlugCategEffect;
    }
    bool setSpeakerArrangement(VstSpeakerArrangement* in, VstSpeakerArrangement* out) override
    {
        // A call has room for one pointer only, so the input arrangement is logged as an integer
        // and the output arrangement as the pointer. Swapped arguments would therefore not match.
        log("setSpeakerArrangement", reinterpret_cast<VstIntPtr>(in), 0, out);
        return true;
    }
    bool setBypass(bool on) override
    {
        log("setBypass", on);
        return true;
    }
    bool getEffectName(char* t) override
    {
        log("getEffectName", 0, 0, t);
        return true;
    }
    bool getVendorString(char* t) override
    {
        log("getVendorString", 0, 0, t);
        return true;
    }
    bool getProductString(char* t) override
    {
        log("getProductString", 0, 0, t);
        return true;
    }
    VstInt32 getVendorVersion() override
    {
        log("getVendorVersion");
        return 5;
    }
    VstIntPtr vendorSpecific(VstInt32 i, VstIntPtr v, void* p, float o) override
    {
        log("vendorSpecific", i, v, p, o);
        return 13;
    }
    VstInt32 canDo(char* t) override
    {
        log("canDo", 0, 0, t);
        return 1;
    }
    VstInt32 getGetTailSize() override
    {
        log("getGetTailSize");
        return 14;
    }
    bool getParameterProperties(VstInt32 i, VstParameterProperties* p) override
    {
        log("getParameterProperties", i, 0, p);
        return true;
    }
    VstInt32 getVstVersion() override
    {
        log("getVstVersion");
        return 2400;
    }
    VstInt32 startProcess() override
    {
        log("startProcess");
        return 15;
    }
    VstInt32 stopProcess() override
    {
        log("stopProcess");
        return 16;
    }
    bool setProcessPrecision(VstInt32 p) override
    {
        log("setProcessPrecision", p);
        return true;
    }

    // Base behaviour reachable from the derived class.
    using AudioEffect::float2string;
};
// Must be false again whenever a test ends, since every ProbeEffect built afterwards, including
// the one in SetUp, reads it.
bool ProbeEffect::throwInConstructor = false;

// Overrides nothing but the one pure function: the layer's defaults.
class PlainEffect : public AudioEffectX {
public:
    // Two parameters, so the default automation answer is yes for indices 0 and 1 and no for 2 and
    // -1.
    explicit PlainEffect(audioMasterCallback callback) : AudioEffectX(callback, 1, 2) {}
    void processReplacing(float**, float**, VstInt32) override {}
};

// Editor that logs into a vector owned by the test. Constructing it with an owner is enough to
// register it with that effect; the tests make no separate call for this.
class RecordingEditor : public AEffEditor {
public:
    std::vector<Call>* calls;
    // The order is top, left, bottom, right, so this is 614 wide and 111 high.
    ERect rect{0, 0, 111, 614};
    RecordingEditor(AudioEffect* owner, std::vector<Call>* log) : AEffEditor(owner), calls(log) {}
    // Hands out the address of its own member, so the rectangle a host receives is valid only
    // while the editor lives.
    bool getRect(ERect** r) override
    {
        calls->push_back({"editor.getRect", 0, 0, r});
        *r = &rect;
        return true;
    }
    bool open(void* p) override
    {
        calls->push_back({"editor.open", 0, 0, p});
        return true;
    }
    void close() override { calls->push_back({"editor.close"}); }
    void idle() override { calls->push_back({"editor.idle"}); }
};

// Gives each test a fresh probe effect and its record. The effect is not held by a smart pointer
// because the close opcode deletes it, as it would under a real host; a test must not delete it as
// well.
class AudioEffectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared before the effect is built, so host traffic caused by the constructor would be
        // seen by the tests that expect an empty list.
        hostCalls.clear();
        hostVersion = 2400;
        effect = new ProbeEffect(host);
        record = effect->getAeffect();
    }
    void TearDown() override
    {
        // Deletes the effect together with a registered editor, after which both fixture pointers
        // dangle. The check covers a SetUp that failed before the record was fetched.
        if (record) record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
    }
    // Goes through the function pointer in the record, not through the effect's own virtual
    // dispatcher, so the checks on the record are exercised too.
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f)
    {
        return record->dispatcher(record, opcode, index, value, ptr, opt);
    }

    ProbeEffect* effect = nullptr;
    AEffect* record = nullptr;
};

TEST_F(AudioEffectTest, RecordHoldsTheLayoutAndDefaultsHostsRead)
{
    EXPECT_EQ(record->magic, 0x56737450);
    EXPECT_EQ(record->object, effect);
    EXPECT_EQ(record->user, nullptr);
    EXPECT_EQ(record->numPrograms, 1);
    EXPECT_EQ(record->numParams, 3);
    EXPECT_EQ(record->numInputs, 1);
    EXPECT_EQ(record->numOutputs, 2);
    // A new effect announces no abilities; each bit appears only after the matching call below.
    EXPECT_EQ(record->flags, 0);
    EXPECT_EQ(record->version, 1);
    EXPECT_EQ(record->ioRatio, 1.0f);
    for (char c : record->future) EXPECT_EQ(c, 0);

    effect->setUniqueID(vstFourCC('6', '6', '6', '1'));
    effect->setNumInputs(2);
    effect->canProcessReplacing();
    // The first character ends up in the highest byte: '6' is 0x36 and '1' is 0x31, which gives
    // 0x36363631.
    EXPECT_EQ(record->uniqueID, 0x36363631);
    EXPECT_EQ(record->numInputs, 2);
    EXPECT_EQ(record->flags, effFlagsCanReplacing);
    effect->programsAreChunks();
    effect->canDoubleReplacing();
    EXPECT_EQ(record->flags,
              effFlagsCanReplacing | effFlagsProgramChunks | effFlagsCanDoubleReplacing);
    // Passing false clears that one bit and leaves the others, so only the replacing flag set
    // earlier remains.
    effect->programsAreChunks(false);
    effect->canDoubleReplacing(false);
    EXPECT_EQ(record->flags, effFlagsCanReplacing);
}

TEST_F(AudioEffectTest, EveryOpcodeReachesItsFunctionWithItsArguments)
{
    // Used mainly for its address. The probe's overrides log the pointers they get and never read
    // or write through them, so the same buffer can pose as text, events or pin properties.
    char text[80] = {};
    void* chunk = nullptr;
    // An address eight bytes into the buffer, different from text itself, so that the two
    // arrangement pointers can be told apart. It is never dereferenced.
    auto* arrangement = reinterpret_cast<VstSpeakerArrangement*>(text + 8);
    struct Row {
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr value;
        void* ptr;
        float opt;
        Call expected;
        VstIntPtr result;
    };
    // Most rows pass index and ptr straight on, but some rearrange them. The program name opcode
    // with index 3 and value 9 must arrive as category 9, program 3. Mains changed picks suspend
    // for value 0 and resume for 1. The chunk size, 40, comes from value. A null text is still
    // forwarded for string2parameter, unlike for the opcodes that need a buffer.
    const Row rows[] = {
        {effOpen, 0, 0, nullptr, 0, {"open"}, 0},
        {effSetProgram, 0, 0, nullptr, 0, {"setProgram", 0}, 0},
        {effGetProgram, 0, 0, nullptr, 0, {"getProgram"}, 7},
        {effSetProgramName, 0, 0, text, 0, {"setProgramName", 0, 0, text}, 0},
        {effGetProgramName, 0, 0, text, 0, {"getProgramName", 0, 0, text}, 0},
        {effGetParamLabel, 2, 0, text, 0, {"getParameterLabel", 2, 0, text}, 0},
        {effGetParamDisplay, 1, 0, text, 0, {"getParameterDisplay", 1, 0, text}, 0},
        {effGetParamName, 6, 0, text, 0, {"getParameterName", 6, 0, text}, 0},
        {effSetSampleRate, 0, 0, nullptr, 96000.0f, {"setSampleRate", 0, 0, nullptr, 96000.0f}, 0},
        {effSetBlockSize, 0, 512, nullptr, 0, {"setBlockSize", 512}, 0},
        {effMainsChanged, 0, 0, nullptr, 0, {"suspend"}, 0},
        {effMainsChanged, 0, 1, nullptr, 0, {"resume"}, 0},
        {effGetChunk, 1, 0, &chunk, 0, {"getChunk", 1, 0, &chunk}, 11},
        {effSetChunk, 0, 40, text, 0, {"setChunk", 40, 0, text}, 12},
        {effProcessEvents, 0, 0, text, 0, {"processEvents", 0, 0, text}, 1},
        {effCanBeAutomated, 2, 0, nullptr, 0, {"canParameterBeAutomated", 2}, 1},
        {effString2Parameter, 1, 0, text, 0, {"string2parameter", 1, 0, text}, 1},
        {effString2Parameter, 1, 0, nullptr, 0, {"string2parameter", 1, 0, nullptr}, 1},
        {effGetProgramNameIndexed, 3, 9, text, 0, {"getProgramNameIndexed", 9, 3, text}, 1},
        {effGetInputProperties, 1, 0, text, 0, {"getInputProperties", 1, 0, text}, 1},
        {effGetOutputProperties, 0, 0, text, 0, {"getOutputProperties", 0, 0, text}, 1},
        {effGetPlugCategory, 0, 0, nullptr, 0, {"getPlugCategory"}, kPlugCategEffect},
        {effSetSpeakerArrangement,
         0,
         reinterpret_cast<VstIntPtr>(arrangement),
         text,
         0,
         {"setSpeakerArrangement", reinterpret_cast<VstIntPtr>(arrangement), 0, text},
         1},
        {effSetBypass, 0, 1, nullptr, 0, {"setBypass", 1}, 1},
        {effGetEffectName, 0, 0, text, 0, {"getEffectName", 0, 0, text}, 1},
        {effGetVendorString, 0, 0, text, 0, {"getVendorString", 0, 0, text}, 1},
        {effGetProductString, 0, 0, text, 0, {"getProductString", 0, 0, text}, 1},
        {effGetVendorVersion, 0, 0, nullptr, 0, {"getVendorVersion"}, 5},
        {effVendorSpecific, 4, 8, text, 0.5f, {"vendorSpecific", 4, 8, text, 0.5f}, 13},
        {effCanDo, 0, 0, text, 0, {"canDo", 0, 0, text}, 1},
        {effGetTailSize, 0, 0, nullptr, 0, {"getGetTailSize"}, 14},
        {effGetParameterProperties, 2, 0, text, 0, {"getParameterProperties", 2, 0, text}, 1},
        {effGetVstVersion, 0, 0, nullptr, 0, {"getVstVersion"}, 2400},
        {effStartProcess, 0, 0, nullptr, 0, {"startProcess"}, 15},
        {effStopProcess, 0, 0, nullptr, 0, {"stopProcess"}, 16},
        {effSetProcessPrecision, 0, 1, nullptr, 0, {"setProcessPrecision", 1}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("opcode " + std::to_string(row.opcode));
        // Emptied for each row, so the size check below means exactly one function ran for this
        // opcode.
        effect->calls.clear();
        EXPECT_EQ(dispatch(row.opcode, row.index, row.value, row.ptr, row.opt), row.result);
        // Stops the test here on a mismatch, because indexing an empty vector on the next line
        // would be undefined.
        ASSERT_EQ(effect->calls.size(), 1u);
        EXPECT_EQ(effect->calls[0], row.expected);
    }
    // The probe's resume only logs, so not even switching the mains on asks the host for anything.
    EXPECT_TRUE(hostCalls.empty());
}

TEST_F(AudioEffectTest, UnknownOpcodesAndUnsafeArgumentsAnswerZeroAndCallNothing)
{
    struct Row {
        VstInt32 opcode;
        VstIntPtr value;
    };
    // Each row is sent with index 0 and a null ptr, so for the buffer opcodes the null alone must
    // cause the refusal. The effect has one program, which makes 0 the only valid number and 1 the
    // first one out of range.
    const Row rows[] = {
        // Opcodes outside the interface's list, and ones this layer does not serve.
        {9, 0},
        {16, 0},
        {17, 0},
        {18, 0},
        {20, 0},
        {21, 0},
        {28, 0},
        {30, 0},
        {31, 0},
        {32, 0},
        {36, 0},
        {43, 0},
        {46, 0},
        {53, 0},
        {57, 0},
        {59, 0},
        {70, 0},
        {78, 0},
        {-1, 0},
        {1000, 0},
        {std::numeric_limits<VstInt32>::max(), 0},
        // Null buffers for opcodes that write or read through ptr.
        {effSetProgramName, 0},
        {effGetProgramName, 0},
        {effGetParamLabel, 0},
        {effGetParamDisplay, 0},
        {effGetParamName, 0},
        {effGetChunk, 0},
        {effGetProgramNameIndexed, 0},
        {effGetInputProperties, 0},
        {effGetOutputProperties, 0},
        {effGetEffectName, 0},
        {effGetVendorString, 0},
        {effGetProductString, 0},
        {effCanDo, 0},
        {effGetParameterProperties, 0},
        // Program numbers the effect does not have.
        {effSetProgram, 1},
        {effSetProgram, -1},
        // Editor opcodes without an editor.
        {effEditGetRect, 0},
        {effEditOpen, 0},
        {effEditClose, 0},
        {effEditIdle, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("opcode " + std::to_string(row.opcode) + " value "
                     + std::to_string(row.value));
        effect->calls.clear();
        EXPECT_EQ(dispatch(row.opcode, 0, row.value, nullptr, 0.0f), 0);
        // The streamed message is evaluated only when the check fails, that is when there is an
        // entry, so calls[0] is not read from an empty vector.
        EXPECT_TRUE(effect->calls.empty()) << effect->calls[0];
    }
    // A record that is not ours, or null, is refused at the door.
    AEffect stranger = *record;
    // The copy still holds the real object and function pointers. Only the changed magic differs,
    // so it must be the reason for the refusal.
    stranger.magic = 0;
    EXPECT_EQ(record->dispatcher(&stranger, effGetVendorVersion, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(record->dispatcher(nullptr, effGetVendorVersion, 0, 0, nullptr, 0.0f), 0);
    // The probe would have answered 0.25 for index 1, so 0 shows that the call stopped before
    // reaching it.
    EXPECT_EQ(record->getParameter(nullptr, 1), 0.0f);
    record->setParameter(nullptr, 1, 0.5f);
    EXPECT_TRUE(effect->calls.empty());
}

TEST_F(AudioEffectTest, RecordEntriesReachTheirFunctions)
{
    float in0[1] = {1.5f}, out0[1] = {10.0f};
    // The record reports one input and two outputs, yet the second channel may stay null here
    // because the probe touches channel 0 only.
    float* inputs[2] = {in0, nullptr};
    float* outputs[2] = {out0, nullptr};
    // Traced through the samples: replacing turns 1.5 into 3.0 and discards the 10.0 that was
    // there, then process adds 1.5 and leaves 4.5.
    record->processReplacing(record, inputs, outputs, 1);
    EXPECT_EQ(out0[0], 3.0f);
    record->process(record, inputs, outputs, 1);
    EXPECT_EQ(out0[0], 4.5f);  // added to what was there
    // The array itself is not null, only its channels are, and that is enough for the call to be
    // forwarded.
    double* dinputs[2] = {nullptr, nullptr};
    record->processDoubleReplacing(record, dinputs, dinputs, 4);
    record->setParameter(record, 2, 0.75f);
    EXPECT_EQ(record->getParameter(record, 2), 0.5f);
    // Compared as a whole, so the order of the calls counts as well, and the pointers must be the
    // very arrays passed in.
    const std::vector<Call> expected = {{"processReplacing", 1, 0, inputs},
                                        {"process", 1, 0, inputs},
                                        {"processDoubleReplacing", 4, 0, dinputs},
                                        {"setParameter", 2, 0, nullptr, 0.75f},
                                        {"getParameter", 2}};
    EXPECT_EQ(effect->calls, expected);

    // Null channel arrays never reach the effect.
    effect->calls.clear();
    // One missing array is enough to drop the call: inputs, outputs and both are each tried.
    record->processReplacing(record, nullptr, outputs, 1);
    record->processReplacing(record, inputs, nullptr, 1);
    record->process(record, nullptr, nullptr, 1);
    record->processDoubleReplacing(record, nullptr, dinputs, 1);
    EXPECT_TRUE(effect->calls.empty());
}

TEST_F(AudioEffectTest, AutomationSetsTheParameterFirstThenTellsTheHost)
{
    std::vector<Call> order;
    // Replaces the logging setParameter with one that also notes how many host calls exist at that
    // moment. A count of 0 inside the function proves that the host is told afterwards.
    struct Spy : ProbeEffect {
        std::vector<Call>* order;
        Spy(std::vector<Call>* o) : ProbeEffect(host), order(o) {}
        void setParameter(VstInt32 index, float value) override
        {
            order->push_back({"setParameter", index, 0, nullptr, value});
            order->push_back({"hostCallsSoFar", static_cast<VstIntPtr>(hostCalls.size())});
        }
    };
    hostCalls.clear();
    // Lives on the stack, so it must never be sent the close opcode, which would delete it.
    Spy spy(&order);
    spy.setParameterAutomated(4, 0.3f);
    const std::vector<Call> expected = {{"setParameter", 4, 0, nullptr, 0.3f},
                                        {"hostCallsSoFar", 0}};
    EXPECT_EQ(order, expected);
    ASSERT_EQ(hostCalls.size(), 1u);
    // The index travels as index and the value as opt; the integer value stays 0.
    EXPECT_EQ(hostCalls[0], (Call{"host0", 4, 0, nullptr, 0.3f}));

    hostCalls.clear();
    // The host answers 0 to both edit opcodes, and both functions are expected to report false.
    EXPECT_FALSE(spy.beginEdit(2));
    EXPECT_FALSE(spy.endEdit(2));
    spy.masterIdle();
    EXPECT_EQ(spy.getMasterVersion(), 2400);
    // One host call for each of the four functions, in the order they were made; the version is
    // asked for again and not remembered from an earlier call.
    const std::vector<Call> traffic = {{"host43", 2}, {"host44", 2}, {"host3"}, {"host1"}};
    EXPECT_EQ(hostCalls, traffic);
}

TEST_F(AudioEffectTest, EditorOpcodesReachTheRegisteredEditor)
{
    std::vector<Call> editorCalls;
    // Allocated with new because the effect owns it from here on. Deleting it in the test or
    // placing it on the stack would end in a double delete.
    auto* editor = new RecordingEditor(effect, &editorCalls);
    EXPECT_EQ(effect->getEditor(), editor);
    EXPECT_EQ(record->flags & effFlagsHasEditor, effFlagsHasEditor);

    ERect* rect = nullptr;
    int window = 0;
    // The log must show the address of this local pointer, so the editor fills the host's variable
    // directly.
    EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->bottom, 111);
    EXPECT_EQ(rect->right, 614);
    EXPECT_EQ(dispatch(effEditOpen, 0, 0, &window), 1);
    // Idle and close return nothing on the editor, so the dispatcher answers 0 although the calls
    // arrive.
    EXPECT_EQ(dispatch(effEditIdle), 0);
    EXPECT_EQ(dispatch(effEditClose), 0);
    EXPECT_EQ(dispatch(effEditGetRect, 0, 0, nullptr), 0);  // no place to put it
    // Holds a single getRect entry although two were dispatched: the one with a null pointer must
    // be refused before the editor sees it.
    const std::vector<Call> expected = {{"editor.getRect", 0, 0, &rect},
                                        {"editor.open", 0, 0, &window},
                                        {"editor.idle"},
                                        {"editor.close"}};
    EXPECT_EQ(editorCalls, expected);
    // The effect deletes the editor when the host closes it (TearDown).
}

TEST(AEffEditorTest, BaseDefaultsAndUnregisteringOnDestruction)
{
    PlainEffect effect(host);
    {
        // May live on the stack only because the inner scope ends it before the effect, and its
        // destructor unregisters it. Otherwise the effect would try to delete it.
        AEffEditor editor(&effect);
        EXPECT_EQ(effect.getEditor(), &editor);
        EXPECT_EQ(editor.getEffect(), &effect);
        // Starts as a wrong but non-null address, so the null found afterwards proves that getRect
        // wrote it. It is not dereferenced.
        ERect* rect = reinterpret_cast<ERect*>(&effect);
        EXPECT_FALSE(editor.getRect(&rect));
        EXPECT_EQ(rect, nullptr);
        EXPECT_FALSE(editor.isOpen());
        int window = 0;
        // The result and the open state are separate: the base editor reports false and still
        // counts as open until close.
        EXPECT_FALSE(editor.open(&window));
        EXPECT_TRUE(editor.isOpen());
        editor.close();
        EXPECT_FALSE(editor.isOpen());
    }
    // An editor gone before the effect leaves no dangling pointer behind.
    EXPECT_EQ(effect.getEditor(), nullptr);
    EXPECT_EQ(effect.getAeffect()->flags & effFlagsHasEditor, 0);
}

TEST(AudioEffectDefaultsTest, NotOverriddenFunctionsGiveTheLayerAnswers)
{
    hostCalls.clear();
    // On the heap because the close opcode at the end of the test deletes it.
    auto* effect = new PlainEffect(host);
    AEffect* record = effect->getAeffect();
    auto d = [&](VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                 float opt = 0.0f) {
        return record->dispatcher(record, opcode, index, value, ptr, opt);
    };
    // Passed to several default functions as their buffer and compared at the end, which shows
    // that none of them wrote to it.
    char text[16] = "unchanged";
    void* chunk = nullptr;
    EXPECT_EQ(d(effOpen), 0);
    EXPECT_EQ(d(effMainsChanged, 0, 1), 0);
    EXPECT_EQ(d(effMainsChanged, 0, 0), 0);
    EXPECT_EQ(d(effSetBlockSize, 0, 256), 0);
    // The default functions store what the host sends, so the getters return the new block size
    // and, further down, the new rate in place of 44100.
    EXPECT_EQ(effect->getBlockSize(), 256);
    EXPECT_EQ(effect->getSampleRate(), 44100.0f);
    EXPECT_EQ(d(effSetSampleRate, 0, 0, nullptr, 48000.0f), 0);
    EXPECT_EQ(effect->getSampleRate(), 48000.0f);
    EXPECT_EQ(d(effCanBeAutomated, 0), 1);
    EXPECT_EQ(d(effCanBeAutomated, 1), 1);
    EXPECT_EQ(d(effCanBeAutomated, 2), 0);
    EXPECT_EQ(d(effCanBeAutomated, -1), 0);
    EXPECT_EQ(d(effGetParameterProperties, 0, 0, text), 0);
    EXPECT_EQ(d(effSetBypass, 0, 1), 0);
    EXPECT_EQ(d(effGetChunk, 0, 0, &chunk), 0);
    EXPECT_EQ(chunk, nullptr);
    EXPECT_EQ(d(effSetChunk, 0, 4, text), 0);
    EXPECT_EQ(d(effProcessEvents, 0, 0, text), 0);
    // The cast only satisfies the void pointer of the dispatcher. The text is a literal, so canDo
    // must not write to it.
    EXPECT_EQ(d(effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")), 0);
    EXPECT_EQ(d(effGetVstVersion), 2400);
    EXPECT_EQ(d(effGetPlugCategory), kPlugCategUnknown);
    EXPECT_EQ(d(effGetTailSize), 0);
    EXPECT_EQ(d(effString2Parameter, 0, 0, text), 0);
    EXPECT_STREQ(text, "unchanged");
    EXPECT_EQ(d(effIdentify), vstFourCC('N', 'v', 'E', 'f'));
    // resume asked canDo, which said no: nothing went to the host.
    EXPECT_TRUE(hostCalls.empty());
    // Has to come last: it deletes the effect, and record and the lambda that uses it are invalid
    // afterwards.
    EXPECT_EQ(d(effClose), 1);
}

TEST(AudioEffectDefaultsTest, ResumeAsksForMidiOnlyWhenTheEffectCanReceiveIt)
{
    struct MidiEffect : PlainEffect {
        MidiEffect() : PlainEffect(host) {}
        VstInt32 canDo(char* text) override
        {
            // The comparison yields 1 for this one text and 0 for all others, which is the only
            // difference from PlainEffect that matters to resume.
            return std::strcmp(text, "receiveVstMidiEvent") == 0;
        }
    };
    hostCalls.clear();
    MidiEffect effect;
    effect.resume();
    ASSERT_EQ(hostCalls.size(), 1u);
    // Exactly one request, with index 0 and value 1. The defaults test above covers the other
    // case, where canDo says no and nothing is sent.
    EXPECT_EQ(hostCalls[0], (Call{"host6", 0, 1}));
}

TEST(Float2StringTest, CutsToTheLimitWithoutRounding)
{
    // Built without a host callback, since formatting a number needs none.
    PlainEffect effect(nullptr);
    struct Row {
        float value;
        VstInt32 maxLen;
        const char* text;
    };
    // The limit counts sign, digits and point together. 1234567 fills eight places with its point,
    // while -1234567 needs nine and becomes "Huge!", as does 12345678. With a limit of 1 that word
    // is itself cut to "H", and a limit of 0 leaves only the terminator. Negative zero loses its
    // sign.
    const Row rows[] = {
        {50.0f, 8, "50.00000"},
        {100.0f, 8, "100.0000"},
        {0.0f, 8, "0.000000"},
        {-0.0f, 8, "0.000000"},
        {12.3456f, 8, "12.34560"},
        {0.1f, 8, "0.100000"},
        {99.99999f, 8, "99.99999"},
        {2.999999f, 8, "2.999999"},
        {0.6666667f, 8, "0.666666"},  // rounding would give 0.666667
        {1e-30f, 8, "0.000000"},
        {-5.25f, 8, "-5.25000"},
        {1234567.0f, 8, "1234567."},
        {12345678.0f, 8, "Huge!"},
        {-1234567.0f, 8, "Huge!"},
        {3.0e38f, 8, "Huge!"},
        {std::numeric_limits<float>::infinity(), 8, "inf"},
        {-std::numeric_limits<float>::infinity(), 8, "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), 8, "nan"},
        {1.5f, 3, "1.5"},
        {1.5f, 1, "H"},
        {1.5f, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " limit " + std::to_string(row.maxLen));
        char buffer[32];
        // The fill marks untouched bytes, so a write outside the permitted range can be found
        // afterwards.
        std::memset(buffer, '#', sizeof buffer);
        // Starting at offset 8 leaves a guard area in front of the text as well as behind it.
        effect.float2string(row.value, buffer + 8, row.maxLen);
        EXPECT_STREQ(buffer + 8, row.text);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(buffer[i], '#');
        // The terminator may sit at 8 + maxLen at the latest. For a limit of 8 that is byte 16, so
        // bytes 17 to 31 must still hold the fill.
        for (int i = 8 + row.maxLen + 1; i < 32; ++i) EXPECT_EQ(buffer[i], '#');
    }
}

TEST(VstStrncpyTest, CopiesAtMostTheLimitAndTerminates)
{
    char buffer[12];
    std::memset(buffer, '#', sizeof buffer);
    // The limit does not include the terminator: eight letters take bytes 0 to 7 and the zero goes
    // into byte 8, so a destination needs limit + 1 bytes.
    vst_strncpy(buffer, "abcdefghijkl", 8);
    EXPECT_STREQ(buffer, "abcdefgh");
    EXPECT_EQ(buffer[9], '#');
    // A null source counts as an empty string.
    vst_strncpy(buffer, nullptr, 8);
    EXPECT_STREQ(buffer, "");
    vst_strncpy(buffer, "ab", 8);
    EXPECT_STREQ(buffer, "ab");
    // "ab" occupies bytes 0 to 2, so byte 3 still holds the 'd' of the first copy. The standard
    // strncpy would have padded the rest with zeros.
    EXPECT_EQ(buffer[3], 'd');  // nothing written past the terminator
}

TEST_F(AudioEffectTest, ExceptionsStayInsideTheCallbacks)
{
    effect->throwOnGetParameter = true;
    EXPECT_EQ(record->getParameter(record, 1), 0.0f);
    // Throws integers as well as standard exceptions, so the callbacks pass only if they catch
    // everything and not just std::exception.
    struct Thrower : PlainEffect {
        Thrower() : PlainEffect(host) {}
        VstIntPtr dispatcher(VstInt32, VstInt32, VstIntPtr, void*, float) override
        {
            throw std::runtime_error("boom");
        }
        void processReplacing(float**, float**, VstInt32) override { throw 1; }
        void process(float**, float**, VstInt32) override { throw 2; }
        void processDoubleReplacing(double**, double**, VstInt32) override { throw 3; }
        void setParameter(VstInt32, float) override { throw std::bad_alloc(); }
    };
    Thrower thrower;
    AEffect* r = thrower.getAeffect();
    // The arrays must not be null themselves, or the record would drop the calls early and nothing
    // would be thrown.
    float* channels[2] = {nullptr, nullptr};
    double* dchannels[2] = {nullptr, nullptr};
    // A dispatcher that throws looks to the host like an opcode that is not served.
    EXPECT_EQ(r->dispatcher(r, effGetVendorVersion, 0, 0, nullptr, 0.0f), 0);
    EXPECT_NO_THROW(r->processReplacing(r, channels, channels, 1));
    EXPECT_NO_THROW(r->process(r, channels, channels, 1));
    EXPECT_NO_THROW(r->processDoubleReplacing(r, dchannels, dchannels, 1));
    EXPECT_NO_THROW(r->setParameter(r, 0, 1.0f));
}

TEST_F(AudioEffectTest, CloseCallsCloseThenDeletesTheEffectAndItsEditor)
{
    // Reports its destruction through a flag outside the object, since nothing inside it may be
    // read once the close opcode has returned.
    struct Watched : ProbeEffect {
        bool* deleted;
        Watched(bool* d) : ProbeEffect(host), deleted(d) {}
        ~Watched() override { *deleted = true; }
    };
    struct WatchedEditor : AEffEditor {
        bool* deleted;
        WatchedEditor(AudioEffect* e, bool* d) : AEffEditor(e), deleted(d) {}
        ~WatchedEditor() override { *deleted = true; }
    };
    bool effectDeleted = false, editorDeleted = false;
    auto* watched = new Watched(&effectDeleted);
    // The pointer is not kept: the constructor registers the editor with the effect, which is then
    // responsible for deleting it.
    new WatchedEditor(watched, &editorDeleted);
    AEffect* r = watched->getAeffect();
    EXPECT_EQ(r->dispatcher(r, effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_TRUE(effectDeleted);
    EXPECT_TRUE(editorDeleted);
}

// The entry, with this test's effect behind createEffectInstance.
TEST(VSTPluginMainTest, AsksTheHostVersionFirstAndRefusesOnZero)
{
    hostCalls.clear();
    hostVersion = 0;
    EXPECT_EQ(VSTPluginMain(host), nullptr);
    // Exactly one call: after an answer of 0 the entry has nothing more to ask the host.
    ASSERT_EQ(hostCalls.size(), 1u);
    EXPECT_EQ(hostCalls[0], (Call{"host1"}));
    EXPECT_EQ(VSTPluginMain(nullptr), nullptr);

    hostCalls.clear();
    hostVersion = 2400;
    AEffect* record = VSTPluginMain(host);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->magic, kEffectMagic);
    // The record keeps an untyped pointer to the AudioEffect base. It has to be cast back to that
    // type first, because dynamic_cast cannot start from void*.
    EXPECT_NE(dynamic_cast<ProbeEffect*>(static_cast<AudioEffect*>(record->object)), nullptr);
    ASSERT_EQ(hostCalls.size(), 1u);
    EXPECT_EQ(hostCalls[0].what, "host1");
    // Releases the effect the entry created; the test holds no other owner for it.
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);

    ProbeEffect::throwInConstructor = true;
    // A constructor that throws must look to the host like a refused plugin, with no exception
    // crossing the entry.
    EXPECT_EQ(VSTPluginMain(host), nullptr);
    ProbeEffect::throwInConstructor = false;
}

}  // namespace

// Stands outside the unnamed namespace because it needs external linkage: VSTPluginMain calls it
// by name to get the effect. Ownership passes to the caller, and the effect is finally deleted
// through the close opcode.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster)
{
    return new ProbeEffect(audioMaster);
}
