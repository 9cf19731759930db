/*
 * Connects a VST host to the amp model. Host audio enters through processReplacing or process,
 * both of which run render: it folds the input channels to mono, passes them through the model in
 * blocks and writes the one result to both outputs. Knob values from the host, the editor, a
 * program or typed text meet in setParameter, which stores them for reading back, hands them to
 * the model and marks the editor's knob. The constructor sets the sample rate before the model
 * runs and loads the only program before the editor exists.
 */
#include "Effect.h"

#include <cmath>
#include <cstring>

#include "EffectEditor.h"
#include "ParameterLaws.h"

namespace {

const char* const kParameterNames[Effect::kNumParams] = {"Gain",   "Bass",     "Mids",
                                                         "Treble", "Presence", "Drive"};
// Same index order as the parameter names. The list fills both a fresh EffectProgram and the
// effect's own program, so reordering one table means reordering the other.
const double kDefaultValues[EffectProgram::kNumValues] = {0.5, 0.75, 0.4, 1.0, 0.9, 1.0};

// Texts a host may ask about with canDo; all answered yes.
const char* const kCapabilities[] = {
    "plugAsChannelInsert", "plugAsSend", "1in1out", "1in2out", "2in1out", "2in2out", "bypass"};

}  // namespace

Parameter::Parameter() : value(0.0f)
{
    vst_strncpy(name, "Default ", kVstMaxParamStrLen);
    vst_strncpy(label, "Default ", kVstMaxParamStrLen);
}

EffectProgram::EffectProgram()
{
    vst_strncpy(name, "Lantern Fold NTS", kVstMaxProgNameLen);
    for (int i = 0; i < kNumValues; ++i) value[i] = static_cast<float>(kDefaultValues[i]);
}

Effect::Effect(audioMasterCallback hostCallback)
    : AudioEffectX(hostCallback, kNumPrograms, kNumParams), uniqueId(0), vendorVersion(0)
{
    vst_strncpy(vendor, "Tarrow Circuitworks, PLLC", kVstMaxVendorStrLen);
    vst_strncpy(product, "Lantern Fold NTS", kVstMaxProductStrLen);
    vst_strncpy(effectName, "Northern Tube Select", kVstMaxEffectNameLen);
    uniqueId = vstFourCC('6', '6', '6', '1');
    setUniqueID(uniqueId);
    vendorVersion = 1;

    for (Parameter& parameter : parameters) {
        parameter.value = 0.0f;
        vst_strncpy(parameter.label, "amount", kVstMaxParamStrLen);
    }
    for (int i = 0; i < kNumParams; ++i)
        vst_strncpy(parameters[i].name, kParameterNames[i], kVstMaxParamStrLen);

    for (int i = 0; i < EffectProgram::kNumValues; ++i)
        programs[0].value[i] = static_cast<float>(kDefaultValues[i]);
    // Replaces the name the EffectProgram constructor gave, so the host first sees the effect name
    // as the program name.
    vst_strncpy(programs[0].name, effectName, kVstMaxProgNameLen);

    model.SetFs(getSampleRate());

    // Feeds 1e-10, -1e-10, 1e-10 and so on and drops the results; only the state this leaves in
    // the model matters. It comes after SetFs, so the model warms up at the host's rate.
    if (kEffectWarmUp) {
        double x = 1e-10;
        for (int n = 0; n < kWarmUpSamples; ++n) {
            model.Output(x);
            x = -x;
        }
    }

    setNumInputs(2);
    setNumOutputs(2);
    canProcessReplacing();

    curProgram = 0;
    // Going through setParameter puts the same value in the parameter store and the model. As
    // curProgram is already 0, the program's value is just written back to itself.
    for (int i = 0; i < kNumParams; ++i) setParameter(i, programs[0].value[i]);

    // Registers itself as this effect's editor; the base deletes it. Should
    // it throw, it has unregistered itself and its storage is released.
    new EffectEditor(this);

    AudioEffectX::resume();
}

Effect::~Effect() = default;

void Effect::setSampleRate(float rate) { model.SetFs(rate); }

namespace {

// A non-finite host sample would stay in the model's filter memories for
// good: it counts as silence.
float finiteOrSilent(float v) { return std::isfinite(v) ? v : 0.0f; }

// The model's input for one frame: the float sum of the channels, except
// where two finite samples overflow it; their double sum then goes in.
double monoInput(const float* in0, const float* in1, VstInt32 n)
{
    const float a = finiteOrSilent(in0[n]);
    // A missing second channel leaves the first at full level; two channels are added, not
    // averaged, so equal inputs of 0.25 give 0.5.
    if (!in1) return a;
    const float b = finiteOrSilent(in1[n]);
    const float m = a + b;
    // Two samples of 3e38 sum to 6e38, above the float limit of about 3.4e38, yet well within a
    // double.
    return std::isfinite(m) ? static_cast<double>(m) : static_cast<double>(a) + b;
}

}  // namespace

// Both pointer arrays need two entries, since index 1 is read even for mono use; that second entry
// may be null. A null array, first input or first output makes the call do nothing.
template <bool Accumulate>
void Effect::render(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    if (!inputs || !outputs) return;
    const float* in0 = inputs[0];
    const float* in1 = inputs[1];
    float* out0 = outputs[0];
    float* out1 = outputs[1];
    if (!in0 || !out0) return;
    // The model's block path: both channels of its result are the same.
    double block[NorthernTubeSelect::kBlockSize];
    // Splits the host's block into pieces the model's fixed buffer can hold. One frame more than
    // kBlockSize takes two passes, the last with a single frame; zero frames take none.
    for (VstInt32 done = 0; done < sampleFrames;) {
        const VstInt32 left = sampleFrames - done;
        const int n = left < NorthernTubeSelect::kBlockSize ? left : NorthernTubeSelect::kBlockSize;
        // Both inputs of a piece are read before its outputs are written, so a host may pass the
        // same buffers for input and output.
        for (int i = 0; i < n; ++i) block[i] = monoInput(in0, in1, done + i);
        model.process(block, n);
        for (int i = 0; i < n; ++i) {
            const float y = static_cast<float>(block[i]);
            if constexpr (Accumulate) {
                out0[done + i] += y;
                if (out1) out1[done + i] += y;
            } else {
                out0[done + i] = y;
                if (out1) out1[done + i] = y;
            }
        }
        done += n;
    }
}

void Effect::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    render<false>(inputs, outputs, sampleFrames);
}

void Effect::process(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    render<true>(inputs, outputs, sampleFrames);
}

// Works in a fixed order: program, parameter store, model, then editor. The editor ignores the
// value passed and later reads getParameter, so the store must be up to date before the knob is
// marked.
void Effect::setParameter(VstInt32 index, float value)
{
    // A non-finite value would stay in the model's filter memories for good.
    if (!std::isfinite(value)) return;
    if (validIndex(index)) {
        if (curProgram == 0) programs[0].value[index] = value;
        parameters[index].value = value;
    }
    model.SetParameter(index, static_cast<double>(value));
    if (AEffEditor* e = getEditor()) static_cast<EffectEditor*>(e)->setParameter(index, value);
}

float Effect::getParameter(VstInt32 index)
{
    return validIndex(index) ? static_cast<float>(parameters[index].value) : 0.0f;
}

VstInt32 Effect::getProgram() { return curProgram; }

void Effect::setProgram(VstInt32 program)
{
    if (program != 0) return;
    curProgram = 0;
    // Setting the program again sends its stored values to the model and editor once more; other
    // program numbers change nothing.
    for (int i = 0; i < kNumParams; ++i) setParameter(i, programs[0].value[i]);
}

void Effect::setProgramName(char* name)
{
    if (curProgram == 0 && name) vst_strncpy(programs[0].name, name, kVstMaxProgNameLen);
}

void Effect::getProgramName(char* name)
{
    if (curProgram == 0 && name) vst_strncpy(name, programs[0].name, kVstMaxProgNameLen);
}

void Effect::getParameterLabel(VstInt32 index, char* label)
{
    if (validIndex(index) && label) vst_strncpy(label, parameters[index].label, kVstMaxParamStrLen);
}

void Effect::getParameterDisplay(VstInt32 index, char* text)
{
    if (!validIndex(index) || !text) return;
    const float shown = static_cast<float>(range(parameters[index].value, 0.0, 100.0));
    float2string(shown, text, kVstMaxParamStrLen);
}

void Effect::getParameterName(VstInt32 index, char* text)
{
    if (validIndex(index) && text) vst_strncpy(text, parameters[index].name, kVstMaxParamStrLen);
}

// Null text is the host asking whether text entry is supported, hence true without a change.
// Otherwise "0.75" sets 0.75, "2" is clamped to 1, and text that cannot be read as a number sets
// 0.
bool Effect::string2parameter(VstInt32 index, char* text)
{
    if (!text) return true;
    if (!validIndex(index)) return false;
    // The whole text up to its terminator; texts beyond a float's range read
    // as an infinity or zero and clamp like any other value.
    float value = 0.0f;
    if (!vst_strtof(text, &value)) value = 0.0f;
    // A NaN would pass the clamp below.
    if (std::isnan(value)) return false;
    if (value < 0.0f) value = 0.0f;
    if (value > 1.0f) value = 1.0f;
    setParameter(index, value);
    return true;
}

bool Effect::getProgramNameIndexed(VstInt32, VstInt32 index, char* text)
{
    if (index != 0 || !text) return false;
    vst_strncpy(text, programs[0].name, kVstMaxProgNameLen);
    return true;
}

bool Effect::getEffectName(char* name)
{
    vst_strncpy(name, effectName, kVstMaxEffectNameLen);
    return true;
}

bool Effect::getVendorString(char* text)
{
    vst_strncpy(text, vendor, kVstMaxVendorStrLen);
    return true;
}

bool Effect::getProductString(char* text)
{
    vst_strncpy(text, product, kVstMaxProductStrLen);
    return true;
}

VstInt32 Effect::getVendorVersion() { return vendorVersion; }

VstInt32 Effect::canDo(char* text)
{
    if (!text) return 0;
    // Matches whole strings, case included. An unlisted text gets 0, which in VST means "don't
    // know" and not a firm no.
    for (const char* capability : kCapabilities)
        if (std::strcmp(text, capability) == 0) return 1;
    return 0;
}

VstPlugCategory Effect::getPlugCategory() { return kPlugCategEffect; }

// The factory the VST library calls for a new instance; the object is allocated here and passes to
// the caller.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster)
{
    return new Effect(audioMaster);
}
