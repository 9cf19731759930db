#include "Process.h"

#include <cmath>
#include <cstring>

namespace {
// Fixes the byte order of the chunk data whatever the machine; the header fields are written in
// native order.
void putBigEndian(unsigned char* at, uint32_t v)
{
    at[0] = static_cast<unsigned char>(v >> 24);
    at[1] = static_cast<unsigned char>(v >> 16);
    at[2] = static_cast<unsigned char>(v >> 8);
    at[3] = static_cast<unsigned char>(v);
}

uint32_t getBigEndian(const unsigned char* at)
{
    return (static_cast<uint32_t>(at[0]) << 24) | (static_cast<uint32_t>(at[1]) << 16)
           | (static_cast<uint32_t>(at[2]) << 8) | static_cast<uint32_t>(at[3]);
}

// Controls chunk data: a count, then (identifier, value) per control.
constexpr int64_t kControlEntryBytes = 8;

// Copied out bytewise because the host's buffer need not be aligned for an int32_t.
int32_t readSizeField(const void* record)
{
    int32_t size;
    std::memcpy(&size, record, sizeof size);
    return size;
}
}  // namespace

CProcess::CProcess() { DeclareChunkID(kControlsChunkID, kControlsChunkName, kControlsChunkValue); }

CProcess::~CProcess() = default;

// Takes ownership and grows touches in step with controls, since both are looked up by the same
// index. The new size is also the new control's 1-based index.
int32_t CProcess::AddControl(std::unique_ptr<CPluginControl> control)
{
    if (!control) throw CDAEError(kRtasErrBadParameter);
    if (GetNumControls() >= kMaxControls) throw CDAEError(kRtasErrBadIndex);
    controls.push_back(std::move(control));
    touches.push_back(0);
    return GetNumControls();
}

CPluginControl* CProcess::GetControl(int32_t index) const
{
    return IsValidControlIndex(index) ? controls[static_cast<std::size_t>(index - 1)].get()
                                      : nullptr;
}

ComponentResult CProcess::SetControlValue(int32_t index, ControlValue value)
{
    CPluginControl* control = GetControl(index);
    if (control == nullptr) return kRtasErrBadIndex;
    const ControlValue constrained = control->Constrain(value);
    // The host hears the constrained value, not the requested one, and hears it before the control
    // stores it: GetValue called from this callback still gives the old value.
    if (host.controlSet != nullptr) host.controlSet(host.context, index, constrained);
    return ApplyControlValue(index, constrained);
}

ComponentResult CProcess::GetControlValue(int32_t index, ControlValue* value)
{
    CPluginControl* control = GetControl(index);
    if (control == nullptr) return kRtasErrBadIndex;
    if (value == nullptr) return kRtasErrBadParameter;
    *value = control->GetValue();
    return kRtasNoErr;
}

ComponentResult CProcess::GetControlDefaultValue(int32_t index, ControlValue* value)
{
    CPluginControl* control = GetControl(index);
    if (control == nullptr) return kRtasErrBadIndex;
    if (value == nullptr) return kRtasErrBadParameter;
    *value = control->GetDefaultValue();
    return kRtasNoErr;
}

ComponentResult CProcess::TouchControl(int32_t index)
{
    if (!IsValidControlIndex(index)) return kRtasErrBadIndex;
    // The old depth is tested, so two nested touches call the host once, on the change from 0 to
    // 1.
    if (touches[static_cast<std::size_t>(index - 1)]++ == 0 && host.controlTouched != nullptr)
        host.controlTouched(host.context, index);
    return kRtasNoErr;
}

ComponentResult CProcess::ReleaseControl(int32_t index)
{
    if (!IsValidControlIndex(index)) return kRtasErrBadIndex;
    int& depth = touches[static_cast<std::size_t>(index - 1)];
    // A release without a touch is refused before the count changes, so the depth can't go
    // negative and the host hears nothing.
    if (depth == 0) return kRtasErrUnbalancedRelease;
    if (--depth == 0 && host.controlReleased != nullptr) host.controlReleased(host.context, index);
    return kRtasNoErr;
}

int CProcess::GetTouchDepth(int32_t index) const
{
    return IsValidControlIndex(index) ? touches[static_cast<std::size_t>(index - 1)] : 0;
}

ComponentResult CProcess::DoIdle()
{
    Idle();
    return kRtasNoErr;
}

void CProcess::InitializeProcess(int32_t channels)
{
    // The upper limit matches the fixed per-channel arrays handed to ClearChannelValues.
    if (channels < 1 || channels > kMaxChannels) throw CDAEError(kRtasErrBadParameter);
    numChannels = channels;
    DefineControls();
    // The controls already hold their defaults; applying them again runs the change hooks, so the
    // process's own state starts in agreement.
    for (int32_t index = 1; index <= GetNumControls(); ++index)
        ApplyControlValue(index, GetControl(index)->GetDefaultValue());
}

void CProcess::SetHostCallbacks(const RtasHostCallbacks* callbacks)
{
    // The callbacks are copied, so the caller's struct need not outlive this call. Null removes
    // them all.
    host = callbacks != nullptr ? *callbacks : RtasHostCallbacks{};
}

// The value is stored before any hook runs, so hooks can read it with GetValue. They run even when
// the value is unchanged, and ControlValueApplied comes first, so a bypass change is known by the
// time ControlChanged is called.
ComponentResult CProcess::ApplyControlValue(int32_t index, ControlValue value)
{
    CPluginControl* control = GetControl(index);
    if (control == nullptr) return kRtasErrBadIndex;
    const ControlValue stored = control->SetValue(value);
    ControlValueApplied(index, stored);
    ControlChanged(index);
    UpdateControlView(index);
    return kRtasNoErr;
}

ComponentResult CProcess::HostSetSampleRate(double rate)
{
    // NaN would pass both range comparisons, hence the separate finite test.
    if (!std::isfinite(rate) || rate < 1000.0 || rate > 1536000.0) return kRtasErrBadParameter;
    sampleRate = rate;
    SampleRateChanged(rate);
    return kRtasNoErr;
}

CCustomView* CProcess::HostOpenView()
{
    // The process owns the view from here on. If CreateView gives null, the next open asks again.
    if (!viewHierarchy) viewHierarchy.reset(CreateView());
    return viewHierarchy.get();
}

void CProcess::HostCloseView()
{
    if (attachedPort != nullptr) SetViewPort(nullptr);
    if (!viewHierarchy) return;
    viewHierarchy.reset();
    ViewsDeleted();
}

ComponentResult CProcess::HostDraw(const Rect& area)
{
    if (!viewHierarchy || attachedPort == nullptr) return kRtasErrBadParameter;
    viewHierarchy->HandleDraw(area);
    return kRtasNoErr;
}

ComponentResult CProcess::HostClick(const EventRecord& event)
{
    if (!viewHierarchy || attachedPort == nullptr) return kRtasErrBadParameter;
    viewHierarchy->HandleClick(event);
    return kRtasNoErr;
}

ComponentResult CProcess::HostResetChannels()
{
    ClearChannelValues(channelValues, channelFlags);
    return kRtasNoErr;
}

ComponentResult CProcess::HostGetChunkSize(OSType id, int32_t* size)
{
    if (size == nullptr) return kRtasErrBadParameter;
    int32_t answer = 0;
    const ComponentResult result = GetChunkSize(id, &answer);
    if (result != kRtasNoErr) return result;
    // An override's answer is checked too, and the caller's size is written only on success.
    if (answer < kChunkHeaderSize) return kRtasErrMalformedChunk;
    *size = answer;
    return kRtasNoErr;
}

ComponentResult CProcess::HostGetChunk(OSType id, void* buffer, int32_t capacity)
{
    if (buffer == nullptr) return kRtasErrBadParameter;
    if (capacity < kChunkHeaderSize) return kRtasErrChunkTooSmall;
    // An aligned record of the host's room; its size field carries the room.
    std::vector<unsigned char> storage(static_cast<std::size_t>(capacity), 0);
    ChunkRecord* record = reinterpret_cast<ChunkRecord*>(storage.data());
    record->size = capacity;
    record->chunkId = id;
    const ComponentResult result = GetChunk(id, record);
    if (result != kRtasNoErr) return result;
    // GetChunk may be overridden, so its size is checked before it governs the copy. On failure
    // the host's buffer is left untouched.
    if (record->size < kChunkHeaderSize || record->size > capacity) return kRtasErrMalformedChunk;
    std::memcpy(buffer, storage.data(), static_cast<std::size_t>(record->size));
    return kRtasNoErr;
}

ComponentResult CProcess::HostSetChunk(OSType id, const void* buffer, int32_t length)
{
    if (buffer == nullptr) return kRtasErrBadParameter;
    if (length < kChunkHeaderSize) return kRtasErrMalformedChunk;
    const int32_t size = readSizeField(buffer);
    // The record may be shorter than the buffer, in which case the bytes after it are ignored, but
    // never longer.
    if (size < kChunkHeaderSize || size > length) return kRtasErrMalformedChunk;
    std::vector<unsigned char> storage(static_cast<const unsigned char*>(buffer),
                                       static_cast<const unsigned char*>(buffer) + size);
    return SetChunk(id, reinterpret_cast<ChunkRecord*>(storage.data()));
}

// The only place attachedPort is set: an override that doesn't call this leaves HostDraw and
// HostClick refusing their calls.
void CProcess::SetViewPort(GrafPtr port) { attachedPort = port; }

void CProcess::GetViewRect(Rect* rect)
{
    if (rect != nullptr) *rect = Rect{0, 0, 0, 0};
}

void CProcess::Idle() {}

int32_t CProcess::QueryInstance(int32_t) { return 0; }

ComponentResult CProcess::UpdateControlView(int32_t) { return kRtasNoErr; }

CCustomView* CProcess::CreateView() { return nullptr; }

ComponentResult CProcess::SetControlHighlight(int32_t, int16_t, int16_t) { return kRtasNoErr; }

ComponentResult CProcess::GetControlAtPoint(Point, int32_t* index)
{
    // Indices start at 1, so 0 means no control at that point.
    if (index != nullptr) *index = 0;
    return kRtasNoErr;
}

ComponentResult CProcess::GetChunkSize(OSType id, int32_t* size)
{
    if (id != kControlsChunkID) return kRtasErrUnknownChunk;
    *size = kChunkHeaderSize + 4 + GetNumControls() * static_cast<int32_t>(kControlEntryBytes);
    return kRtasNoErr;
}

ComponentResult CProcess::GetChunk(OSType id, ChunkRecord* chunk)
{
    if (id != kControlsChunkID) return kRtasErrUnknownChunk;
    int32_t needed = 0;
    GetChunkSize(id, &needed);
    // On entry the size field holds the available room; only after this test is it replaced by the
    // bytes used.
    if (chunk->size < needed) return kRtasErrChunkTooSmall;
    chunk->size = needed;
    chunk->chunkId = id;
    std::strncpy(chunk->name, kControlsChunkName, sizeof chunk->name - 1);
    unsigned char* at = chunk->Data();
    putBigEndian(at, static_cast<uint32_t>(GetNumControls()));
    at += 4;
    for (const auto& control : controls) {
        putBigEndian(at, control->GetID());
        putBigEndian(at + 4, static_cast<uint32_t>(control->GetValue()));
        at += kControlEntryBytes;
    }
    return kRtasNoErr;
}

ComponentResult CProcess::SetChunk(OSType id, ChunkRecord* chunk)
{
    if (id != kControlsChunkID) return kRtasErrUnknownChunk;
    const int64_t dataBytes = static_cast<int64_t>(chunk->size) - kChunkHeaderSize;
    if (dataBytes < 4) return kRtasErrMalformedChunk;
    const unsigned char* at = chunk->Data();
    const int64_t count = getBigEndian(at);
    if (count > kMaxControls || 4 + count * kControlEntryBytes != dataBytes)
        return kRtasErrMalformedChunk;
    at += 4;
    // Checked whole before anything is applied; unknown identifiers (a
    // later version's controls) are skipped.
    std::vector<std::pair<int32_t, ControlValue>> found;
    for (int64_t n = 0; n < count; ++n, at += kControlEntryBytes) {
        const OSType controlId = getBigEndian(at);
        const ControlValue value = static_cast<ControlValue>(getBigEndian(at + 4));
        for (int32_t index = 1; index <= GetNumControls(); ++index)
            if (GetControl(index)->GetID() == controlId) found.emplace_back(index, value);
    }
    for (const auto& entry : found) ApplyControlValue(entry.first, entry.second);
    return kRtasNoErr;
}

void CProcess::ControlChanged(int32_t) {}

void CProcess::DefineControls() {}

void CProcess::ClearChannelValues(int32_t*, uint8_t*) {}

void CProcess::SampleRateChanged(double) {}

void CProcess::ViewsDeleted() {}

void CProcess::ControlValueApplied(int32_t, ControlValue) {}

void CProcess::DeclareChunkID(OSType id, const char* name, int32_t value)
{
    // The first declaration of an identifier stands; later ones are ignored, even with another
    // name or value.
    if (IsChunkDeclared(id)) return;
    chunks.push_back({id, name != nullptr ? name : "", value});
}

bool CProcess::IsChunkDeclared(OSType id) const
{
    for (const DeclaredChunk& chunk : chunks)
        if (chunk.id == id) return true;
    return false;
}

void CEffectProcess::ControlValueApplied(int32_t index, ControlValue value)
{
    // The index is 0 until it is set, which matches no control, so bypass stays unreported.
    if (index == masterBypassIndex) MasterBypassChanged(CPluginControl_OnOff::IsOn(value));
}

void CEffectProcess::MasterBypassChanged(bool) {}

void CEffectProcessRTAS::RenderAudio(void* context, float** inputs, float** outputs,
                                     int32_t sampleCount)
{
    if (context == nullptr || inputs == nullptr || outputs == nullptr || sampleCount <= 0) return;
    // The context must be the pointer from GetRenderContext: with virtual bases, a pointer to a
    // base may hold another address, and void* loses the difference.
    CEffectProcessRTAS* process = static_cast<CEffectProcessRTAS*>(context);
    // One missing channel buffer skips the whole block, leaving the outputs unwritten. Bypass
    // isn't consulted here; that is up to Render.
    for (int32_t c = 0; c < process->GetNumChannels(); ++c)
        if (inputs[c] == nullptr || outputs[c] == nullptr) return;
    process->Render(inputs, outputs, sampleCount);
}
