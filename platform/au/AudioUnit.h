// Our Audio Unit layer, system side: the component-instance records of the
// component manager, the host calls that reach a unit through its entry
// (AudioUnitGetProperty and its relatives), and the parameter event
// listeners of the toolbox (AUParameterSet, AUEventListenerNotify). One
// shared copy per process, like the platform frameworks, so a host and the
// plug-ins it loads see the same instances and listeners.
#pragma once

#include "CoreFoundation.h"

#include <cstddef>
#include <cstdint>

#define AU_EXPORT __attribute__((visibility("default")))

// ------------------------------------------------------------- components

struct ComponentInstanceRecord;
using ComponentInstance = ComponentInstanceRecord*;
using AudioUnit = ComponentInstance;
using AudioComponentInstance = ComponentInstance;

struct ComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
};

// A request to a component: the selector and its arguments in order, each
// in one pointer-sized slot (floats as their bit pattern in the low half).
struct ComponentParameters {
    static constexpr int kMaxParams = 8;
    UInt8 flags;
    UInt8 paramSize;  // bytes of params in use
    SInt16 what;
    intptr_t params[kMaxParams];
};
using ComponentEntryProc = OSStatus (*)(ComponentParameters* params, ComponentInstance instance);

enum : SInt16 {
    kComponentOpenSelect = -1,
    kComponentCloseSelect = -2,
    kComponentVersionSelect = -4,
};
constexpr OSStatus badComponentInstance = static_cast<OSStatus>(0x80008001u);
constexpr OSStatus badComponentSelector = static_cast<OSStatus>(0x80008002u);
constexpr OSStatus invalidComponentID = -3000;
constexpr OSStatus cfragNoSymbolErr = -2804;

// Makes a record for a component reached through entry; the instance is
// not opened. Handles are never reused, so a stale one is always refused.
AU_EXPORT ComponentInstance NewComponentInstanceRecord(ComponentEntryProc entry,
                                                       const ComponentDescription& description);
// Forgets a record (its component must be closed first).
AU_EXPORT void DisposeComponentInstanceRecord(ComponentInstance instance);
// A record and the open request through its entry; null out on failure.
AU_EXPORT OSStatus OpenComponentInstance(ComponentEntryProc entry,
                                         const ComponentDescription& description,
                                         ComponentInstance* out);
// The component a bundle registers, opened as the system opens it: the
// first entry of the bundle's "AudioComponents" information (its "type",
// "subtype" and "manufacturer" codes, four characters each, and the name of
// its entry, "factoryFunction") gives the description and the entry.
// invalidComponentID when the bundle registers no well-formed component,
// cfragNoSymbolErr when its code does not export the entry.
AU_EXPORT OSStatus OpenBundleComponent(CFBundleRef bundle, ComponentInstance* out);
// The close request, then the record is forgotten.
AU_EXPORT OSStatus CloseComponent(ComponentInstance instance);
AU_EXPORT OSStatus GetComponentInfo(ComponentInstance instance, ComponentDescription* description);
AU_EXPORT void SetComponentInstanceStorage(ComponentInstance instance, void* storage);
// Null for an unknown or closed instance.
AU_EXPORT void* GetComponentInstanceStorage(ComponentInstance instance);
AU_EXPORT OSStatus CallComponentDispatch(ComponentInstance instance, ComponentParameters* params);

// ------------------------------------------------------------ unit types

using AudioUnitPropertyID = UInt32;
using AudioUnitScope = UInt32;
using AudioUnitElement = UInt32;
using AudioUnitParameterID = UInt32;
using AudioUnitParameterValue = Float32;
using AudioUnitRenderActionFlags = UInt32;

enum : AudioUnitScope {
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
};

enum : AudioUnitPropertyID {
    kAudioUnitProperty_ClassInfo = 0,
    kAudioUnitProperty_SampleRate = 2,
    kAudioUnitProperty_ParameterList = 3,
    kAudioUnitProperty_ParameterInfo = 4,
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_ElementCount = 11,
    kAudioUnitProperty_Latency = 12,
    kAudioUnitProperty_SupportedNumChannels = 13,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    kAudioUnitProperty_TailTime = 20,
    kAudioUnitProperty_BypassEffect = 21,
    kAudioUnitProperty_SetRenderCallback = 23,
    kAudioUnitProperty_FactoryPresets = 24,
    kAudioUnitProperty_InPlaceProcessing = 29,
    kAudioUnitProperty_CocoaUI = 31,
    kAudioUnitProperty_PresentPreset = 36,
};

enum : OSStatus {
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,
    kAudioUnitErr_InvalidPropertyValue = -10851,
    kAudioUnitErr_Initialized = -10849,
    kAudioUnitErr_InvalidParameterValue = -66743,
};

enum : SInt16 {
    kAudioUnitInitializeSelect = 1,
    kAudioUnitUninitializeSelect = 2,
    kAudioUnitGetPropertyInfoSelect = 3,
    kAudioUnitGetPropertySelect = 4,
    kAudioUnitSetPropertySelect = 5,
    kAudioUnitGetParameterSelect = 6,
    kAudioUnitSetParameterSelect = 7,
    kAudioUnitResetSelect = 9,
    kAudioUnitRenderSelect = 14,
    kMusicDeviceMIDIEventSelect = 0x0101,
    kMusicDeviceSysExSelect = 0x0102,
};

enum : AudioUnitRenderActionFlags {
    kAudioUnitRenderAction_OutputIsSilence = 1u << 4,
};

struct AudioBuffer {
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
};
// Followed in memory by mNumberBuffers - 1 further buffers.
struct AudioBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];
};
// Bytes of a buffer list of n buffers.
constexpr std::size_t audioBufferListSize(UInt32 n)
{
    return offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * (n > 0 ? n : 1);
}

struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    UInt32 mFlags;
    UInt32 mReserved;
};

struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    UInt32 mFormatID;
    UInt32 mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40, "stream description layout");

constexpr UInt32 kAudioFormatLinearPCM = fourCharCode('l', 'p', 'c', 'm');
enum : UInt32 {
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsBigEndian = 1u << 1,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsNonInterleaved = 1u << 5,
};

// A unit's canonical stream format: packed, non-interleaved 32-bit float.
inline AudioStreamBasicDescription CanonicalStreamFormat(double rate, UInt32 channels)
{
    AudioStreamBasicDescription d{};
    d.mSampleRate = rate;
    d.mFormatID = kAudioFormatLinearPCM;
    d.mFormatFlags =
        kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    d.mBytesPerPacket = 4;
    d.mFramesPerPacket = 1;
    d.mBytesPerFrame = 4;
    d.mChannelsPerFrame = channels;
    d.mBitsPerChannel = 32;
    return d;
}

using AURenderCallback = OSStatus (*)(void* refCon, AudioUnitRenderActionFlags* flags,
                                      const AudioTimeStamp* timeStamp, UInt32 busNumber,
                                      UInt32 frames, AudioBufferList* data);
struct AURenderCallbackStruct {
    AURenderCallback inputProc;
    void* inputProcRefCon;
};

struct AUChannelInfo {
    SInt16 inChannels;
    SInt16 outChannels;
};

struct AUPreset {
    SInt32 presetNumber;
    CFStringRef presetName;
};
static_assert(sizeof(AUPreset) == 2 * sizeof(void*), "preset layout");

using AudioUnitParameterUnit = UInt32;
constexpr AudioUnitParameterUnit kAudioUnitParameterUnit_Generic = 0;
enum : UInt32 {
    kAudioUnitParameterFlag_CFNameRelease = 1u << 4,
    kAudioUnitParameterFlag_HasCFNameString = 1u << 27,
    kAudioUnitParameterFlag_IsElementMeta = 1u << 29,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
};
struct AudioUnitParameterInfo {
    char name[52];
    CFStringRef unitName;
    UInt32 clumpID;
    CFStringRef cfNameString;
    AudioUnitParameterUnit unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    UInt32 flags;
};

struct AudioUnitCocoaViewInfo {
    CFURLRef mCocoaAUViewBundleLocation;
    CFStringRef mCocoaAUViewClass[1];
};
static_assert(sizeof(AudioUnitCocoaViewInfo) == 2 * sizeof(void*), "Cocoa view information layout");

// ------------------------------------------------------------- host calls
// Each packs its arguments and sends them through the instance's entry.

AU_EXPORT OSStatus AudioUnitInitialize(AudioUnit unit);
AU_EXPORT OSStatus AudioUnitUninitialize(AudioUnit unit);
AU_EXPORT OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id,
                                            AudioUnitScope scope, AudioUnitElement element,
                                            UInt32* size, Boolean* writable);
AU_EXPORT OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id,
                                        AudioUnitScope scope, AudioUnitElement element, void* data,
                                        UInt32* ioSize);
AU_EXPORT OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id,
                                        AudioUnitScope scope, AudioUnitElement element,
                                        const void* data, UInt32 size);
AU_EXPORT OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id,
                                         AudioUnitScope scope, AudioUnitElement element,
                                         AudioUnitParameterValue* value);
AU_EXPORT OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id,
                                         AudioUnitScope scope, AudioUnitElement element,
                                         AudioUnitParameterValue value, UInt32 bufferOffset);
AU_EXPORT OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element);
AU_EXPORT OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* flags,
                                   const AudioTimeStamp* timeStamp, UInt32 outputBus, UInt32 frames,
                                   AudioBufferList* data);
AU_EXPORT OSStatus MusicDeviceMIDIEvent(AudioUnit unit, UInt32 status, UInt32 data1, UInt32 data2,
                                        UInt32 offsetSampleFrame);
AU_EXPORT OSStatus MusicDeviceSysEx(AudioUnit unit, const UInt8* data, UInt32 length);
// The component's version, or 0.
AU_EXPORT SInt32 GetComponentVersion(ComponentInstance instance);

// --------------------------------------------------- parameter events

struct AudioUnitParameter {
    AudioUnit mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};
using AudioUnitEventType = UInt32;
enum : AudioUnitEventType {
    kAudioUnitEvent_ParameterValueChange = 0,
    kAudioUnitEvent_BeginParameterChangeGesture = 1,
    kAudioUnitEvent_EndParameterChangeGesture = 2,
};
constexpr AudioUnitParameterID kAUParameterListener_AnyParameter = 0xFFFFFFFFu;
struct AudioUnitEvent {
    AudioUnitEventType mEventType;
    union {
        AudioUnitParameter mParameter;
    } mArgument;
};

struct OpaqueAUListener;
using AUEventListenerRef = OpaqueAUListener*;
using AUParameterListenerRef = OpaqueAUListener*;
// Called on the notifying thread, once per matching event.
using AUEventListenerProc = void (*)(void* refCon, void* object, const AudioUnitEvent* event,
                                     UInt64 hostTime, AudioUnitParameterValue value);

AU_EXPORT OSStatus AUEventListenerCreate(AUEventListenerProc proc, void* refCon,
                                         AUEventListenerRef* out);
// Registers interest in one event type of one parameter (or of every
// parameter of the unit with kAUParameterListener_AnyParameter).
AU_EXPORT OSStatus AUEventListenerAddEventType(AUEventListenerRef listener, void* object,
                                               const AudioUnitEvent* event);
AU_EXPORT OSStatus AUListenerDispose(AUEventListenerRef listener);
// Tells every interested listener, except the sender (listener and object).
AU_EXPORT OSStatus AUEventListenerNotify(AUEventListenerRef sendingListener, void* sendingObject,
                                         const AudioUnitEvent* event);
// Sets the parameter on its unit, then notifies a value change.
AU_EXPORT OSStatus AUParameterSet(AUParameterListenerRef sendingListener, void* sendingObject,
                                  const AudioUnitParameter* parameter,
                                  AudioUnitParameterValue value, UInt32 bufferOffset);
