#include "TemplateProcess.h"

#include "ResourceFiles.h"
#include "TemplateCustomUI.h"

#include <climits>
#include <cstring>
#include <memory>

namespace {
constexpr const char* kNoUIViewDescription = "!NoUIView[('NoID')]";
constexpr const char* kPluginChunkName = "Plugin Chunk";
// Room for a parameter name from the effect (VST names are 8 characters).
constexpr int kNameBufferSize = 64;
}  // namespace

CTemplateNoUIProcess::CTemplateNoUIProcess()
{
    effect = createEffectInstance(TemplateHostCallback);
    if (effect == nullptr) throw CDAEError(kRtasErrNoProcess);
    try {
        AEffect* record = effect->getAeffect();
        record->user = static_cast<ITemplateProcess*>(this);
        if ((record->flags & effFlagsProgramChunks) != 0)
            DeclareChunk(static_cast<OSType>(record->uniqueID), kPluginChunkName,
                         kPluginChunkValue);
    } catch (...) {
        delete effect;
        throw;
    }
}

CTemplateNoUIProcess::~CTemplateNoUIProcess()
{
    // The interface keeps a pointer to the effect's editor, so it goes before the effect.
    delete customUI;
    customUI = nullptr;
    noUIView = nullptr;  // the library's view hierarchy owns it
    delete effect;
    effect = nullptr;
}

ComponentResult CTemplateNoUIProcess::SetControlValue(int32_t index, ControlValue value)
{
    return CProcess::SetControlValue(index, value);
}

ComponentResult CTemplateNoUIProcess::GetControlValue(int32_t index, ControlValue* value)
{
    return CProcess::GetControlValue(index, value);
}

ComponentResult CTemplateNoUIProcess::GetControlDefaultValue(int32_t index, ControlValue* value)
{
    return CProcess::GetControlDefaultValue(index, value);
}

ComponentResult CTemplateNoUIProcess::TouchControl(int32_t index)
{
    return CProcess::TouchControl(index);
}

ComponentResult CTemplateNoUIProcess::ReleaseControl(int32_t index)
{
    return CProcess::ReleaseControl(index);
}

ComponentResult CTemplateNoUIProcess::DoIdle() { return CProcess::DoIdle(); }

ResFileRefNum CTemplateNoUIProcess::UseResourceFile() { return CProcessGroupUseResourceFile(); }

void CTemplateNoUIProcess::RestoreResourceFile(ResFileRefNum previous)
{
    CProcessGroupRestoreResourceFile(previous);
}

AEffEditor* CTemplateNoUIProcess::GetEditor()
{
    return effect != nullptr ? effect->getEditor() : nullptr;
}

int32_t CTemplateNoUIProcess::ParameterOf(int32_t controlIndex) const
{
    if (!IsValidControlIndex(controlIndex) || controlIndex == GetMasterBypassControlIndex())
        return -1;
    return controlIndex - 1;
}

void CTemplateNoUIProcess::DefineControls()
{
    AEffect* record = effect->getAeffect();
    int32_t count = record->numParams;
    if (count < 0) count = 0;
    if (count > kMaxParameters) count = kMaxParameters;
    for (int32_t i = 0; i < count; ++i) {
        char name[kNameBufferSize] = {};
        record->dispatcher(record, effGetParamName, i, 0, name, 0.0f);
        name[kNameBufferSize - 1] = '\0';
        const double value = record->getParameter(record, i);
        AddControl(std::make_unique<CPluginControl_Linear>(
            kFirstParameterControlID + static_cast<OSType>(i), name, 0.0, 1.0, kControlStep, value,
            true, UnitPrefix::None, UnitPrefix::Exa));
    }
    const int32_t bypass = AddControl(
        std::make_unique<CPluginControl_OnOff>(kBypassControlID, "Master Bypass", false, true));
    SetMasterBypassControlIndex(bypass);
}

void CTemplateNoUIProcess::ControlChanged(int32_t index)
{
    const int32_t parameter = ParameterOf(index);
    if (parameter < 0 || effect == nullptr) return;
    const auto* control = dynamic_cast<const CPluginControl_Continuous*>(GetControl(index));
    const double value =
        control != nullptr ? control->ConvertControlToContinuous(control->GetValue()) : 0.0;
    effect->setParameter(parameter, static_cast<float>(value));
}

void CTemplateNoUIProcess::SampleRateChanged(double rate)
{
    if (effect != nullptr) effect->setSampleRate(static_cast<float>(rate));
}

bool CTemplateNoUIProcess::OwnsChunk(OSType id)
{
    return effect != nullptr && id == static_cast<OSType>(effect->getAeffect()->uniqueID)
           && HasDeclaredChunk(id);
}

ComponentResult CTemplateNoUIProcess::GetChunkSize(OSType id, int32_t* size)
{
    if (!OwnsChunk(id)) return CEffectProcess::GetChunkSize(id, size);
    void* data = nullptr;
    // The false asks for the whole bank rather than the current program; GetChunk and SetChunk
    // must pass the same.
    const VstInt32 bytes = effect->getChunk(&data, false);
    // The last test keeps the sum below from overflowing, since the reported size includes the
    // header.
    if (bytes < 0 || (bytes > 0 && data == nullptr) || bytes > INT32_MAX - kChunkHeaderSize)
        return kRtasErrMalformedChunk;
    *size = bytes + kChunkHeaderSize;
    return kRtasNoErr;
}

ComponentResult CTemplateNoUIProcess::GetChunk(OSType id, ChunkRecord* chunk)
{
    if (!OwnsChunk(id)) return CEffectProcess::GetChunk(id, chunk);
    void* data = nullptr;
    const VstInt32 bytes = effect->getChunk(&data, false);
    // No overflow test is needed here: the next check subtracts the header from the record's size,
    // so once it passes the sum cannot exceed that size.
    if (bytes < 0 || (bytes > 0 && data == nullptr)) return kRtasErrMalformedChunk;
    // The record was sized from the size request; the effect may have grown since.
    if (bytes > chunk->size - kChunkHeaderSize) return kRtasErrChunkTooSmall;
    // The incoming size is the record's capacity; it is replaced by the size really used, which
    // may be smaller.
    chunk->size = bytes + kChunkHeaderSize;
    if (bytes > 0) std::memcpy(chunk->Data(), data, static_cast<std::size_t>(bytes));
    return kRtasNoErr;
}

ComponentResult CTemplateNoUIProcess::SetChunk(OSType id, ChunkRecord* chunk)
{
    if (!OwnsChunk(id)) return CEffectProcess::SetChunk(id, chunk);
    // The record's size counts the header, and the effect is given only the data after it.
    effect->setChunk(chunk->Data(), chunk->size - kChunkHeaderSize, false);
    return kRtasNoErr;
}

void CTemplateNoUIProcess::EnsureCustomUI()
{
    // The interface is created once, but the rectangle is read again on each call.
    if (customUI == nullptr) customUI = NewTemplateCustomUI(this);
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    customUI->GetRect(&left, &top, &right, &bottom);
    // GetRect answers left, top, right, bottom, while Rect is filled as top, left, bottom, right.
    // An interface of 614 x 111 at the origin becomes {0, 0, 111, 614}.
    viewRect = Rect{top, left, bottom, right};
}

void CTemplateNoUIProcess::GetViewRect(Rect* rect)
{
    EnsureCustomUI();
    if (rect != nullptr) *rect = viewRect;
}

CCustomView* CTemplateNoUIProcess::CreateView()
{
    // Frees the half-built view if a later step throws; only the complete view is released to the
    // caller.
    std::unique_ptr<CNoResourceView> top;
    try {
        if (customUI == nullptr) EnsureCustomUI();
        const auto width = static_cast<int16_t>(viewRect.right - viewRect.left);
        const auto height = static_cast<int16_t>(viewRect.bottom - viewRect.top);
        top = std::make_unique<CNoResourceView>();
        top->SetSize(width, height);
        noUIView = CreateSubViewFromText(*top, kNoUIViewDescription, 0, 0, width, height);
        // A view of another class is accepted but does not get the interface.
        if (auto* view = dynamic_cast<CTemplateNoUIView*>(noUIView)) view->SetCustomUI(customUI);
        return top.release();
    } catch (...) {
        // Clearing both pointers leaves nothing stale behind, and the next GetViewRect or
        // CreateView starts with a new interface. The null result tells the caller of the failure.
        delete customUI;
        customUI = nullptr;
        noUIView = nullptr;
        return nullptr;
    }
}

void CTemplateNoUIProcess::SetViewPort(GrafPtr port)
{
    // A port means the window is showing and null means it is going away. On showing, the
    // interface is opened on the window before the first draw.
    viewPort = port;
    CProcess::SetViewPort(port);
    if (port != nullptr) {
        if (customUI == nullptr) return;
        customUI->Open(GetWindowFromPort(port));
        if (noUIView != nullptr) noUIView->SetActive(true);
        customUI->Draw(viewRect.left, viewRect.top, viewRect.right, viewRect.bottom);
    } else {
        if (customUI != nullptr) customUI->Close();
        if (noUIView != nullptr) noUIView->SetActive(false);
    }
}

void CTemplateNoUIProcess::Idle()
{
    CProcess::Idle();
    if (customUI != nullptr) customUI->Idle();
}

int32_t CTemplateNoUIProcess::QueryInstance(int32_t) { return 0; }

ComponentResult CTemplateNoUIProcess::UpdateControlView(int32_t index)
{
    return customUI != nullptr ? customUI->UpdateControl(index) : kRtasNoErr;
}

ComponentResult CTemplateNoUIProcess::SetControlHighlight(int32_t index, int16_t isHighlighted,
                                                          int16_t color)
{
    if (customUI != nullptr) customUI->SetControlHighlight(index, isHighlighted, color);
    return kRtasNoErr;
}

ComponentResult CTemplateNoUIProcess::GetControlAtPoint(Point point, int32_t* index)
{
    if (index == nullptr) return kRtasErrBadParameter;
    *index = 0;
    // With no interface the index stays 0, which is no control, as the library counts from 1.
    if (customUI != nullptr) customUI->GetControlAtPoint(point.h, point.v, index);
    return kRtasNoErr;
}

CTemplateNoUIProcessRTAS::CTemplateNoUIProcessRTAS() = default;
CTemplateNoUIProcessRTAS::~CTemplateNoUIProcessRTAS() = default;

void CTemplateNoUIProcessRTAS::ClearChannelValues(int32_t* values, uint8_t* flags)
{
    if (values == nullptr || flags == nullptr) return;
    for (int32_t c = 0; c < GetNumChannels(); ++c) {
        values[c] = 0;
        flags[c] = 0;
    }
}

// The second pointer is null for mono, so that inputs[1] and outputs[1] are not read when there is
// one channel. While bypassed the effect is not called at all, and its internal state stands
// still.
void CTemplateNoUIProcessRTAS::Render(float** inputs, float** outputs, int32_t sampleCount)
{
    const int32_t channels = GetNumChannels();
    float* ins[2] = {inputs[0], channels == 2 ? inputs[1] : nullptr};
    float* outs[2] = {outputs[0], channels == 2 ? outputs[1] : nullptr};
    if (!IsBypassed()) {
        if (AudioEffect* target = GetEffect()) target->processReplacing(ins, outs, sampleCount);
        return;
    }
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t s = 0; s < sampleCount; ++s) outputs[c][s] = inputs[c][s];
}

CEffectProcess* NewTemplateNoUIProcessRTAS() { return new CTemplateNoUIProcessRTAS; }

VstIntPtr TemplateHostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr, void*,
                               float opt)
{
    if (effect == nullptr || effect->user == nullptr) return 0;
    auto* process =
        dynamic_cast<CTemplateNoUIProcess*>(static_cast<ITemplateProcess*>(effect->user));
    // Only the effect's parameters map to controls (never the bypass).
    if (process == nullptr || index < 0 || index == INT32_MAX) return 0;
    const int32_t control = index + 1;
    if (process->ParameterOf(control) < 0) return 0;
    switch (opcode) {
    case audioMasterBeginEdit: process->TouchControl(control); break;
    case audioMasterEndEdit: process->ReleaseControl(control); break;
    case audioMasterAutomate: {
        const auto* continuous =
            dynamic_cast<const CPluginControl_Continuous*>(process->GetControl(control));
        const ControlValue value =
            continuous != nullptr ? continuous->ConvertContinuousToControl(static_cast<double>(opt))
                                  : 0;
        process->SetControlValue(control, value);
        break;
    }
    default: break;
    }
    return 0;
}
