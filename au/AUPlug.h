// The Audio Unit of the plug-in: owns one VST 2.4 effect for its whole life
// and maps Audio Unit parameters, factory presets, saved state, sample rate,
// rendering and MIDI onto it through the effect's record; the effect's knob
// gestures and automation come back through VST_Callback as Audio Unit
// gesture and parameter events. Private properties hand the effect object
// to the Cocoa view.
#pragma once

#include "AUBase.h"
#include "AudioEffect.h"

#include <atomic>
#include <vector>

class AUPlug : public AUMIDIEffectBase {
public:
    // The effect object itself (read-only), and a writable property that
    // accepts every set and changes nothing.
    static constexpr AudioUnitPropertyID kEffectProperty = 5000;
    static constexpr AudioUnitPropertyID kWritableProperty = 5001;
    static constexpr UInt32 kParameterFlags =
        kAudioUnitParameterFlag_IsWritable | kAudioUnitParameterFlag_IsReadable
        | kAudioUnitParameterFlag_IsElementMeta | kAudioUnitParameterFlag_HasCFNameString
        | kAudioUnitParameterFlag_CFNameRelease | 1u;
    static constexpr int kNumChannelConfigs = 2;

    explicit AUPlug(ComponentInstance instance);
    ~AUPlug() override;

    OSStatus Version() override { return 1; }
    OSStatus Initialize() override;
    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32& size, Boolean& writable) override;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* data) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* data, UInt32 size) override;
    OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue& value) override;
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value, UInt32 bufferOffset) override;
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                              AudioUnitParameterInfo& info) override;
    OSStatus SaveState(CFPropertyListRef* data) override;
    OSStatus RestoreState(CFPropertyListRef data) override;
    OSStatus GetPresets(CFArrayRef* presets) const override;
    OSStatus NewFactoryPresetSet(const AUPreset& preset) override;
    UInt32 SupportedNumChannels(const AUChannelInfo** info) override;
    OSStatus ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                const CAStreamBasicDescription& previous,
                                const CAStreamBasicDescription& next) override;
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& flags, const AudioBufferList& input,
                                AudioBufferList& output, UInt32 frames) override;
    OSStatus HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2,
                             UInt32 startFrame) override;

    // The effect's host callback: its record's user field leads here.
    VstIntPtr hostCallback(VstInt32 opcode, VstInt32 index, float opt);

private:
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f);
    bool validParameter(VstInt32 index) const { return index >= 0 && index < numParams; }
    // Frees the presets and closes the effect (destructor, failed construction).
    void release();
    void notifyGesture(AudioUnitEventType type, VstInt32 index);
    void copyEffectValues();
    bool programChunks() const { return (aeffect->flags & effFlagsProgramChunks) != 0; }
    // Rate changes and resets reach the model on the thread that holds it:
    // at once when no render runs, else at the start of the next render.
    void requestRateChange(bool reset);
    void applyPendingChanges();
    OSStatus saveChunk(CFPropertyListRef* data);
    OSStatus restoreChunk(CFDictionaryRef state);

    AudioEffect* effect = nullptr;
    AEffect* aeffect = nullptr;
    VstInt32 numParams = 0;  // the record's, fixed at construction
    std::vector<unsigned char> touched;
    AUChannelInfo channelInfo[kNumChannelConfigs] = {{1, 1}, {2, 2}};
    std::vector<AUPreset*> presets;
    CFArrayRef presetArray = nullptr;

    // Who works on the effect's model: no one, the render thread, or a
    // thread applying a rate change or reset.
    enum ModelOwner : int { kModelFree, kModelRendering, kModelChanging };
    static constexpr unsigned kPendingRate = 1;
    static constexpr unsigned kPendingReset = 2;
    std::atomic<int> modelOwner{kModelFree};
    std::atomic<unsigned> pendingChanges{0};
    std::atomic<float> pendingRate{0.0f};
};

// The host callback handed to the effect.
VstIntPtr VST_Callback(AEffect* record, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                       float opt);
// The registered name of the Cocoa view class; a constant the caller does
// not release.
CFStringRef GetAUCocoaUIViewClassName();
// Stores value under key as a 32-bit number.
void AddNumToDictionary(CFMutableDictionaryRef dictionary, CFStringRef key, SInt32 value);

// The exported component entry.
extern "C" __attribute__((visibility("default"))) OSStatus AUPlugEntry(ComponentParameters* params,
                                                                       ComponentInstance instance);
