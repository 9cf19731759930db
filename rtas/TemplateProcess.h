// The RTAS process: owns one VST effect, publishes its parameters as linear
// controls plus a master bypass, applies control changes to it, renders
// through it (or copies input to output while bypassed), is its host, and
// shows its editor in the plug-in window through the custom user interface.
#pragma once

#include "AudioEffect.h"
#include "Process.h"
#include "TemplateInterfaces.h"

class CTemplateNoUIProcess : public ITemplateProcess, public virtual CEffectProcess {
public:
    // Identifier of the control of parameter i: kFirstParameterControlID + i.
    static constexpr OSType kFirstParameterControlID = 0x206C6420;
    static constexpr OSType kBypassControlID = fourCharCode('b', 'y', 'p', 'a');
    static constexpr double kControlStep = 0.001;
    static constexpr int32_t kPluginChunkValue = -152;
    // Parameters beyond this many are not published.
    static constexpr int32_t kMaxParameters = 256;

    CTemplateNoUIProcess();
    ~CTemplateNoUIProcess() override;

    // ITemplateProcess
    ComponentResult SetControlValue(int32_t index, ControlValue value) override;
    ComponentResult GetControlValue(int32_t index, ControlValue* value) override;
    ComponentResult GetControlDefaultValue(int32_t index, ControlValue* value) override;
    void SetCustomUI(ITemplateCustomUI* newCustomUI) override { customUI = newCustomUI; }
    ComponentResult TouchControl(int32_t index) override;
    ComponentResult ReleaseControl(int32_t index) override;
    ComponentResult DoIdle() override;
    int32_t GetReserved() override { return reservedWord; }
    ResFileRefNum UseResourceFile() override;
    void RestoreResourceFile(ResFileRefNum previous) override;
    AEffEditor* GetEditor() override;

    // The library's operations.
    void SetViewPort(GrafPtr port) override;
    void GetViewRect(Rect* rect) override;
    void Idle() override;
    int32_t QueryInstance(int32_t selector) override;
    ComponentResult UpdateControlView(int32_t index) override;
    CCustomView* CreateView() override;
    ComponentResult SetControlHighlight(int32_t index, int16_t isHighlighted,
                                        int16_t color) override;
    ComponentResult GetControlAtPoint(Point point, int32_t* index) override;
    ComponentResult GetChunk(OSType id, ChunkRecord* chunk) override;
    ComponentResult GetChunkSize(OSType id, int32_t* size) override;
    ComponentResult SetChunk(OSType id, ChunkRecord* chunk) override;
    void ControlChanged(int32_t index) override;
    void DefineControls() override;
    void SampleRateChanged(double rate) override;
    void ViewsDeleted() override { noUIView = nullptr; }

    AudioEffect* GetEffect() const { return effect; }
    ITemplateCustomUI* GetCustomUI() const { return customUI; }
    CCustomView* GetNoUIView() const { return noUIView; }
    GrafPtr GetViewPort() const { return viewPort; }
    // The effect's parameter of a control index, or -1.
    int32_t ParameterOf(int32_t controlIndex) const;

private:
    void EnsureCustomUI();
    bool OwnsChunk(OSType id);

    GrafPtr viewPort = nullptr;
    ITemplateCustomUI* customUI = nullptr;
    Rect viewRect{0, 0, 0, 0};
    CCustomView* noUIView = nullptr;
    AudioEffect* effect = nullptr;
    int32_t reservedWord = 0;
};

class CTemplateNoUIProcessRTAS : public CTemplateNoUIProcess, public CEffectProcessRTAS {
public:
    CTemplateNoUIProcessRTAS();
    ~CTemplateNoUIProcessRTAS() override;

    void ClearChannelValues(int32_t* values, uint8_t* flags) override;
    void Render(float** inputs, float** outputs, int32_t sampleCount) override;
};

CEffectProcess* NewTemplateNoUIProcessRTAS();

// The effect's host callback: knob gestures and moves become control
// touches, releases and sets.
VstIntPtr TemplateHostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                               void* ptr, float opt);
