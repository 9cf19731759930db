// Processes of our RTAS plug-in layer. CProcess keeps the controls (1-based
// indices), the host's touch state, the view hierarchy of the plug-in window
// and the chunks; CEffectProcess adds the master-bypass control and declared
// chunks; CEffectProcessRTAS adds the bypass flag and the render callback.
// The Host* operations are the library's entry points for the host: they
// check every index, size and pointer before a process sees them.
#pragma once

#include "CustomView.h"
#include "PluginControls.h"
#include "RtasTypes.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// A saved chunk: a 56-byte header, then the data.
struct ChunkRecord {
    int32_t size;  // of the whole record in bytes
    int32_t version;
    OSType manufacturer;
    OSType product;
    OSType type;
    OSType chunkId;
    char name[32];
    unsigned char* Data() { return reinterpret_cast<unsigned char*>(this) + sizeof(ChunkRecord); }
    const unsigned char* Data() const
    {
        return reinterpret_cast<const unsigned char*>(this) + sizeof(ChunkRecord);
    }
};
constexpr int32_t kChunkHeaderSize = 56;
static_assert(sizeof(ChunkRecord) == kChunkHeaderSize, "chunk header size");

// The library's own chunk: every control's value under its identifier.
constexpr OSType kControlsChunkID = fourCharCode('e', 'l', 'c', 'k');
constexpr const char* kControlsChunkName = "Complete Controls State";
constexpr int32_t kControlsChunkValue = -152;

// What the host hears about controls (all optional).
struct RtasHostCallbacks {
    void* context;
    void (*controlSet)(void* context, int32_t index, ControlValue value);
    void (*controlTouched)(void* context, int32_t index);
    void (*controlReleased)(void* context, int32_t index);
};

class CProcess {
public:
    static constexpr int kMaxChannels = 8;
    static constexpr int kMaxControls = 1024;

    CProcess();
    virtual ~CProcess();

    CProcess(const CProcess&) = delete;
    CProcess& operator=(const CProcess&) = delete;

    // The library's operations for the plug-in.
    int32_t AddControl(std::unique_ptr<CPluginControl> control);  // its index
    int32_t GetNumControls() const { return static_cast<int32_t>(controls.size()); }
    bool IsValidControlIndex(int32_t index) const
    {
        return index >= 1 && index <= GetNumControls();
    }
    CPluginControl* GetControl(int32_t index) const;
    // Passes the value to the host, which applies it (ControlChanged).
    ComponentResult SetControlValue(int32_t index, ControlValue value);
    ComponentResult GetControlValue(int32_t index, ControlValue* value);
    ComponentResult GetControlDefaultValue(int32_t index, ControlValue* value);
    // Touches nest per control; the host hears the first touch and the last
    // release.
    ComponentResult TouchControl(int32_t index);
    ComponentResult ReleaseControl(int32_t index);
    int GetTouchDepth(int32_t index) const;
    ComponentResult DoIdle();
    int32_t GetNumChannels() const { return numChannels; }
    double GetSampleRate() const { return sampleRate; }
    GrafPtr GetAttachedPort() const { return attachedPort; }
    CCustomView* GetViewHierarchy() const { return viewHierarchy.get(); }

    // The host's side.
    // Sets the channel count, defines the controls and reports their
    // default values through ControlChanged.
    void InitializeProcess(int32_t channels);
    void SetHostCallbacks(const RtasHostCallbacks* callbacks);
    // Stores the constrained value and reports it (automation, restore).
    ComponentResult ApplyControlValue(int32_t index, ControlValue value);
    ComponentResult HostSetSampleRate(double rate);
    // Builds the window's view hierarchy once; null when there is none.
    CCustomView* HostOpenView();
    // Detaches the port, deletes the view hierarchy and tells the process
    // (ViewsDeleted).
    void HostCloseView();
    ComponentResult HostDraw(const Rect& area);
    ComponentResult HostClick(const EventRecord& event);
    ComponentResult HostResetChannels();
    const int32_t* GetChannelValues() const { return channelValues; }
    const uint8_t* GetChannelFlags() const { return channelFlags; }
    ComponentResult HostGetChunkSize(OSType id, int32_t* size);
    // Copies the chunk into buffer, whose room is capacity bytes.
    ComponentResult HostGetChunk(OSType id, void* buffer, int32_t capacity);
    // Restores from length bytes; the record's size must fit in them.
    ComponentResult HostSetChunk(OSType id, const void* buffer, int32_t length);

    // Operations a process may override.
    virtual void SetViewPort(GrafPtr port);
    virtual void GetViewRect(Rect* rect);
    virtual void Idle();
    virtual int32_t QueryInstance(int32_t selector);
    virtual ComponentResult UpdateControlView(int32_t index);
    virtual CCustomView* CreateView();
    virtual ComponentResult SetControlHighlight(int32_t index, int16_t isHighlighted,
                                                int16_t color);
    virtual ComponentResult GetControlAtPoint(Point point, int32_t* index);
    // The library's chunk handling: its controls chunk; any other id is
    // unknown. GetChunk finds the record's room in its size field.
    virtual ComponentResult GetChunk(OSType id, ChunkRecord* chunk);
    virtual ComponentResult GetChunkSize(OSType id, int32_t* size);
    virtual ComponentResult SetChunk(OSType id, ChunkRecord* chunk);
    virtual void ControlChanged(int32_t index);
    virtual void DefineControls();
    // Per-channel reset hook: one value and one flag per channel.
    virtual void ClearChannelValues(int32_t* values, uint8_t* flags);
    virtual void SampleRateChanged(double rate);
    // After the library deleted the window's view hierarchy: pointers into
    // it are dangling from here on.
    virtual void ViewsDeleted();

protected:
    // After a control took a new value (before ControlChanged).
    virtual void ControlValueApplied(int32_t index, ControlValue value);
    void DeclareChunkID(OSType id, const char* name, int32_t value);
    bool IsChunkDeclared(OSType id) const;

private:
    struct DeclaredChunk {
        OSType id;
        std::string name;
        int32_t value;
    };

    std::vector<std::unique_ptr<CPluginControl>> controls;
    std::vector<int> touches;
    std::vector<DeclaredChunk> chunks;
    RtasHostCallbacks host{};
    int32_t numChannels = 1;
    double sampleRate = 44100.0;
    GrafPtr attachedPort = nullptr;
    std::unique_ptr<CCustomView> viewHierarchy;
    int32_t channelValues[kMaxChannels] = {};
    uint8_t channelFlags[kMaxChannels] = {};
};

class CDSPProcess : public virtual CProcess {};

class CEffectProcess : public CDSPProcess {
public:
    void SetMasterBypassControlIndex(int32_t index) { masterBypassIndex = index; }
    int32_t GetMasterBypassControlIndex() const { return masterBypassIndex; }
    // A chunk that this process saves and restores itself.
    void DeclareChunk(OSType id, const char* name, int32_t value)
    {
        DeclareChunkID(id, name, value);
    }
    bool HasDeclaredChunk(OSType id) const { return IsChunkDeclared(id); }

protected:
    void ControlValueApplied(int32_t index, ControlValue value) override;
    virtual void MasterBypassChanged(bool on);

private:
    int32_t masterBypassIndex = 0;
};

class CEffectProcessRTAS : public virtual CEffectProcess {
public:
    // The render callback: input and output channel buffers of 32-bit
    // floats, one per channel of the process, and the sample count.
    using RenderCallback = void (*)(void* context, float** inputs, float** outputs,
                                    int32_t sampleCount);
    static void RenderAudio(void* context, float** inputs, float** outputs, int32_t sampleCount);
    RenderCallback GetRenderCallback() const { return &RenderAudio; }
    void* GetRenderContext() { return this; }

    bool IsBypassed() const { return bypassed.load(std::memory_order_acquire); }

protected:
    // One block; the library has checked every channel pointer and the count.
    virtual void Render(float** inputs, float** outputs, int32_t sampleCount) = 0;
    void MasterBypassChanged(bool on) override { bypassed.store(on, std::memory_order_release); }

private:
    std::atomic<bool> bypassed{false};
};
