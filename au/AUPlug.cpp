/*
 * Presents a VST effect to hosts as an Audio Unit. Host calls become dispatcher opcodes or direct
 * calls on the effect's AEffect record, and the effect's own requests come back through
 * VST_Callback to hostCallback. Parameter values live in the effect, with a copy in the unit's
 * global element that is refreshed after a program change and before a parameter state is saved.
 * Rate changes and resets are posted as pending flags and applied by whichever thread holds
 * modelOwner, so they do not run while a block is being processed.
 */
#include "AUPlug.h"

#include <climits>
#include <cstring>

namespace {

// Room for any name the effect writes; what reaches a host is bounded again.
constexpr std::size_t kNameBuffer = 256;

// Where the plug-in's own code lies: its bundle.
const char kBundleAnchor = 0;

// The lookup goes by an address inside the plug-in's own image, since the main bundle would be the
// host's. It runs once, and the result follows the Get rule: it is not owned and must not be
// released.
CFBundleRef pluginBundle()
{
    static CFBundleRef bundle = CFBundleGetBundleContainingAddress(&kBundleAnchor);
    return bundle;
}

}  // namespace

AUPlug::AUPlug(ComponentInstance instance) : AUMIDIEffectBase(instance, false)
{
    // The elements must exist before copyEffectValues writes to the global one further down.
    CreateElements();
    effect = createEffectInstance(VST_Callback);
    if (effect == nullptr) throw static_cast<OSStatus>(kAudioUnitErr_FailedInitialization);
    aeffect = effect->getAeffect();
    // From here on callbacks from the effect reach this unit, because VST_Callback finds it
    // through this field.
    aeffect->user = this;
    try {
        numParams = aeffect->numParams > 0 ? aeffect->numParams : 0;
        const VstInt32 numPrograms = aeffect->numPrograms > 0 ? aeffect->numPrograms : 0;
        presets.reserve(static_cast<std::size_t>(numPrograms));
        for (VstInt32 i = 0; i < numPrograms; ++i) {
            char name[kNameBuffer] = {};
            dispatch(effGetProgramNameIndexed, i, 0, name);
            // The effect writes into a larger buffer and the name is cut afterwards, so a name
            // longer than the VST limit does not overrun.
            name[kVstMaxProgNameLen] = '\0';
            presets.push_back(new AUPreset{i, nullptr});
            presets.back()->presetName =
                CFStringCreateWithCString(nullptr, name, kCFStringEncodingMacRoman);
        }
        // With null callbacks the array neither retains nor frees its entries. The AUPreset
        // records belong to presets, so the pointers in the array are valid only as long as this
        // unit.
        presetArray = CFArrayCreate(
            nullptr, const_cast<const void**>(reinterpret_cast<void**>(presets.data())),
            static_cast<CFIndex>(presets.size()), nullptr);
        // Sized before effOpen, because an automation or edit callback indexes it.
        touched.assign(static_cast<std::size_t>(numParams), 0);
        copyEffectValues();
        dispatch(effOpen);
    } catch (...) {
        release();
        throw;
    }
}

AUPlug::~AUPlug() { release(); }

void AUPlug::release()
{
    touched.clear();
    for (AUPreset* preset : presets) {
        CFRelease(preset->presetName);
        delete preset;
    }
    presets.clear();
    CFRelease(presetArray);
    presetArray = nullptr;
    if (aeffect != nullptr) {
        // The record goes away with the effect, so the members are cleared first and the last call
        // goes through a local copy. A null aeffect also makes Reset skip the effect.
        AEffect* record = aeffect;
        aeffect = nullptr;
        effect = nullptr;
        // The record's dispatcher deletes the effect after its close.
        record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
    }
}

VstIntPtr AUPlug::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    return aeffect->dispatcher(aeffect, opcode, index, value, ptr, opt);
}

// Writes straight to the global element, past this class's SetParameter, so the values are not
// sent back to the effect.
void AUPlug::copyEffectValues()
{
    for (VstInt32 i = 0; i < numParams; ++i)
        Globals()->SetParameter(static_cast<AudioUnitParameterID>(i),
                                aeffect->getParameter(aeffect, i), false);
}

// Posts the current rate, then tries to apply it on the calling thread. If the model is held, it
// returns without waiting and leaves the flags for the holder or the next block.
void AUPlug::requestRateChange(bool reset)
{
    // The rate is stored before the flags are raised with release order, so a thread that sees the
    // flags also sees this rate or a newer one.
    pendingRate.store(static_cast<float>(GetSampleRate()), std::memory_order_relaxed);
    pendingChanges.fetch_or(kPendingRate | (reset ? kPendingReset : 0u), std::memory_order_release);
    // Some hosts reset from another thread during playback: then the render
    // thread holds the model and applies the change before its next block.
    do {
        int expected = kModelFree;
        if (!modelOwner.compare_exchange_strong(expected, kModelChanging,
                                                std::memory_order_acquire))
            return;
        applyPendingChanges();
        // The flags are checked again after letting go, since a thread that posted a change in the
        // meantime found the model held and returned.
        modelOwner.store(kModelFree, std::memory_order_release);
    } while (pendingChanges.load(std::memory_order_acquire) != 0);
}

// On the thread that holds the model.
void AUPlug::applyPendingChanges()
{
    // Taking all flags in one exchange merges requests: two rate changes and one reset become a
    // single reset at the latest rate.
    const unsigned changes = pendingChanges.exchange(0, std::memory_order_acq_rel);
    if (changes == 0) return;
    const float rate = pendingRate.load(std::memory_order_relaxed);
    const bool reset = (changes & kPendingReset) != 0;
    // The effect is switched off, given the rate and switched on again, so that it restarts at the
    // new rate. Without a reset it gets the rate alone.
    if (reset) dispatch(effMainsChanged, 0, 0);
    dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    if (reset) dispatch(effMainsChanged, 0, 1);
}

OSStatus AUPlug::Initialize()
{
    // Done before the base class initialises, so the effect knows the rate before the first block.
    requestRateChange(false);
    return AUMIDIEffectBase::Initialize();
}

OSStatus AUPlug::Reset(AudioUnitScope scope, AudioUnitElement element)
{
    if (aeffect != nullptr) requestRateChange(true);
    return AUBase::Reset(scope, element);
}

OSStatus AUPlug::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element, UInt32& size, Boolean& writable)
{
    switch (id) {
    case kAudioUnitProperty_CocoaUI:
        size = sizeof(AudioUnitCocoaViewInfo);
        writable = false;
        return noErr;
    case kEffectProperty:
    case kWritableProperty:
        size = sizeof(void*);
        writable = id == kWritableProperty;
        return noErr;
    default: return AUMIDIEffectBase::GetPropertyInfo(id, scope, element, size, writable);
    }
}

OSStatus AUPlug::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             void* data)
{
    switch (id) {
    case kAudioUnitProperty_CocoaUI: {
        // Both references are the caller's (the class name is a constant).
        AudioUnitCocoaViewInfo info{CFBundleCopyBundleURL(pluginBundle()),
                                    {GetAUCocoaUIViewClassName()}};
        std::memcpy(data, &info, sizeof info);
        return noErr;
    }
    // Hands out the effect's address itself, which means something only inside this process and
    // only while the unit lives.
    case kEffectProperty: std::memcpy(data, &effect, sizeof effect); return noErr;
    default: return AUMIDIEffectBase::GetProperty(id, scope, element, data);
    }
}

OSStatus AUPlug::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             const void* data, UInt32 size)
{
    if (id == kWritableProperty) return noErr;
    return AUMIDIEffectBase::SetProperty(id, scope, element, data, size);
}

// Values the effect changes by itself, as after a restored chunk, read correctly here although
// restoreChunk does not update the unit's copy.
OSStatus AUPlug::GetParameter(AudioUnitParameterID id, AudioUnitScope scope,
                              AudioUnitElement element, AudioUnitParameterValue& value)
{
    // The effect's own values are answered from the effect. A read stores
    // nothing: written back, a value read just before another thread's set
    // would replace the newer one in the unit's storage.
    if (scope == kAudioUnitScope_Global && id < static_cast<AudioUnitParameterID>(numParams)
        && element == 0) {
        value = aeffect->getParameter(aeffect, static_cast<VstInt32>(id));
        return noErr;
    }
    return AUBase::GetParameter(id, scope, element, value);
}

// The value goes to the effect at once and then into the unit's storage. bufferOffset reaches just
// the base class, as the effect's call has no place for it.
OSStatus AUPlug::SetParameter(AudioUnitParameterID id, AudioUnitScope scope,
                              AudioUnitElement element, AudioUnitParameterValue value,
                              UInt32 bufferOffset)
{
    if (scope == kAudioUnitScope_Global)
        aeffect->setParameter(aeffect, static_cast<VstInt32>(id), value);
    return AUBase::SetParameter(id, scope, element, value, bufferOffset);
}

OSStatus AUPlug::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                  AudioUnitParameterInfo& info)
{
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidParameter;
    if (id >= static_cast<AudioUnitParameterID>(numParams)) return kAudioUnitErr_InvalidParameter;
    char name[kNameBuffer] = {};
    dispatch(effGetParamName, static_cast<VstInt32>(id), 0, name);
    // vst_strncpy writes its terminator at the index given as the length, so passing the size less
    // 1 puts it in the last byte.
    vst_strncpy(info.name, name, static_cast<VstInt32>(sizeof info.name - 1));
    info.cfNameString = CFStringCreateWithCString(nullptr, info.name, kCFStringEncodingMacRoman);
    info.flags = kParameterFlags;
    info.unit = kAudioUnitParameterUnit_Generic;
    info.minValue = 0.0f;
    info.maxValue = 1.0f;
    info.defaultValue = 0.5f;
    return noErr;
}

OSStatus AUPlug::SaveState(CFPropertyListRef* data)
{
    // An effect with chunks saves its own opaque data in place of the base class's parameter list.
    // RestoreState makes the same choice, so the two must stay in step.
    if (programChunks()) return saveChunk(data);
    // The state holds the values the effect runs with.
    copyEffectValues();
    return AUMIDIEffectBase::SaveState(data);
}

// Builds the state dictionary by hand: the component's codes plus the effect's chunk under "data".
// On success the caller owns the dictionary; on failure *data stays null.
OSStatus AUPlug::saveChunk(CFPropertyListRef* data)
{
    if (data == nullptr) return kAudioUnitErr_InvalidParameter;
    *data = nullptr;
    ComponentDescription description;
    if (OSStatus r = GetComponentInfo(GetComponentInstance(), &description)) return r;
    CFMutableDictionaryRef state = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    AddNumToDictionary(state, CFSTR("version"), 0);
    AddNumToDictionary(state, CFSTR("type"), static_cast<SInt32>(description.componentType));
    AddNumToDictionary(state, CFSTR("subtype"), static_cast<SInt32>(description.componentSubType));
    AddNumToDictionary(state, CFSTR("manufacturer"),
                       static_cast<SInt32>(description.componentManufacturer));
    void* chunk = nullptr;
    // The effect returns a pointer to its own memory, so the bytes are copied before anything else
    // can change them. Index 0 asks for the whole bank, and restoreChunk passes the same 0.
    const VstIntPtr size = dispatch(effGetChunk, 0, 0, &chunk);
    CFDataRef copy =
        (size > 0 && chunk != nullptr)
            ? CFDataCreate(nullptr, static_cast<const UInt8*>(chunk), static_cast<CFIndex>(size))
            : nullptr;
    if (copy == nullptr) {
        CFRelease(state);
        return -1;
    }
    CFDictionarySetValue(state, CFSTR("data"), copy);
    // The dictionary has retained the data, so this gives up just the local reference.
    CFRelease(copy);
    CFDictionarySetValue(state, CFSTR("name"), CFSTR("default"));
    *data = state;
    return noErr;
}

OSStatus AUPlug::RestoreState(CFPropertyListRef data)
{
    if (data == nullptr) return kAudioUnitErr_InvalidParameter;
    if (programChunks()) {
        // The type is checked before the cast, as a property list can also be an array, a string
        // or another type.
        if (CFGetTypeID(data) != CFDictionaryGetTypeID()) return kAudioUnitErr_InvalidPropertyValue;
        return restoreChunk(static_cast<CFDictionaryRef>(data));
    }
    const OSStatus r = AUMIDIEffectBase::RestoreState(data);
    // A refused state changes nothing.
    if (r != noErr) return r;
    // The base class has filled the unit's storage but not the effect, so the values are passed on
    // one by one.
    for (VstInt32 i = 0; i < numParams; ++i)
        aeffect->setParameter(aeffect, i,
                              Globals()->GetParameter(static_cast<AudioUnitParameterID>(i)));
    return r;
}

OSStatus AUPlug::restoreChunk(CFDictionaryRef state)
{
    CFTypeRef chunk = CFDictionaryGetValue(state, CFSTR("data"));
    // A state without "data" is accepted and leaves the effect as it was; so does an empty chunk.
    // An entry of another type is refused.
    if (chunk == nullptr) return noErr;
    if (CFGetTypeID(chunk) != CFDataGetTypeID()) return -1;
    const CFIndex length = CFDataGetLength(static_cast<CFDataRef>(chunk));
    const UInt8* bytes = CFDataGetBytePtr(static_cast<CFDataRef>(chunk));
    // The effect takes the size as a 32-bit count.
    if (length > INT32_MAX) return kAudioUnitErr_InvalidPropertyValue;
    if (length > 0 && bytes != nullptr)
        dispatch(effSetChunk, 0, static_cast<VstIntPtr>(length), const_cast<UInt8*>(bytes));
    return noErr;
}

OSStatus AUPlug::GetPresets(CFArrayRef* out) const
{
    // The extra reference belongs to the caller, who releases it. A null out still succeeds, which
    // lets a host ask whether there are presets.
    if (out != nullptr) *out = static_cast<CFArrayRef>(CFRetain(presetArray));
    return noErr;
}

OSStatus AUPlug::NewFactoryPresetSet(const AUPreset& preset)
{
    const SInt32 n = preset.presetNumber;
    // Testing for a negative number first matters, because the cast to an unsigned size would turn
    // -1 into a huge index.
    if (n < 0 || static_cast<std::size_t>(n) >= presets.size())
        return kAudioUnitErr_InvalidPropertyValue;
    dispatch(effSetProgram, 0, n);
    // Our own record: the host's name may be anything.
    SetAFactoryPresetAsCurrent(*presets[static_cast<std::size_t>(n)]);
    // The program has changed the effect's parameters, so the unit's copy must follow.
    copyEffectValues();
    return noErr;
}

UInt32 AUPlug::SupportedNumChannels(const AUChannelInfo** info)
{
    if (info != nullptr) *info = channelInfo;
    return kNumChannelConfigs;
}

OSStatus AUPlug::ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                    const CAStreamBasicDescription& previous,
                                    const CAStreamBasicDescription& next)
{
    // Formats change only while uninitialised, and initialising sends the
    // current rate; the effect meanwhile hears the output's rate so far.
    requestRateChange(false);
    return AUMIDIEffectBase::ChangeStreamFormat(scope, element, previous, next);
}

// Between taking modelOwner and the store at the end there must be no early return. A model left
// held would turn the following blocks into silence and make requestRateChange give up each time.
OSStatus AUPlug::ProcessBufferLists(AudioUnitRenderActionFlags& flags, const AudioBufferList& input,
                                    AudioBufferList& output, UInt32 frames)
{
    int expected = kModelFree;
    if (!modelOwner.compare_exchange_strong(expected, kModelRendering, std::memory_order_acquire)) {
        // Another thread is resetting the model right now; the audio thread
        // does not wait: this block is silence.
        for (UInt32 c = 0; c < output.mNumberBuffers; ++c)
            std::memset(output.mBuffers[c].mData, 0, frames * sizeof(float));
        flags |= kAudioUnitRenderAction_OutputIsSilence;
        return noErr;
    }
    // Changes posted while this thread was rendering take effect here, ahead of the block's
    // samples.
    applyPendingChanges();
    float* inputs[2] = {static_cast<float*>(input.mBuffers[0].mData), nullptr};
    float* outputs[2] = {static_cast<float*>(output.mBuffers[0].mData), nullptr};
    // The second channel is used only when both sides have two buffers; otherwise the effect is
    // called with null second pointers.
    if (input.mNumberBuffers == 2 && output.mNumberBuffers == 2) {
        inputs[1] = static_cast<float*>(input.mBuffers[1].mData);
        outputs[1] = static_cast<float*>(output.mBuffers[1].mData);
    }
    aeffect->processReplacing(aeffect, inputs, outputs, static_cast<VstInt32>(frames));
    modelOwner.store(kModelFree, std::memory_order_release);
    return noErr;
}

OSStatus AUPlug::HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2,
                                 UInt32 startFrame)
{
    VstMidiEvent event;
    std::memset(&event, 0, sizeof event);
    event.type = kVstMidiType;
    event.byteSize = sizeof event;
    event.deltaFrames = static_cast<VstInt32>(startFrame);
    // The host passes status and channel separately and VST wants one byte: 0x90 and channel 2
    // give 0x92.
    event.midiData[0] = static_cast<char>(status | channel);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    VstEvents events;
    std::memset(&events, 0, sizeof events);
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&event);
    // Both structures are on the stack, so the effect has to copy what it needs before it returns.
    dispatch(effProcessEvents, 0, 0, &events);
    return noErr;
}

void AUPlug::notifyGesture(AudioUnitEventType type, VstInt32 index)
{
    AudioUnitEvent event;
    std::memset(&event, 0, sizeof event);
    event.mEventType = type;
    event.mArgument.mParameter = {GetComponentInstance(), static_cast<AudioUnitParameterID>(index),
                                  kAudioUnitScope_Global, 0};
    // With no sending listener or object named, no listener is left out of the notification.
    AUEventListenerNotify(nullptr, nullptr, &event);
}

// A knob drag arrives as begin, several automate calls and end, and the host sees one gesture
// around the values. A lone automate call gets a begin and an end of its own.
VstIntPtr AUPlug::hostCallback(VstInt32 opcode, VstInt32 index, float opt)
{
    switch (opcode) {
    case audioMasterAutomate: {
        if (!validParameter(index)) return 0;
        const std::size_t i = static_cast<std::size_t>(index);
        // A change outside a knob gesture brings its own gesture.
        if (touched[i] == 0) notifyGesture(kAudioUnitEvent_BeginParameterChangeGesture, index);
        const AudioUnitParameter p{GetComponentInstance(), static_cast<AudioUnitParameterID>(index),
                                   kAudioUnitScope_Global, 0};
        // This also sets the value on the unit, so it returns through SetParameter to the effect's
        // setParameter. A setParameter that itself sent audioMasterAutomate would loop.
        AUParameterSet(nullptr, nullptr, &p, opt, 0);
        if (touched[i] == 0) notifyGesture(kAudioUnitEvent_EndParameterChangeGesture, index);
        return 0;
    }
    case audioMasterBeginEdit:
        if (!validParameter(index)) return 0;
        // A flag, not a count: after two begins a single end closes the gesture.
        touched[static_cast<std::size_t>(index)] = 1;
        notifyGesture(kAudioUnitEvent_BeginParameterChangeGesture, index);
        return 1;
    case audioMasterEndEdit:
        if (!validParameter(index)) return 0;
        touched[static_cast<std::size_t>(index)] = 0;
        notifyGesture(kAudioUnitEvent_EndParameterChangeGesture, index);
        return 1;
    default: return 0;
    }
}

VstIntPtr VST_Callback(AEffect* record, VstInt32 opcode, VstInt32 index, VstIntPtr, void*,
                       float opt)
{
    if (record == nullptr) return 0;
    // Answered before the unit is looked up, as the effect may ask while it is still being
    // created.
    if (opcode == audioMasterVersion) return 2;
    auto* unit = static_cast<AUPlug*>(record->user);
    // Nothing reaches a unit before its record leads to it.
    return unit != nullptr ? unit->hostCallback(opcode, index, opt) : 0;
}

void AddNumToDictionary(CFMutableDictionaryRef dictionary, CFStringRef key, SInt32 value)
{
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
    CFDictionarySetValue(dictionary, key, number);
    // The dictionary made in saveChunk retains its values, so the creator's reference is dropped
    // here.
    CFRelease(number);
}

// The bundle information names this function as factoryFunction, and C linkage keeps the exported
// name free of mangling. A new name must be entered in both places.
extern "C" OSStatus AUPlugEntry(ComponentParameters* params, ComponentInstance instance)
{
    return ComponentEntryPoint<AUPlug>::Dispatch(params, instance);
}
