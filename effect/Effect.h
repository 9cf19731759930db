// The VST 2.4 effect object: six automatable parameters and one program in
// front of the amp model, block processing of float audio, names and
// capabilities, and the knob-panel editor it creates for itself.
#pragma once

#include "AudioEffect.h"
#include "DeliverableConfig.h"
#include "NorthernTubeSelect.h"
#include "SignalPrimitives.h"
#include "StereoSample.h"

// A stored knob value: hosts set and read parameters from whatever threads
// they use, so each value is a relaxed atomic (every value stands alone).
using SharedFloat = filtering::SharedValue<float>;

// One parameter: normalised value, name and unit label.
struct Parameter {
    SharedFloat value;
    char name[kVstMaxParamStrLen + 1];
    char label[kVstMaxParamStrLen + 1];

    Parameter();
};

// One program: its name and the six parameter values by index.
struct EffectProgram {
    static constexpr int kNumValues = 6;

    char name[kVstMaxProgNameLen + 1];
    SharedFloat value[kNumValues];

    EffectProgram();
};

class Effect : public AudioEffectX {
public:
    static constexpr VstInt32 kNumPrograms = 1;
    static constexpr VstInt32 kNumParams = 6;
    static constexpr int kWarmUpSamples = 10000;

    explicit Effect(audioMasterCallback hostCallback);
    ~Effect() override;

    void setSampleRate(float rate) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    VstInt32 getProgram() override;
    void setProgram(VstInt32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    bool string2parameter(VstInt32 index, char* text) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstInt32 canDo(char* text) override;
    VstPlugCategory getPlugCategory() override;

    StereoSample Output(double x) { return model.Output(x); }

    // The host's accumulating entry: as processReplacing, but adds to the
    // samples already in the outputs.
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;

private:
    static bool validIndex(VstInt32 index) { return index >= 0 && index < kNumParams; }

    // The per-frame steps of both block entries; Accumulate adds to the
    // outputs instead of overwriting them.
    template <bool Accumulate>
    void render(float** inputs, float** outputs, VstInt32 sampleFrames);

    char vendor[kVstMaxVendorStrLen + 1];
    char product[kVstMaxProductStrLen + 1];
    char effectName[kVstMaxEffectNameLen + 1];
    VstInt32 uniqueId;
    VstInt32 vendorVersion;
    Parameter parameters[kNumParams];
    EffectProgram programs[kNumPrograms];
    NorthernTubeSelect model;
};
