/*
 * Implements an Audio Unit that is driven through Component Manager calls. ComponentEntryDispatch
 * unpacks a call's parameters and passes them to methods that check state, sizes and pointers
 * before the real work starts. Properties go through GetPropertyInfo first, and GetProperty and
 * SetProperty rely on its scope and element checks. Scopes own elements, which hold the parameters
 * and, for inputs and outputs, the stream format and sample buffers. Elements must be created
 * before use, and buffers exist from a successful initialisation until Cleanup, which is why
 * formats, slice size and the input callback are locked in between.
 */
#include "AUBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

// One mutex shared by all callers. As a function-local static it is built on first use, under the
// language's thread-safe initialisation, so it does not depend on the order in which source files
// set up their globals.
std::mutex& ComponentInitLocker::mutex()
{
    static std::mutex open;
    return open;
}

// ---------------------------------------------------------- stream format

CAStreamBasicDescription::CAStreamBasicDescription() : AudioStreamBasicDescription()
{
    // Clears just the C structure inside this class, so the size is that of the base type and not
    // of the derived one.
    std::memset(static_cast<AudioStreamBasicDescription*>(this), 0,
                sizeof(AudioStreamBasicDescription));
}

CAStreamBasicDescription::CAStreamBasicDescription(const AudioStreamBasicDescription& d)
    : AudioStreamBasicDescription(d)
{
}

// Builds packed 32-bit float with one buffer per channel. Because the channels are not
// interleaved, the byte counts describe a single channel: a stereo frame still reports 4 bytes,
// not 8.
CAStreamBasicDescription CAStreamBasicDescription::Canonical(Float64 sampleRate, UInt32 channels)
{
    CAStreamBasicDescription d;
    d.mSampleRate = sampleRate;
    d.mFormatID = kAudioFormatLinearPCM;
    d.mFormatFlags =
        kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
    d.mBytesPerPacket = sizeof(float);
    d.mFramesPerPacket = 1;
    d.mBytesPerFrame = sizeof(float);
    d.mChannelsPerFrame = channels;
    d.mBitsPerChannel = 32;
    return d;
}

bool CAStreamBasicDescription::IsCanonical() const
{
    // The big-endian bit is in the mask but not in the expected result, so it must be clear.
    // Canonical flags are 1 + 8 + 32 = 41; masked with 1 + 2 + 32 = 35 they give 33, the float and
    // non-interleaved bits. The packed bit is left out of the test, as the byte counts below
    // already settle it.
    constexpr UInt32 kChecked =
        kAudioFormatFlagIsFloat | kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsNonInterleaved;
    return mFormatID == kAudioFormatLinearPCM
           && (mFormatFlags & kChecked)
                  == (kAudioFormatFlagIsFloat | kAudioFormatFlagIsNonInterleaved)
           && mBytesPerPacket == sizeof(float) && mFramesPerPacket == 1
           && mBytesPerFrame == sizeof(float) && mBitsPerChannel == 32;
}

// ------------------------------------------------------ scopes and elements

namespace {

// Ordering for the binary searches below. They work only while mParameters stays sorted by
// identifier, which SetParameter ensures by inserting at the position the search found.
bool byId(const AUParameterEntry& entry, AudioUnitParameterID id) { return entry.id < id; }

}  // namespace

bool AUElement::HasParameter(AudioUnitParameterID id) const
{
    auto at = std::lower_bound(mParameters.begin(), mParameters.end(), id, byId);
    return at != mParameters.end() && at->id == id;
}

// An existing parameter can be changed at all times. Adding one shifts or reallocates the vector,
// so it is refused once the unit is initialised, unless the caller explicitly allows it. False
// means nothing was stored.
bool AUElement::SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value,
                             bool okWhenInitialized)
{
    auto at = std::lower_bound(mParameters.begin(), mParameters.end(), id, byId);
    if (at != mParameters.end() && at->id == id) {
        at->Set(value);
        return true;
    }
    if (mAudioUnit.IsInitialized() && !okWhenInitialized) return false;
    mParameters.insert(at, AUParameterEntry(id, value));
    return true;
}

AudioUnitParameterValue AUElement::GetParameter(AudioUnitParameterID id) const
{
    auto at = std::lower_bound(mParameters.begin(), mParameters.end(), id, byId);
    // An unknown identifier reads as 0, the same as a parameter that really is 0; callers that
    // must tell them apart ask HasParameter first.
    return (at != mParameters.end() && at->id == id) ? at->Get() : 0.0f;
}

// Starts as stereo at the default rate, so a format can be read before the host has set one.
AUIOElement::AUIOElement(AUBase& unit)
    : AUElement(unit), mFormat(CAStreamBasicDescription::Canonical(AUBase::kDefaultSampleRate, 2))
{
}

// Lays the channels one after another in a single zeroed block. With 2 channels and 512 frames
// that is 1024 floats, channel 1 starting at index 512. The buffer list's bytes are sized for the
// same channel count, so the format must not change while these buffers are in use.
void AUIOElement::AllocateBuffers(UInt32 maxFrames)
{
    const UInt32 channels = mFormat.NumberChannels();
    mMaxFrames = maxFrames;
    mSamples.assign(static_cast<std::size_t>(maxFrames) * channels, 0.0f);
    mListBytes.assign(audioBufferListSize(channels), 0);
}

void AUIOElement::DeallocateBuffers()
{
    mMaxFrames = 0;
    // With the samples empty, ChannelBuffer returns null instead of a pointer into old storage.
    mSamples = {};
    mListBytes = {};
}

float* AUIOElement::ChannelBuffer(UInt32 channel)
{
    if (channel >= mFormat.NumberChannels() || mSamples.empty()) return nullptr;
    // The stride is the allocated maximum, not the frames of the current render, so a channel's
    // address is the same for short and full slices.
    return mSamples.data() + static_cast<std::size_t>(channel) * mMaxFrames;
}

// Rewrites the list on each call, since the input callback may have replaced its data pointers in
// the previous render. Needs AllocateBuffers first, and frames no larger than the size allocated;
// DoRender enforces that limit.
AudioBufferList& AUIOElement::PrepareBuffer(UInt32 frames)
{
    auto* list = reinterpret_cast<AudioBufferList*>(mListBytes.data());
    list->mNumberBuffers = mFormat.NumberChannels();
    for (UInt32 c = 0; c < list->mNumberBuffers; ++c) {
        list->mBuffers[c].mNumberChannels = 1;
        list->mBuffers[c].mDataByteSize = frames * static_cast<UInt32>(sizeof(float));
        list->mBuffers[c].mData = ChannelBuffer(c);
    }
    return *list;
}

// Drops the old elements before making new ones, so earlier element pointers become invalid. The
// global scope gets plain elements and the others get AUIOElement, a split that GetIOElement's
// cast depends on.
void AUScope::Initialize(AUBase& unit, AudioUnitScope scope, UInt32 elements)
{
    mScope = scope;
    mElements.clear();
    for (UInt32 i = 0; i < elements; ++i) {
        if (scope == kAudioUnitScope_Global)
            mElements.push_back(std::make_unique<AUElement>(unit));
        else
            mElements.push_back(std::make_unique<AUIOElement>(unit));
    }
}

AUIOElement* AUScope::GetIOElement(AudioUnitElement element) const
{
    // Global elements are not AUIOElement objects, so casting one would be undefined behaviour.
    // Callers get null for that scope.
    if (mScope == kAudioUnitScope_Global) return nullptr;
    return static_cast<AUIOElement*>(GetElement(element));
}

// ---------------------------------------------------------------- the unit

namespace {

// Appends the most significant byte first, whatever the machine's byte order: 0x00000102 becomes
// 00 00 01 02. get32 is the exact reverse, so a saved state can move between machines.
void put32(std::vector<UInt8>& out, UInt32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<UInt8>(v >> shift));
}

UInt32 get32(const UInt8* p)
{
    return (static_cast<UInt32>(p[0]) << 24) | (static_cast<UInt32>(p[1]) << 16)
           | (static_cast<UInt32>(p[2]) << 8) | static_cast<UInt32>(p[3]);
}

void addNumber(CFMutableDictionaryRef dictionary, const char* key, SInt32 value)
{
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
    CFDictionarySetValue(dictionary, __CFStringMakeConstantString(key), number);
    // The dictionary is created with callbacks that retain its values, so the local reference has
    // to be given up here or the number would leak.
    CFRelease(number);
}

// The entry under key when it is a number that is exactly this 32-bit value.
bool numberIs(CFDictionaryRef dictionary, const char* key, SInt32 expected)
{
    CFTypeRef value = CFDictionaryGetValue(dictionary, __CFStringMakeConstantString(key));
    SInt32 got = 0;
    return CFGetTypeID(value) == CFNumberGetTypeID()
           && CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &got)
           && got == expected;
}

// Sizes of the saved parameter layout. An element with six parameters takes 12 + 6 * 8 = 60 bytes.
// SaveState writes this layout and RestoreState reads it, so a change must be made in both.
constexpr std::size_t kBlockHeaderBytes = 12;  // scope, element, count
constexpr std::size_t kValueBytes = 8;         // identifier, value

// A decoded value waiting to be applied. The element is borrowed from its scope and is used only
// within one RestoreState call.
struct RestoredValue {
    AUElement* element;
    AudioUnitParameterID id;
    AudioUnitParameterValue value;
};

}  // namespace

AUBase::AUBase(ComponentInstance instance, UInt32 numInputs, UInt32 numOutputs)
    : ComponentBase(instance), mNumInputs(numInputs),
      mNumOutputs(numOutputs), mCurrentPreset{-1, CFSTR("Untitled")}
{
}

AUBase::~AUBase() { CFRelease(mCurrentPreset.presetName); }

// Later calls return at once, which keeps existing elements and the values in them. Elements take
// a reference to this unit, so they must not outlive it.
void AUBase::CreateElements()
{
    if (mElementsCreated) return;
    mGlobal.Initialize(*this, kAudioUnitScope_Global, 1);
    mInputs.Initialize(*this, kAudioUnitScope_Input, mNumInputs);
    mOutputs.Initialize(*this, kAudioUnitScope_Output, mNumOutputs);
    mElementsCreated = true;
}

// Null stands for a scope this unit does not have. Code that takes a scope from the host must
// check it, directly or through CheckElement, before using the result.
AUScope* AUBase::GetScope(AudioUnitScope scope)
{
    switch (scope) {
    case kAudioUnitScope_Global: return &mGlobal;
    case kAudioUnitScope_Input: return &mInputs;
    case kAudioUnitScope_Output: return &mOutputs;
    default: return nullptr;
    }
}

// Success is noErr, which is zero. That is what lets callers write "if (OSStatus r =
// CheckElement(...)) return r;" and carry on only when the element exists.
OSStatus AUBase::CheckElement(AudioUnitScope scope, AudioUnitElement element)
{
    AUScope* s = GetScope(scope);
    if (s == nullptr) return kAudioUnitErr_InvalidScope;
    return s->GetElement(element) != nullptr ? noErr : kAudioUnitErr_InvalidElement;
}

OSStatus AUBase::Reset(AudioUnitScope, AudioUnitElement) { return noErr; }

// Gives a property's size and whether it can be set, and doubles as the gate for the dispatch
// methods: a scope or element refused here never reaches GetProperty or SetProperty. A property
// added to those two needs a case here as well, with the same checks its code relies on.
OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element, UInt32& size, Boolean& writable)
{
    const bool global = scope == kAudioUnitScope_Global;
    const bool io = scope == kAudioUnitScope_Input || scope == kAudioUnitScope_Output;
    writable = false;
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        if (!global) return kAudioUnitErr_InvalidScope;
        size = sizeof(CFPropertyListRef);
        writable = true;
        return noErr;
    case kAudioUnitProperty_SampleRate:
    case kAudioUnitProperty_StreamFormat:
        if (!io) return kAudioUnitErr_InvalidScope;
        if (OSStatus r = CheckElement(scope, element)) return r;
        size = id == kAudioUnitProperty_SampleRate ? sizeof(Float64)
                                                   : sizeof(AudioStreamBasicDescription);
        writable = true;
        return noErr;
    case kAudioUnitProperty_ParameterList: {
        // The list is always taken from element 0, whatever element the host names, so element 0
        // is the one checked. GetProperty reads the same element and therefore writes exactly the
        // size computed here.
        if (OSStatus r = CheckElement(scope, 0)) return r;
        size = static_cast<UInt32>(GetScope(scope)->GetElement(0)->Parameters().size()
                                   * sizeof(AudioUnitParameterID));
        return noErr;
    }
    case kAudioUnitProperty_ParameterInfo:
        if (GetScope(scope) == nullptr) return kAudioUnitErr_InvalidScope;
        size = sizeof(AudioUnitParameterInfo);
        return noErr;
    case kAudioUnitProperty_ElementCount:
        if (GetScope(scope) == nullptr) return kAudioUnitErr_InvalidScope;
        size = sizeof(UInt32);
        return noErr;
    case kAudioUnitProperty_Latency:
    case kAudioUnitProperty_TailTime:
        if (!global) return kAudioUnitErr_InvalidScope;
        size = sizeof(Float64);
        return noErr;
    case kAudioUnitProperty_SupportedNumChannels: {
        if (!global) return kAudioUnitErr_InvalidScope;
        // Called with null just for the count, so an override has to accept a null pointer. A
        // count of 0 means the unit has no channel table, and the property is reported as absent.
        const UInt32 n = SupportedNumChannels(nullptr);
        if (n == 0) return kAudioUnitErr_InvalidProperty;
        size = n * static_cast<UInt32>(sizeof(AUChannelInfo));
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        if (!global) return kAudioUnitErr_InvalidScope;
        size = sizeof(UInt32);
        writable = true;
        return noErr;
    case kAudioUnitProperty_SetRenderCallback:
        if (scope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
        if (OSStatus r = CheckElement(scope, element)) return r;
        size = sizeof(AURenderCallbackStruct);
        writable = true;
        return noErr;
    case kAudioUnitProperty_FactoryPresets:
        if (!global) return kAudioUnitErr_InvalidScope;
        // Used here as a yes-or-no question with a null output pointer, which an override must
        // accept. The base class answers with an error, so a unit without presets does not offer
        // the property.
        if (GetPresets(nullptr) != noErr) return kAudioUnitErr_InvalidProperty;
        size = sizeof(CFArrayRef);
        return noErr;
    case kAudioUnitProperty_PresentPreset:
        if (!global) return kAudioUnitErr_InvalidScope;
        size = sizeof(AUPreset);
        writable = true;
        return noErr;
    default: return kAudioUnitErr_InvalidProperty;
    }
}

// Expects GetPropertyInfo to have accepted the same arguments and data to hold the size it gave,
// as DispatchGetProperty makes sure. Values are copied with memcpy, so the host's memory need not
// be aligned for their type.
OSStatus AUBase::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             void* data)
{
    switch (id) {
    case kAudioUnitProperty_ClassInfo: {
        CFPropertyListRef state = nullptr;
        const OSStatus r = SaveState(&state);
        // Copied even on failure, when SaveState has left it null or it still has its starting
        // null. On success the dictionary's reference passes to the caller, who must release it.
        std::memcpy(data, &state, sizeof state);
        return r;
    }
    case kAudioUnitProperty_SampleRate: {
        const Float64 rate = GetScope(scope)->GetIOElement(element)->GetStreamFormat().mSampleRate;
        std::memcpy(data, &rate, sizeof rate);
        return noErr;
    }
    case kAudioUnitProperty_StreamFormat: {
        const AudioStreamBasicDescription format =
            GetScope(scope)->GetIOElement(element)->GetStreamFormat();
        std::memcpy(data, &format, sizeof format);
        return noErr;
    }
    case kAudioUnitProperty_ParameterList: {
        auto* out = static_cast<unsigned char*>(data);
        for (const AUParameterEntry& entry : GetScope(scope)->GetElement(0)->Parameters()) {
            std::memcpy(out, &entry.id, sizeof entry.id);
            out += sizeof entry.id;
        }
        return noErr;
    }
    case kAudioUnitProperty_ParameterInfo: {
        AudioUnitParameterInfo info;
        std::memset(&info, 0, sizeof info);
        // For this property the element argument carries a parameter identifier, not an element
        // number. That is why GetPropertyInfo checks only the scope, and why GetParameterInfo
        // receives it in the identifier's place.
        const OSStatus r = GetParameterInfo(scope, element, info);
        if (r == noErr) std::memcpy(data, &info, sizeof info);
        return r;
    }
    case kAudioUnitProperty_ElementCount: {
        const UInt32 n = GetScope(scope)->GetNumberOfElements();
        std::memcpy(data, &n, sizeof n);
        return noErr;
    }
    case kAudioUnitProperty_Latency:
    case kAudioUnitProperty_TailTime: {
        // The base unit reports no delay and no tail; both properties are a 64-bit float, so one
        // case serves them.
        const Float64 none = 0.0;
        std::memcpy(data, &none, sizeof none);
        return noErr;
    }
    case kAudioUnitProperty_SupportedNumChannels: {
        const AUChannelInfo* info = nullptr;
        const UInt32 n = SupportedNumChannels(&info);
        if (info != nullptr) std::memcpy(data, info, n * sizeof(AUChannelInfo));
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        std::memcpy(data, &mMaxFramesPerSlice, sizeof mMaxFramesPerSlice);
        return noErr;
    case kAudioUnitProperty_SetRenderCallback:
        std::memcpy(data, &GetInput(element)->RenderCallback(), sizeof(AURenderCallbackStruct));
        return noErr;
    case kAudioUnitProperty_FactoryPresets: {
        CFArrayRef presets = nullptr;
        const OSStatus r = GetPresets(&presets);
        std::memcpy(data, &presets, sizeof presets);
        return r;
    }
    case kAudioUnitProperty_PresentPreset: {
        AUPreset preset = mCurrentPreset;
        CFRetain(preset.presetName);  // the caller's reference
        std::memcpy(data, &preset, sizeof preset);
        return noErr;
    }
    default: return kAudioUnitErr_InvalidProperty;
    }
}

// Accepts canonical float layouts with 1 to kMaxChannels channels and a finite rate above 0, up to
// kMaxSampleRate. IsCanonical looks at neither the channel count nor the rate, so both are tested
// here.
bool AUBase::IsSupportedFormat(const AudioStreamBasicDescription& format)
{
    const CAStreamBasicDescription d(format);
    return d.IsCanonical() && d.mChannelsPerFrame >= 1 && d.mChannelsPerFrame <= kMaxChannels
           && std::isfinite(d.mSampleRate) && d.mSampleRate > 0.0
           && d.mSampleRate <= kMaxSampleRate;
}

// The initialised check comes first because the buffers were sized from the current channel count.
// Setting just the sample rate also ends up here, so a rate of 0 is refused like any other
// unsupported format.
OSStatus AUBase::SetStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                 const AudioStreamBasicDescription& format)
{
    if (mInitialized) return kAudioUnitErr_Initialized;
    if (!IsSupportedFormat(format)) return kAudioUnitErr_FormatNotSupported;
    AUIOElement* io = GetScope(scope)->GetIOElement(element);
    // A copy and not a reference, so it still holds the old format after the element has taken the
    // new one.
    const CAStreamBasicDescription previous = io->GetStreamFormat();
    return ChangeStreamFormat(scope, element, previous, CAStreamBasicDescription(format));
}

OSStatus AUBase::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             const void* data, UInt32)
{
    switch (id) {
    case kAudioUnitProperty_ClassInfo: {
        CFPropertyListRef state = nullptr;
        std::memcpy(&state, data, sizeof state);
        return RestoreState(state);
    }
    case kAudioUnitProperty_SampleRate: {
        Float64 rate = 0.0;
        std::memcpy(&rate, data, sizeof rate);
        CAStreamBasicDescription format = GetScope(scope)->GetIOElement(element)->GetStreamFormat();
        format.mSampleRate = rate;
        return SetStreamFormat(scope, element, format);
    }
    case kAudioUnitProperty_StreamFormat: {
        AudioStreamBasicDescription format;
        std::memcpy(&format, data, sizeof format);
        return SetStreamFormat(scope, element, format);
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        // Buffers are allocated at this size during initialisation, and DoRender admits slices up
        // to it. Changing it in between would let a slice run past the buffers.
        if (mInitialized) return kAudioUnitErr_Initialized;
        UInt32 frames = 0;
        std::memcpy(&frames, data, sizeof frames);
        if (frames == 0 || frames > kMaxFramesPerSliceLimit)
            return kAudioUnitErr_InvalidPropertyValue;
        mMaxFramesPerSlice = frames;
        return noErr;
    }
    case kAudioUnitProperty_SetRenderCallback: {
        if (mInitialized) return kAudioUnitErr_Initialized;  // the render thread reads it
        std::memcpy(&GetInput(element)->RenderCallback(), data, sizeof(AURenderCallbackStruct));
        return noErr;
    }
    case kAudioUnitProperty_PresentPreset: {
        AUPreset preset;
        std::memcpy(&preset, data, sizeof preset);
        // Numbers from 0 up select a factory preset, which is left to NewFactoryPresetSet. A
        // negative number marks a user preset: only its number and name are kept, and no parameter
        // moves.
        if (preset.presetNumber >= 0) return NewFactoryPresetSet(preset);
        if (CFGetTypeID(preset.presetName) != CFStringGetTypeID())
            return kAudioUnitErr_InvalidPropertyValue;
        return SetAFactoryPresetAsCurrent(preset);
    }
    default: return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus AUBase::GetParameter(AudioUnitParameterID id, AudioUnitScope scope,
                              AudioUnitElement element, AudioUnitParameterValue& value)
{
    if (OSStatus r = CheckElement(scope, element)) return r;
    const AUElement* e = GetScope(scope)->GetElement(element);
    // Without this check an unknown identifier would come back as a valid-looking 0.
    if (!e->HasParameter(id)) return kAudioUnitErr_InvalidParameter;
    value = e->GetParameter(id);
    return noErr;
}

OSStatus AUBase::SetParameter(AudioUnitParameterID id, AudioUnitScope scope,
                              AudioUnitElement element, AudioUnitParameterValue value, UInt32)
{
    if (OSStatus r = CheckElement(scope, element)) return r;
    AUElement* e = GetScope(scope)->GetElement(element);
    // Only the identifiers the unit made: a host cannot grow the element.
    if (!e->HasParameter(id)) return kAudioUnitErr_InvalidParameter;
    // NaN and infinities are stopped before they are stored. This also keeps saved states
    // loadable, since RestoreState rejects a whole state that contains one non-finite value.
    if (!std::isfinite(value)) return kAudioUnitErr_InvalidParameterValue;
    e->SetParameter(id, value);
    return noErr;
}

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&)
{
    return kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::GetPresets(CFArrayRef*) const { return kAudioUnitErr_InvalidProperty; }

OSStatus AUBase::NewFactoryPresetSet(const AUPreset&) { return kAudioUnitErr_InvalidPropertyValue; }

UInt32 AUBase::SupportedNumChannels(const AUChannelInfo**) { return 0; }

// Stores the new format without using the previous one. It repeats the null checks because it can
// be reached on its own, not just after the property checks.
OSStatus AUBase::ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                    const CAStreamBasicDescription&,
                                    const CAStreamBasicDescription& next)
{
    AUIOElement* io = GetScope(scope) != nullptr ? GetScope(scope)->GetIOElement(element) : nullptr;
    if (io == nullptr) return kAudioUnitErr_InvalidElement;
    io->SetStreamFormat(next);
    return noErr;
}

OSStatus AUBase::Render(AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32,
                        AudioBufferList&)
{
    // The base unit leaves the output as it is; AUEffectBase supplies the version that pulls input
    // and processes it.
    return noErr;
}

OSStatus AUBase::SetAFactoryPresetAsCurrent(const AUPreset& preset)
{
    // Retain comes before release: if the new preset carries the very string already held,
    // releasing first could free it while it is still needed. The destructor releases the last
    // one.
    CFRetain(preset.presetName);
    CFRelease(mCurrentPreset.presetName);
    mCurrentPreset = preset;
    return noErr;
}

// Packs the parameters of all three scopes into one byte string and stores it in a dictionary with
// the component's identity and the preset name. The caller owns the dictionary. If the component's
// description cannot be read, the error is returned and the output stays null.
OSStatus AUBase::SaveState(CFPropertyListRef* data)
{
    if (data == nullptr) return kAudioUnitErr_InvalidParameter;
    *data = nullptr;
    ComponentDescription description;
    if (OSStatus r = GetComponentInfo(GetComponentInstance(), &description)) return r;

    std::vector<UInt8> bytes;
    for (AudioUnitScope scope :
         {kAudioUnitScope_Global, kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        const AUScope* s = GetScope(scope);
        for (UInt32 e = 0; e < s->GetNumberOfElements(); ++e) {
            const auto& values = s->GetElement(e)->Parameters();
            // Elements without parameters write no block, so a reader cannot assume that blocks
            // follow one another by element number; each header names its own scope and element.
            if (values.empty()) continue;
            put32(bytes, scope);
            put32(bytes, e);
            put32(bytes, static_cast<UInt32>(values.size()));
            for (const AUParameterEntry& entry : values) {
                const AudioUnitParameterValue value = entry.Get();
                UInt32 bits;
                // Stores the float's exact bits, not a rounded number: 1.0 is 0x3F800000, written
                // as 3F 80 00 00. A restored value is therefore identical to the saved one.
                std::memcpy(&bits, &value, sizeof bits);
                put32(bytes, entry.id);
                put32(bytes, bits);
            }
        }
    }

    CFMutableDictionaryRef dictionary = CFDictionaryCreateMutable(
        nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    addNumber(dictionary, "version", 0);
    addNumber(dictionary, "type", static_cast<SInt32>(description.componentType));
    addNumber(dictionary, "subtype", static_cast<SInt32>(description.componentSubType));
    addNumber(dictionary, "manufacturer", static_cast<SInt32>(description.componentManufacturer));
    CFDataRef values = CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
    CFDictionarySetValue(dictionary, CFSTR("data"), values);
    CFRelease(values);
    if (mCurrentPreset.presetName != nullptr)
        CFDictionarySetValue(dictionary, CFSTR("name"), mCurrentPreset.presetName);
    *data = dictionary;
    return noErr;
}

// Accepts a state only if its version is 0 and its type, subtype and manufacturer match this
// component. Parameters that the state does not mention keep their present values, and so does the
// preset when no name is stored.
OSStatus AUBase::RestoreState(CFPropertyListRef data)
{
    if (data == nullptr) return kAudioUnitErr_InvalidParameter;
    if (CFGetTypeID(data) != CFDictionaryGetTypeID()) return kAudioUnitErr_InvalidPropertyValue;
    auto dictionary = static_cast<CFDictionaryRef>(data);
    ComponentDescription description;
    if (OSStatus r = GetComponentInfo(GetComponentInstance(), &description)) return r;
    if (!numberIs(dictionary, "version", 0)
        || !numberIs(dictionary, "type", static_cast<SInt32>(description.componentType))
        || !numberIs(dictionary, "subtype", static_cast<SInt32>(description.componentSubType))
        || !numberIs(dictionary, "manufacturer",
                     static_cast<SInt32>(description.componentManufacturer)))
        return kAudioUnitErr_InvalidPropertyValue;

    // A borrowed reference owned by the dictionary. It is checked now, before any parameter
    // changes, and retained only when it becomes the current preset's name.
    CFTypeRef name = CFDictionaryGetValue(dictionary, CFSTR("name"));
    if (name != nullptr && CFGetTypeID(name) != CFStringGetTypeID())
        return kAudioUnitErr_InvalidPropertyValue;

    // Every value is read and checked before any is applied.
    std::vector<RestoredValue> restored;
    CFTypeRef values = CFDictionaryGetValue(dictionary, CFSTR("data"));
    // A state without parameter data is accepted and can still restore the name.
    if (values != nullptr) {
        if (CFGetTypeID(values) != CFDataGetTypeID()) return kAudioUnitErr_InvalidPropertyValue;
        const UInt8* p = CFDataGetBytePtr(static_cast<CFDataRef>(values));
        std::size_t left =
            static_cast<std::size_t>(CFDataGetLength(static_cast<CFDataRef>(values)));
        while (left > 0) {
            if (left < kBlockHeaderBytes) return kAudioUnitErr_InvalidPropertyValue;
            const AudioUnitScope scope = get32(p);
            const AudioUnitElement element = get32(p + 4);
            const UInt32 count = get32(p + 8);
            p += kBlockHeaderBytes;
            left -= kBlockHeaderBytes;
            // Dividing the bytes left avoids the overflow that count * 8 could suffer with a huge
            // count. With 16 bytes left, counts up to 2 pass and 3 is refused, so the loop below
            // never reads past the data.
            if (CheckElement(scope, element) != noErr || count > left / kValueBytes)
                return kAudioUnitErr_InvalidPropertyValue;
            AUElement* e = GetScope(scope)->GetElement(element);
            // The pointer and the bytes left move in the loop header, so they also advance when
            // continue skips an unknown parameter; the next block header would otherwise be read
            // from the wrong place.
            for (UInt32 i = 0; i < count; ++i, p += kValueBytes, left -= kValueBytes) {
                const AudioUnitParameterID id = get32(p);
                const UInt32 bits = get32(p + 4);
                AudioUnitParameterValue value;
                std::memcpy(&value, &bits, sizeof value);
                // Any finite value: what a parameter set accepts, a restore
                // gives back.
                if (!std::isfinite(value)) return kAudioUnitErr_InvalidPropertyValue;
                if (!e->HasParameter(id)) continue;  // from a unit with more parameters
                restored.push_back({e, id, value});
            }
        }
    }

    // Reached only when the whole state has been decoded. The identifiers were found to exist, so
    // SetParameter changes values in place and works on an initialised unit too.
    for (const RestoredValue& r : restored) r.element->SetParameter(r.id, r.value);
    // The number -1 marks it as a user preset, because a restored state need not match a factory
    // one.
    if (name != nullptr) SetAFactoryPresetAsCurrent({-1, static_cast<CFStringRef>(name)});
    return noErr;
}

// ---------------------------------------------------------------- dispatch

OSStatus AUBase::DoInitialize()
{
    // A repeated call succeeds without allocating again, so buffers already in use by rendering
    // are left alone.
    if (mInitialized) return noErr;
    const OSStatus r = Initialize();
    if (r != noErr) {
        // Initialize may fail after doing part of its work, so Cleanup has to cope with a
        // half-prepared unit. The flag stays false, and DoRender and DoUninitialize treat the unit
        // as never initialised.
        Cleanup();
        return r;
    }
    mInitialized = true;
    return noErr;
}

void AUBase::DoUninitialize()
{
    if (!mInitialized) return;
    Cleanup();
    mInitialized = false;
}

OSStatus AUBase::DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                         AudioUnitElement element, UInt32* size, Boolean* writable)
{
    UInt32 s = 0;
    Boolean w = false;
    // Answers go to local variables first, so the host's variables are untouched on failure, and
    // either pointer may be null when the host does not want that answer.
    const OSStatus r = GetPropertyInfo(id, scope, element, s, w);
    if (r != noErr) return r;
    if (size != nullptr) *size = s;
    if (writable != nullptr) *writable = w;
    return noErr;
}

OSStatus AUBase::DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                     AudioUnitElement element, void* data, UInt32* ioSize)
{
    if (ioSize == nullptr) return paramErr;
    UInt32 size = 0;
    Boolean writable = false;
    if (OSStatus r = GetPropertyInfo(id, scope, element, size, writable)) return r;
    // Null data is a question about size only. Otherwise the host's buffer may be larger than
    // needed, and the size is then corrected to what was written; a smaller one is refused before
    // anything is copied.
    if (data == nullptr) {
        *ioSize = size;
        return noErr;
    }
    if (*ioSize < size) return kAudioUnitErr_InvalidPropertyValue;
    const OSStatus r = GetProperty(id, scope, element, data);
    if (r == noErr) *ioSize = size;
    return r;
}

OSStatus AUBase::DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                     AudioUnitElement element, const void* data, UInt32 size)
{
    UInt32 expected = 0;
    Boolean writable = false;
    if (OSStatus r = GetPropertyInfo(id, scope, element, expected, writable)) return r;
    if (!writable) return kAudioUnitErr_PropertyNotWritable;
    if (data == nullptr) return paramErr;
    // Extra bytes are tolerated, but fewer than the property's size would make SetProperty's
    // memcpy read past the host's data.
    if (size < expected) return kAudioUnitErr_InvalidPropertyValue;
    return SetProperty(id, scope, element, data, size);
}

// Validates the host's render call and settles the output buffers before Render runs, so Render
// can count on non-null output pointers and a frame count that fits the allocated buffers.
OSStatus AUBase::DoRender(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                          UInt32 bus, UInt32 frames, AudioBufferList* data)
{
    if (!mInitialized) return kAudioUnitErr_Uninitialized;
    if (flags == nullptr || timeStamp == nullptr || data == nullptr) return paramErr;
    AUIOElement* output = GetOutput(bus);
    if (output == nullptr) return kAudioUnitErr_InvalidElement;
    // Has to come before the unit's own buffers are handed out, as they hold mMaxFramesPerSlice
    // frames per channel and no more.
    if (frames > mMaxFramesPerSlice) return kAudioUnitErr_TooManyFramesToProcess;
    if (data->mNumberBuffers != output->GetStreamFormat().NumberChannels()) return paramErr;
    const UInt32 bytes = frames * static_cast<UInt32>(sizeof(float));
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
        AudioBuffer& b = data->mBuffers[c];
        if (b.mData == nullptr)
            b.mData = output->ChannelBuffer(c);  // the host asks for the unit's buffers
        else if (b.mDataByteSize < bytes)
            return paramErr;
        // Tells the host how much is valid: 256 frames give 1024 bytes per channel, even if its
        // buffer was larger.
        b.mDataByteSize = bytes;
    }
    // An empty slice succeeds once its buffers are set up, without calling the input callback.
    if (frames == 0) return noErr;
    return Render(*flags, *timeStamp, frames, *data);
}

bool AUBase::DispatchExtra(ComponentParameters&, OSStatus&) { return false; }

namespace {

// Reads parameter i as the type the callee wants. Parameters travel in pointer-sized slots, so
// pointers and integers are plain casts, but a Float32 is passed as its bit pattern. For 1.0 the
// slot holds 0x3F800000; casting that as a number would give 1065353216 instead, hence the memcpy.
template <class T>
T arg(const ComponentParameters& p, int i)
{
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(p.params[i]);
    } else if constexpr (std::is_same_v<T, Float32>) {
        const auto bits = static_cast<UInt32>(p.params[i]);
        Float32 v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    } else {
        return static_cast<T>(p.params[i]);
    }
}

// Checks that the call really carries n parameters before arg reads them. With 8-byte slots, five
// parameters need a paramSize of at least 40.
bool has(const ComponentParameters& p, int n)
{
    return n <= ComponentParameters::kMaxParams && p.paramSize >= n * sizeof(intptr_t);
}

}  // namespace

// Single entry point for calls to an open instance. The selector chooses the method, and each case
// that reads parameters first checks how many were passed.
OSStatus AUBase::ComponentEntryDispatch(ComponentParameters* params, ComponentInstance instance)
{
    if (params == nullptr) return paramErr;
    // The storage is read back as ComponentBase and only then cast down to AUBase. A void pointer
    // must return to the type it was stored as, since the two classes' addresses need not be
    // equal.
    auto* base = static_cast<ComponentBase*>(GetComponentInstanceStorage(instance));
    if (base == nullptr) return badComponentInstance;
    auto* unit = static_cast<AUBase*>(base);
    ComponentParameters& p = *params;

    OSStatus extra = noErr;
    // Asked before the common selectors, so a derived unit can add its own, as AUMIDIEffectBase
    // does, or take over one listed below.
    if (unit->DispatchExtra(p, extra)) return extra;

    switch (p.what) {
    case kComponentCloseSelect:
        // PreDestructor runs while the object is still complete. The storage is cleared before the
        // delete, so a later call on this instance finds null and gets badComponentInstance
        // instead of a freed object.
        unit->PreDestructor();
        SetComponentInstanceStorage(instance, nullptr);
        delete base;
        return noErr;
    case kComponentVersionSelect: return unit->Version();
    case kAudioUnitInitializeSelect: return unit->DoInitialize();
    case kAudioUnitUninitializeSelect: unit->DoUninitialize(); return noErr;
    case kAudioUnitGetPropertyInfoSelect:
        if (!has(p, 5)) return paramErr;
        return unit->DispatchGetPropertyInfo(arg<UInt32>(p, 0), arg<UInt32>(p, 1),
                                             arg<UInt32>(p, 2), arg<UInt32*>(p, 3),
                                             arg<Boolean*>(p, 4));
    case kAudioUnitGetPropertySelect:
        if (!has(p, 5)) return paramErr;
        return unit->DispatchGetProperty(arg<UInt32>(p, 0), arg<UInt32>(p, 1), arg<UInt32>(p, 2),
                                         arg<void*>(p, 3), arg<UInt32*>(p, 4));
    case kAudioUnitSetPropertySelect:
        if (!has(p, 5)) return paramErr;
        return unit->DispatchSetProperty(arg<UInt32>(p, 0), arg<UInt32>(p, 1), arg<UInt32>(p, 2),
                                         arg<const void*>(p, 3), arg<UInt32>(p, 4));
    case kAudioUnitGetParameterSelect: {
        if (!has(p, 4)) return paramErr;
        auto* value = arg<AudioUnitParameterValue*>(p, 3);
        // GetParameter writes through a reference, so a null pointer has to be turned away here.
        if (value == nullptr) return paramErr;
        return unit->GetParameter(arg<UInt32>(p, 0), arg<UInt32>(p, 1), arg<UInt32>(p, 2), *value);
    }
    case kAudioUnitSetParameterSelect:
        if (!has(p, 5)) return paramErr;
        return unit->SetParameter(arg<UInt32>(p, 0), arg<UInt32>(p, 1), arg<UInt32>(p, 2),
                                  arg<Float32>(p, 3), arg<UInt32>(p, 4));
    case kAudioUnitResetSelect:
        if (!has(p, 2)) return paramErr;
        return unit->Reset(arg<UInt32>(p, 0), arg<UInt32>(p, 1));
    case kAudioUnitRenderSelect:
        if (!has(p, 5)) return paramErr;
        return unit->DoRender(arg<AudioUnitRenderActionFlags*>(p, 0),
                              arg<const AudioTimeStamp*>(p, 1), arg<UInt32>(p, 2),
                              arg<UInt32>(p, 3), arg<AudioBufferList*>(p, 4));
    default: return badComponentSelector;
    }
}

// ------------------------------------------------------------ effect bases

AUEffectBase::AUEffectBase(ComponentInstance instance, bool processesInPlace)
    : AUBase(instance, 1, 1), mProcessesInPlace(processesInPlace)
{
}

Float64 AUEffectBase::GetSampleRate()
{
    const AUIOElement* output = GetOutput(0);
    // Reads the output's rate; Initialize insists that the input's is equal, so for an initialised
    // unit it holds for both sides.
    return output != nullptr ? output->GetStreamFormat().mSampleRate : kDefaultSampleRate;
}

// Checks the two formats together, which cannot be done while the host sets them one at a time,
// and allocates only once they agree. Failing here leaves the clean-up to DoInitialize.
OSStatus AUEffectBase::Initialize()
{
    AUIOElement* input = GetInput(0);
    AUIOElement* output = GetOutput(0);
    if (input == nullptr || output == nullptr) return kAudioUnitErr_FailedInitialization;
    const CAStreamBasicDescription& in = input->GetStreamFormat();
    const CAStreamBasicDescription& out = output->GetStreamFormat();
    const AUChannelInfo* info = nullptr;
    const UInt32 n = SupportedNumChannels(&info);
    // Without a channel table, input and output counts must be equal. With one, an entry must
    // match both counts exactly: an entry of 1 in and 2 out admits mono to stereo, but not stereo
    // to stereo.
    bool supported = n == 0 ? in.NumberChannels() == out.NumberChannels() : false;
    for (UInt32 i = 0; i < n && info != nullptr; ++i)
        supported = supported
                    || (static_cast<UInt32>(info[i].inChannels) == in.NumberChannels()
                        && static_cast<UInt32>(info[i].outChannels) == out.NumberChannels());
    if (!supported || in.mSampleRate != out.mSampleRate) return kAudioUnitErr_FormatNotSupported;
    input->AllocateBuffers(GetMaxFramesPerSlice());
    output->AllocateBuffers(GetMaxFramesPerSlice());
    return noErr;
}

// Tolerates missing elements and buffers that were never allocated, because DoInitialize also
// calls it after a failed Initialize.
void AUEffectBase::Cleanup()
{
    if (AUIOElement* input = GetInput(0)) input->DeallocateBuffers();
    if (AUIOElement* output = GetOutput(0)) output->DeallocateBuffers();
}

OSStatus AUEffectBase::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                       AudioUnitElement element, UInt32& size, Boolean& writable)
{
    if (id == kAudioUnitProperty_BypassEffect || id == kAudioUnitProperty_InPlaceProcessing) {
        if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
        size = sizeof(UInt32);
        // Only bypass can be set; whether the unit processes in place is fixed by its constructor.
        writable = id == kAudioUnitProperty_BypassEffect;
        return noErr;
    }
    return AUBase::GetPropertyInfo(id, scope, element, size, writable);
}

OSStatus AUEffectBase::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                   AudioUnitElement element, void* data)
{
    if (id == kAudioUnitProperty_BypassEffect || id == kAudioUnitProperty_InPlaceProcessing) {
        // Widened from bool to a 32-bit 0 or 1, because the property is four bytes long and a bool
        // need not be.
        const UInt32 on =
            id == kAudioUnitProperty_BypassEffect ? IsBypassEffect() : mProcessesInPlace;
        std::memcpy(data, &on, sizeof on);
        return noErr;
    }
    return AUBase::GetProperty(id, scope, element, data);
}

OSStatus AUEffectBase::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                   AudioUnitElement element, const void* data, UInt32 size)
{
    if (id == kAudioUnitProperty_BypassEffect) {
        UInt32 on = 0;
        std::memcpy(&on, data, sizeof on);
        // Any non-zero value turns bypass on. The flag is atomic so that it can change during
        // rendering; relaxed order is enough, as no other data is published with it.
        mBypass.store(on != 0, std::memory_order_relaxed);
        return noErr;
    }
    return AUBase::SetProperty(id, scope, element, data, size);
}

void AUEffectBase::CopyBuffers(const AudioBufferList& input, AudioBufferList& output, UInt32 frames)
{
    // Runs over the output's channels: surplus input channels are dropped and outputs without an
    // input become silent. Mono in and stereo out therefore gives sound on the first channel only.
    for (UInt32 c = 0; c < output.mNumberBuffers; ++c) {
        auto* out = static_cast<float*>(output.mBuffers[c].mData);
        if (c < input.mNumberBuffers)
            std::memcpy(out, input.mBuffers[c].mData, frames * sizeof(float));
        else
            std::memset(out, 0, frames * sizeof(float));
    }
}

// Passes the input through unchanged unless a derived effect supplies its own processing.
OSStatus AUEffectBase::ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList& input,
                                          AudioBufferList& output, UInt32 frames)
{
    CopyBuffers(input, output, frames);
    return noErr;
}

// Pulls one slice of input from the host's callback, then either copies it or processes it into
// output. It relies on DoRender having refused an uninitialised unit, so the input element and its
// buffers exist here.
OSStatus AUEffectBase::Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp,
                              UInt32 frames, AudioBufferList& output)
{
    AUIOElement* input = GetInput(0);
    const AURenderCallbackStruct& source = input->RenderCallback();
    if (source.inputProc == nullptr) return kAudioUnitErr_NoConnection;
    AudioBufferList& pulled = input->PrepareBuffer(frames);
    // Remembered before the callback runs, because the callback receives the list itself and could
    // change its count.
    const UInt32 channels = pulled.mNumberBuffers;
    AudioUnitRenderActionFlags inputFlags = 0;
    if (OSStatus r =
            source.inputProc(source.inputProcRefCon, &inputFlags, &timeStamp, 0, frames, &pulled))
        return r;
    // The host may point the buffers at its own memory, but not reshape them.
    if (pulled.mNumberBuffers != channels) return paramErr;
    // The callback may have swapped the pointers or shortened the buffers, so both are checked
    // again before the samples are read.
    for (UInt32 c = 0; c < channels; ++c)
        if (pulled.mBuffers[c].mData == nullptr
            || pulled.mBuffers[c].mDataByteSize < frames * sizeof(float))
            return paramErr;

    // Taken after the pull, so the input source keeps advancing while the effect is bypassed.
    if (IsBypassEffect()) {
        CopyBuffers(pulled, output, frames);
        return noErr;
    }
    const OSStatus r = ProcessBufferLists(flags, pulled, output, frames);
    // Silent input is still processed, so an effect's internal state moves on with time. The
    // output is then cleared so that the samples agree with the silence flag passed to the host.
    if (inputFlags & kAudioUnitRenderAction_OutputIsSilence) {
        for (UInt32 c = 0; c < output.mNumberBuffers; ++c)
            std::memset(output.mBuffers[c].mData, 0, frames * sizeof(float));
        flags |= kAudioUnitRenderAction_OutputIsSilence;
    }
    return r;
}

AUMIDIEffectBase::AUMIDIEffectBase(ComponentInstance instance, bool processesInPlace)
    : AUEffectBase(instance, processesInPlace)
{
}

OSStatus AUMIDIEffectBase::HandleMidiEvent(UInt8, UInt8, UInt8, UInt8, UInt32) { return noErr; }

OSStatus AUMIDIEffectBase::HandleSysEx(const UInt8*, UInt32) { return noErr; }

// Splits a channel message into its kind and channel: status 0x93 becomes 0x90 on channel 3. Data
// bytes are limited to seven bits, and the offset must lie below the largest slice, so 512 is
// refused when the maximum is 512.
OSStatus AUMIDIEffectBase::MIDIEvent(UInt32 status, UInt32 data1, UInt32 data2,
                                     UInt32 offsetSampleFrame)
{
    if (status < 0x80 || status > 0xFF || data1 > 0x7F || data2 > 0x7F) return paramErr;
    if (offsetSampleFrame >= GetMaxFramesPerSlice()) return paramErr;
    if (status >= 0xF0) return noErr;  // system messages stay here
    return HandleMidiEvent(static_cast<UInt8>(status & 0xF0), static_cast<UInt8>(status & 0x0F),
                           static_cast<UInt8>(data1), static_cast<UInt8>(data2), offsetSampleFrame);
}

OSStatus AUMIDIEffectBase::SysEx(const UInt8* data, UInt32 length)
{
    // A null pointer is allowed for an empty message only, so a handler must look at the length
    // before it reads data.
    if (data == nullptr && length > 0) return paramErr;
    return HandleSysEx(data, length);
}

// True means the selector was dealt with, even if the result is an error; the entry point then
// returns that result at once. False leaves the result untouched and lets the common selectors
// have their turn.
bool AUMIDIEffectBase::DispatchExtra(ComponentParameters& p, OSStatus& result)
{
    switch (p.what) {
    case kMusicDeviceMIDIEventSelect:
        result = has(p, 4) ? MIDIEvent(arg<UInt32>(p, 0), arg<UInt32>(p, 1), arg<UInt32>(p, 2),
                                       arg<UInt32>(p, 3))
                           : paramErr;
        return true;
    case kMusicDeviceSysExSelect:
        result = has(p, 2) ? SysEx(arg<const UInt8*>(p, 0), arg<UInt32>(p, 1)) : paramErr;
        return true;
    default: return false;
    }
}
