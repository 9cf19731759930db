// Our Audio Unit SDK classes, plug-in side: the component base and its entry
// template, the unit's scopes and elements, stream formats, the base unit
// with its property, parameter, preset and saved-state handling, and the
// effect bases that pull input and render buffer lists. Every value from a
// host (sizes, scopes, elements, formats, frame counts, saved state) is
// checked here before a derived unit sees it.
#pragma once

#include "AudioUnit.h"
#include "CoreFoundation.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

// ---------------------------------------------------------- component base

class ComponentBase {
public:
    explicit ComponentBase(ComponentInstance instance) : mComponentInstance(instance) {}
    virtual ~ComponentBase() = default;
    ComponentBase(const ComponentBase&) = delete;
    ComponentBase& operator=(const ComponentBase&) = delete;

    // After construction, and before deletion, by the component entry.
    virtual void PostConstructor() {}
    virtual void PreDestructor() {}
    virtual OSStatus Version() { return 0x00010000; }

    ComponentInstance GetComponentInstance() const { return mComponentInstance; }

private:
    ComponentInstance mComponentInstance;
};

// Serialises component opening across the process.
class ComponentInitLocker {
public:
    ComponentInitLocker() : mHold(mutex()) {}

private:
    static std::mutex& mutex();
    std::lock_guard<std::mutex> mHold;
};

// The open-and-dispatch entry of a component class: the open request makes
// the object (under the open lock) and stores it with the instance; every
// other request goes to the class's dispatch. No exception leaves.
template <class Class>
struct ComponentEntryPoint {
    static OSStatus Dispatch(ComponentParameters* params, ComponentInstance instance)
    {
        try {
            if (params == nullptr) return paramErr;
            if (params->what != kComponentOpenSelect)
                return Class::ComponentEntryDispatch(params, instance);
            if (params->paramSize < sizeof(intptr_t)) return paramErr;
            auto self = reinterpret_cast<ComponentInstance>(params->params[0]);
            if (GetComponentInstanceStorage(self) != nullptr) return paramErr;  // already open
            ComponentInitLocker lock;
            std::unique_ptr<Class> object(new Class(self));
            object->PostConstructor();
            SetComponentInstanceStorage(self, static_cast<ComponentBase*>(object.release()));
            return noErr;
        } catch (const std::bad_alloc&) {
            return memFullErr;
        } catch (OSStatus status) {
            return status;
        } catch (OSErr error) {
            return error;
        } catch (...) {
            return -1;
        }
    }
};

// ---------------------------------------------------------- stream format

class CAStreamBasicDescription : public AudioStreamBasicDescription {
public:
    CAStreamBasicDescription();
    explicit CAStreamBasicDescription(const AudioStreamBasicDescription& description);
    // 32-bit float, packed, one channel per buffer, native byte order.
    static CAStreamBasicDescription Canonical(Float64 sampleRate, UInt32 channels);

    bool IsCanonical() const;
    UInt32 NumberChannels() const { return mChannelsPerFrame; }
};

// ------------------------------------------------------ scopes and elements

class AUBase;

// One value of an element. Hosts set and read values from several threads:
// the value is a relaxed atomic (the set of identifiers changes only while
// the unit is uninitialised).
struct AUParameterEntry {
    AUParameterEntry(AudioUnitParameterID identifier, AudioUnitParameterValue v)
        : id(identifier), value(v)
    {
    }
    AUParameterEntry(const AUParameterEntry& o) : id(o.id), value(o.Get()) {}
    AUParameterEntry& operator=(const AUParameterEntry& o)
    {
        id = o.id;
        Set(o.Get());
        return *this;
    }
    AudioUnitParameterValue Get() const { return value.load(std::memory_order_relaxed); }
    void Set(AudioUnitParameterValue v) { value.store(v, std::memory_order_relaxed); }

    AudioUnitParameterID id;
    std::atomic<AudioUnitParameterValue> value;
};

// One element: parameter values by identifier (kept sorted).
class AUElement {
public:
    explicit AUElement(AUBase& unit) : mAudioUnit(unit) {}
    virtual ~AUElement() = default;
    AUElement(const AUElement&) = delete;
    AUElement& operator=(const AUElement&) = delete;

    bool HasParameter(AudioUnitParameterID id) const;
    // Stores an existing value; a new identifier is added only while the
    // unit is uninitialised or when okWhenInitialized. False if not stored.
    bool SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value,
                      bool okWhenInitialized = false);
    // 0 for an identifier the element does not hold.
    AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const;
    const std::vector<AUParameterEntry>& Parameters() const { return mParameters; }

private:
    AUBase& mAudioUnit;
    std::vector<AUParameterEntry> mParameters;
};

// An input or output element: its stream format and, once the unit is
// initialised, buffers for maxFrames frames of every channel.
class AUIOElement : public AUElement {
public:
    explicit AUIOElement(AUBase& unit);

    const CAStreamBasicDescription& GetStreamFormat() const { return mFormat; }
    void SetStreamFormat(const CAStreamBasicDescription& format) { mFormat = format; }

    void AllocateBuffers(UInt32 maxFrames);
    void DeallocateBuffers();
    // The element's own buffer list, made ready for frames frames.
    AudioBufferList& PrepareBuffer(UInt32 frames);
    float* ChannelBuffer(UInt32 channel);
    AURenderCallbackStruct& RenderCallback() { return mCallback; }

private:
    CAStreamBasicDescription mFormat;
    UInt32 mMaxFrames = 0;
    std::vector<float> mSamples;
    std::vector<unsigned char> mListBytes;
    AURenderCallbackStruct mCallback{nullptr, nullptr};
};

class AUScope {
public:
    void Initialize(AUBase& unit, AudioUnitScope scope, UInt32 elements);
    AUElement* GetElement(AudioUnitElement element) const
    {
        return element < mElements.size() ? mElements[element].get() : nullptr;
    }
    AUIOElement* GetIOElement(AudioUnitElement element) const;
    UInt32 GetNumberOfElements() const { return static_cast<UInt32>(mElements.size()); }

private:
    AudioUnitScope mScope = kAudioUnitScope_Global;
    std::vector<std::unique_ptr<AUElement>> mElements;
};

// ---------------------------------------------------------------- the unit

class AUBase : public ComponentBase {
public:
    static constexpr UInt32 kDefaultMaxFramesPerSlice = 1156;
    static constexpr UInt32 kMaxFramesPerSliceLimit = 65536;
    static constexpr UInt32 kMaxChannels = 8;
    static constexpr Float64 kMaxSampleRate = 1.0e6;
    static constexpr Float64 kDefaultSampleRate = 44100.0;

    AUBase(ComponentInstance instance, UInt32 numInputs, UInt32 numOutputs);
    ~AUBase() override;

    // Makes the scopes and their elements (once; the post-constructor step
    // calls it too).
    void CreateElements();
    void PostConstructor() override { CreateElements(); }

    virtual OSStatus Initialize() { return noErr; }
    virtual void Cleanup() {}
    virtual OSStatus Reset(AudioUnitScope scope, AudioUnitElement element);

    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                     AudioUnitElement element, UInt32& size, Boolean& writable);
    // data holds at least the size GetPropertyInfo answered.
    virtual OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element, void* data);
    // data holds at least the size GetPropertyInfo answered; size is the host's.
    virtual OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element, const void* data, UInt32 size);
    virtual OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope,
                                  AudioUnitElement element, AudioUnitParameterValue& value);
    virtual OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope,
                                  AudioUnitElement element, AudioUnitParameterValue value,
                                  UInt32 bufferOffset);
    virtual OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                      AudioUnitParameterInfo& info);
    // The class-info dictionary; the caller releases it.
    virtual OSStatus SaveState(CFPropertyListRef* data);
    // Checks the whole dictionary before anything changes.
    virtual OSStatus RestoreState(CFPropertyListRef data);
    // A null destination asks only whether presets exist.
    virtual OSStatus GetPresets(CFArrayRef* presets) const;
    virtual OSStatus NewFactoryPresetSet(const AUPreset& preset);
    // The supported {in, out} channel pairs; 0 when any equal pair goes.
    virtual UInt32 SupportedNumChannels(const AUChannelInfo** info);
    virtual OSStatus ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                        const CAStreamBasicDescription& previous,
                                        const CAStreamBasicDescription& next);
    // Renders frames (checked against the slice size) into output, whose
    // buffers match the output format.
    virtual OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                            UInt32 frames, AudioBufferList& output);

    bool IsInitialized() const { return mInitialized; }
    UInt32 GetMaxFramesPerSlice() const { return mMaxFramesPerSlice; }
    AUScope* GetScope(AudioUnitScope scope);
    AUElement* Globals() { return mGlobal.GetElement(0); }
    AUIOElement* GetInput(AudioUnitElement element) { return mInputs.GetIOElement(element); }
    AUIOElement* GetOutput(AudioUnitElement element) { return mOutputs.GetIOElement(element); }
    OSStatus SetAFactoryPresetAsCurrent(const AUPreset& preset);
    const AUPreset& GetCurrentPreset() const { return mCurrentPreset; }

    // The dispatch of every request but open; the close request deletes
    // the object.
    static OSStatus ComponentEntryDispatch(ComponentParameters* params, ComponentInstance instance);

protected:
    // Requests a derived base handles before this one; false to pass on.
    virtual bool DispatchExtra(ComponentParameters& params, OSStatus& result);

    OSStatus DoInitialize();
    void DoUninitialize();
    OSStatus DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                     AudioUnitElement element, UInt32* size, Boolean* writable);
    OSStatus DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element, void* data, UInt32* ioSize);
    OSStatus DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element, const void* data, UInt32 size);
    OSStatus DoRender(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                      UInt32 bus, UInt32 frames, AudioBufferList* data);

private:
    OSStatus CheckElement(AudioUnitScope scope, AudioUnitElement element);
    OSStatus SetStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                             const AudioStreamBasicDescription& format);
    static bool IsSupportedFormat(const AudioStreamBasicDescription& format);

    UInt32 mNumInputs;
    UInt32 mNumOutputs;
    bool mElementsCreated = false;
    bool mInitialized = false;
    UInt32 mMaxFramesPerSlice = kDefaultMaxFramesPerSlice;
    AUScope mGlobal;
    AUScope mInputs;
    AUScope mOutputs;
    AUPreset mCurrentPreset;
};

// ------------------------------------------------------------ effect bases

// An effect with one input and one output element: pulls its input through
// the host's render callback into buffers of its own (never the output's),
// then processes the two buffer lists; a bypassed effect copies instead.
class AUEffectBase : public AUBase {
public:
    AUEffectBase(ComponentInstance instance, bool processesInPlace = true);

    // The channel pair must be one SupportedNumChannels lists, and the
    // input rate the output's; then the buffers are allocated.
    OSStatus Initialize() override;
    void Cleanup() override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32& size, Boolean& writable) override;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* data) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* data, UInt32 size) override;
    OSStatus Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                    UInt32 frames, AudioBufferList& output) override;

    // Default: copies input to output.
    virtual OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& flags,
                                        const AudioBufferList& input, AudioBufferList& output,
                                        UInt32 frames);

    // The sample rate of output element 0.
    Float64 GetSampleRate();
    bool IsBypassEffect() const { return mBypass.load(std::memory_order_relaxed); }
    bool ProcessesInPlace() const { return mProcessesInPlace; }

private:
    static void CopyBuffers(const AudioBufferList& input, AudioBufferList& output, UInt32 frames);

    bool mProcessesInPlace;
    std::atomic<bool> mBypass{false};  // hosts switch it during playback
};

// An effect that also takes MIDI: channel messages reach HandleMidiEvent
// with the status byte split into its upper and lower four bits; system
// messages stay here.
class AUMIDIEffectBase : public AUEffectBase {
public:
    AUMIDIEffectBase(ComponentInstance instance, bool processesInPlace = false);

    virtual OSStatus HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2,
                                     UInt32 startFrame);
    virtual OSStatus HandleSysEx(const UInt8* data, UInt32 length);

    // Refuses status bytes below 0x80, data bytes above 0x7F and frame
    // offsets outside the next slice.
    OSStatus MIDIEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame);
    OSStatus SysEx(const UInt8* data, UInt32 length);

    static OSStatus ComponentEntryDispatch(ComponentParameters* params, ComponentInstance instance)
    {
        return AUBase::ComponentEntryDispatch(params, instance);
    }

protected:
    bool DispatchExtra(ComponentParameters& params, OSStatus& result) override;
};
