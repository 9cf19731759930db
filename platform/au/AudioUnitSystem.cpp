/*
 * Keeps the table of component instances and the list of parameter listeners, and turns host calls
 * into requests to a component's entry. A host call packs its arguments into slots and goes
 * through CallComponentDispatch, which looks the handle up without a lock and runs the entry on
 * the calling thread. The open request must leave a non-null storage pointer on the instance,
 * because later requests are refused without one. Parameter changes pass through the same dispatch
 * first, and listeners are told afterwards under a separate recursive lock.
 */
#include "AudioUnit.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace {

// Instance records live in segments that are never freed, and a handle is
// never reused, so a lookup (which every host call makes, the render call
// too) reads them without a lock. Only making a record takes the lock.
struct InstanceRecord {
    // entry and description are plain fields, written before live becomes true and not changed
    // after that, so a reader that has seen live set may read them freely.
    ComponentEntryProc entry = nullptr;
    ComponentDescription description{};
    // The component's own object. Null means not opened, and dispatch then refuses everything but
    // the open request.
    std::atomic<void*> storage{nullptr};
    std::atomic<bool> live{false};
};

// Handles are numbers, not addresses: record i has handle 0x1000 + 16 * i, so null and small
// values can't match a record.
constexpr std::uintptr_t kFirstHandle = 0x1000;
constexpr std::uintptr_t kHandleStep = 16;
constexpr std::size_t kSegmentRecords = 256;
// With 256 records per segment this caps a process at 1,048,576 instances over its whole life,
// since disposed records are not handed out again.
constexpr std::size_t kMaxSegments = 4096;

std::mutex g_makeLock;
std::size_t g_records = 0;  // made so far, under g_makeLock
// A segment pointer stays null until the first record in its range is made, and is then never
// changed.
std::atomic<InstanceRecord*> g_segments[kMaxSegments];

// Checks a handle arithmetically before touching memory, so any value may be passed and a bad one
// gives null. For example, 0x22C0 is 4800 past the first handle, which is index 300: segment 1,
// record 44.
InstanceRecord* find(ComponentInstance instance)
{
    const auto handle = reinterpret_cast<std::uintptr_t>(instance);
    if (handle < kFirstHandle || (handle - kFirstHandle) % kHandleStep != 0) return nullptr;
    const std::size_t index = (handle - kFirstHandle) / kHandleStep;
    if (index / kSegmentRecords >= kMaxSegments) return nullptr;
    InstanceRecord* segment = g_segments[index / kSegmentRecords].load(std::memory_order_acquire);
    if (segment == nullptr) return nullptr;
    InstanceRecord* record = &segment[index % kSegmentRecords];
    // The acquire pairs with the release store in NewComponentInstanceRecord, which makes entry
    // and description visible. The record's memory stays valid even if another thread disposes the
    // instance right after this test.
    return record->live.load(std::memory_order_acquire) ? record : nullptr;
}

intptr_t slot(const void* p) { return reinterpret_cast<intptr_t>(p); }
intptr_t slot(UInt32 v) { return static_cast<intptr_t>(v); }
// Carries the float's bits, not its numeric value: 1.0f travels as 0x3F800000, where a plain cast
// would give 1 and lose fractions. The entry has to copy the bits back the same way.
intptr_t slot(Float32 v)
{
    UInt32 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return static_cast<intptr_t>(bits);
}

// Builds the request on the stack, so the entry may use params only until it returns. The list
// must fit in kMaxParams slots; the longest one here has five, which makes paramSize 40 with
// 8-byte slots. Unused slots stay zero.
OSStatus call(ComponentInstance instance, SInt16 what, std::initializer_list<intptr_t> args)
{
    ComponentParameters params{};
    params.what = what;
    params.paramSize = static_cast<UInt8>(args.size() * sizeof(intptr_t));
    std::copy(args.begin(), args.end(), params.params);
    return CallComponentDispatch(instance, &params);
}

}  // namespace

// ------------------------------------------------------------- components

ComponentInstance NewComponentInstanceRecord(ComponentEntryProc entry,
                                             const ComponentDescription& description)
{
    // Null is the only failure signal, given for a missing entry or a full table.
    if (entry == nullptr) return nullptr;
    std::lock_guard<std::mutex> hold(g_makeLock);
    const std::size_t index = g_records;
    if (index / kSegmentRecords >= kMaxSegments) return nullptr;
    std::atomic<InstanceRecord*>& segment = g_segments[index / kSegmentRecords];
    // Relaxed loads are enough here because segments are only stored under g_makeLock. The release
    // store lets a lock-free reader see fully constructed records, all with live false.
    if (segment.load(std::memory_order_relaxed) == nullptr)
        segment.store(new InstanceRecord[kSegmentRecords], std::memory_order_release);
    InstanceRecord& record = segment.load(std::memory_order_relaxed)[index % kSegmentRecords];
    record.entry = entry;
    record.description = description;
    // Must come after the two fields above: from this store on, find can return the record to
    // other threads.
    record.live.store(true, std::memory_order_release);
    ++g_records;
    return reinterpret_cast<ComponentInstance>(kFirstHandle + index * kHandleStep);
}

// Does nothing for an unknown or already disposed handle, so a second call is harmless. g_records
// is not lowered, which is what keeps the handle from being given out again.
void DisposeComponentInstanceRecord(ComponentInstance instance)
{
    if (InstanceRecord* record = find(instance)) {
        record->storage.store(nullptr, std::memory_order_release);
        record->live.store(false, std::memory_order_release);
    }
}

OSStatus OpenComponentInstance(ComponentEntryProc entry, const ComponentDescription& description,
                               ComponentInstance* out)
{
    if (out == nullptr) return paramErr;
    *out = nullptr;
    // The record has to be live before the open request is sent, since the entry receives this
    // handle and can attach its storage only through a lookup that succeeds.
    ComponentInstance instance = NewComponentInstanceRecord(entry, description);
    if (instance == nullptr) return paramErr;
    const OSStatus result = call(instance, kComponentOpenSelect, {slot(instance)});
    if (result != noErr) {
        // A failed open sends no close request; the entry's own status goes back to the caller and
        // the handle is dead from here on.
        DisposeComponentInstanceRecord(instance);
        return result;
    }
    *out = instance;
    return noErr;
}

namespace {

// A code of exactly four 8-bit characters.
bool codeOf(CFDictionaryRef entry, const char* key, OSType& code)
{
    CFTypeRef value = CFDictionaryGetValue(entry, __CFStringMakeConstantString(key));
    // Room for four characters and the terminator: a longer string fails the conversion, and a
    // shorter one fails the length test. code is written only on success.
    char text[5] = {};
    if (CFGetTypeID(value) != CFStringGetTypeID()
        || !CFStringGetCString(static_cast<CFStringRef>(value), text, sizeof text,
                               kCFStringEncodingMacRoman)
        || std::strlen(text) != 4)
        return false;
    code = fourCharCode(text[0], text[1], text[2], text[3]);
    return true;
}

}  // namespace

OSStatus OpenBundleComponent(CFBundleRef bundle, ComponentInstance* out)
{
    if (out == nullptr) return paramErr;
    *out = nullptr;
    CFTypeRef components = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("AudioComponents"));
    if (CFGetTypeID(components) != CFArrayGetTypeID()) return invalidComponentID;
    CFTypeRef first = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(components), 0);
    if (CFGetTypeID(first) != CFDictionaryGetTypeID()) return invalidComponentID;
    auto entry = static_cast<CFDictionaryRef>(first);
    // The flags and flag mask stay zero; only the three codes come from the bundle.
    ComponentDescription description{};
    CFTypeRef function = CFDictionaryGetValue(entry, CFSTR("factoryFunction"));
    if (!codeOf(entry, "type", description.componentType)
        || !codeOf(entry, "subtype", description.componentSubType)
        || !codeOf(entry, "manufacturer", description.componentManufacturer)
        || CFGetTypeID(function) != CFStringGetTypeID())
        return invalidComponentID;
    // The symbol is looked up only once the whole entry has proved well formed, so a malformed
    // registration reports invalidComponentID even if its function is absent as well.
    auto proc = reinterpret_cast<ComponentEntryProc>(
        CFBundleGetFunctionPointerForName(bundle, static_cast<CFStringRef>(function)));
    if (proc == nullptr) return cfragNoSymbolErr;
    return OpenComponentInstance(proc, description, out);
}

// The record is forgotten whatever the entry answers, so the handle can't be used again even when
// the close request returns an error.
OSStatus CloseComponent(ComponentInstance instance)
{
    const OSStatus result = call(instance, kComponentCloseSelect, {slot(instance)});
    DisposeComponentInstanceRecord(instance);
    return result;
}

OSStatus GetComponentInfo(ComponentInstance instance, ComponentDescription* description)
{
    const InstanceRecord* record = find(instance);
    if (record == nullptr) return badComponentInstance;
    if (description == nullptr) return paramErr;
    *description = record->description;
    return noErr;
}

void SetComponentInstanceStorage(ComponentInstance instance, void* storage)
{
    if (InstanceRecord* record = find(instance))
        record->storage.store(storage, std::memory_order_release);
}

void* GetComponentInstanceStorage(ComponentInstance instance)
{
    const InstanceRecord* record = find(instance);
    return record != nullptr ? record->storage.load(std::memory_order_acquire) : nullptr;
}

// No lock is held while the entry runs, so a component may make host calls from inside a request,
// on itself or on other instances.
OSStatus CallComponentDispatch(ComponentInstance instance, ComponentParameters* params)
{
    const InstanceRecord* record = find(instance);
    if (record == nullptr) return badComponentInstance;
    // Only the open request reaches a component that holds no object.
    if (record->storage.load(std::memory_order_acquire) == nullptr
        && params->what != kComponentOpenSelect)
        return badComponentInstance;
    return record->entry(params, instance);
}

// ------------------------------------------------------------- host calls

OSStatus AudioUnitInitialize(AudioUnit unit) { return call(unit, kAudioUnitInitializeSelect, {}); }

OSStatus AudioUnitUninitialize(AudioUnit unit)
{
    return call(unit, kAudioUnitUninitializeSelect, {});
}

// The entry reads arguments by position, so the order of the slots is part of the contract for
// each selector. Pointers are passed through as they are, and results are written straight into
// the caller's variables.
OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* size, Boolean* writable)
{
    return call(unit, kAudioUnitGetPropertyInfoSelect,
                {slot(id), slot(scope), slot(element), slot(size), slot(writable)});
}

OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* data, UInt32* ioSize)
{
    return call(unit, kAudioUnitGetPropertySelect,
                {slot(id), slot(scope), slot(element), slot(data), slot(ioSize)});
}

OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, const void* data, UInt32 size)
{
    return call(unit, kAudioUnitSetPropertySelect,
                {slot(id), slot(scope), slot(element), slot(data), slot(size)});
}

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* value)
{
    return call(unit, kAudioUnitGetParameterSelect,
                {slot(id), slot(scope), slot(element), slot(value)});
}

// The type of value picks the Float32 overload of slot, so it is sent as a bit pattern while the
// other arguments are sent as integers.
OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value,
                               UInt32 bufferOffset)
{
    return call(unit, kAudioUnitSetParameterSelect,
                {slot(id), slot(scope), slot(element), slot(value), slot(bufferOffset)});
}

OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element)
{
    return call(unit, kAudioUnitResetSelect, {slot(scope), slot(element)});
}

OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* flags,
                         const AudioTimeStamp* timeStamp, UInt32 outputBus, UInt32 frames,
                         AudioBufferList* data)
{
    return call(unit, kAudioUnitRenderSelect,
                {slot(flags), slot(timeStamp), slot(outputBus), slot(frames), slot(data)});
}

OSStatus MusicDeviceMIDIEvent(AudioUnit unit, UInt32 status, UInt32 data1, UInt32 data2,
                              UInt32 offsetSampleFrame)
{
    return call(unit, kMusicDeviceMIDIEventSelect,
                {slot(status), slot(data1), slot(data2), slot(offsetSampleFrame)});
}

OSStatus MusicDeviceSysEx(AudioUnit unit, const UInt8* data, UInt32 length)
{
    return call(unit, kMusicDeviceSysExSelect, {slot(data), slot(length)});
}

// The version comes back in the status itself. Error codes such as badComponentInstance are
// negative as an OSStatus, so they turn into 0.
SInt32 GetComponentVersion(ComponentInstance instance)
{
    const OSStatus version = call(instance, kComponentVersionSelect, {});
    return version > 0 ? version : 0;
}

// --------------------------------------------------- parameter events

struct OpaqueAUListener {
    AUEventListenerProc proc;
    void* refCon;
    struct Interest {
        // Handed back to the callback, and compared with the sending object to recognise a
        // sender's own change.
        void* object;
        AudioUnitEvent event;
    };
    std::vector<Interest> interests;
};

namespace {

std::recursive_mutex g_listenersLock;  // a listener may set parameters itself
std::vector<OpaqueAUListener*>& listeners()
{
    static auto* all = new std::vector<OpaqueAUListener*>();  // lives with the process
    return *all;
}

// The wildcard works on the wanted side only. Unit, scope and element must still be equal, so an
// interest in any parameter covers one element of one scope.
bool matches(const AudioUnitParameter& wanted, const AudioUnitParameter& p)
{
    return wanted.mAudioUnit == p.mAudioUnit && wanted.mScope == p.mScope
           && wanted.mElement == p.mElement
           && (wanted.mParameterID == kAUParameterListener_AnyParameter
               || wanted.mParameterID == p.mParameterID);
}

// Calls each listener at most once per event, in order of creation, on the current thread. The
// lock is held during the callbacks, so other threads that notify, create or dispose wait until
// they return.
void notify(AUEventListenerRef sender, void* sendingObject, const AudioUnitEvent& event,
            AudioUnitParameterValue value)
{
    std::lock_guard<std::recursive_mutex> hold(g_listenersLock);
    for (OpaqueAUListener* listener : listeners())
        for (const OpaqueAUListener::Interest& interest : listener->interests) {
            if (interest.event.mEventType != event.mEventType) continue;
            if (!matches(interest.event.mArgument.mParameter, event.mArgument.mParameter)) continue;
            // Skips only this interest, not the whole listener: if listener L sends for object A
            // and also registered object B for the parameter, B is still told. A null sender
            // excludes nobody.
            if (listener == sender && interest.object == sendingObject) continue;
            // Passes the event that was sent, not the registered one, so a wildcard listener
            // learns the real parameter ID. The host time is always 0.
            listener->proc(listener->refCon, interest.object, &event, 0, value);
            // Overlapping interests, such as the wildcard plus one specific parameter, would
            // otherwise give two calls for one change.
            break;
        }
}

}  // namespace

OSStatus AUEventListenerCreate(AUEventListenerProc proc, void* refCon, AUEventListenerRef* out)
{
    if (proc == nullptr || out == nullptr) return paramErr;
    auto* listener = new OpaqueAUListener{proc, refCon, {}};
    std::lock_guard<std::recursive_mutex> hold(g_listenersLock);
    listeners().push_back(listener);
    *out = listener;
    return noErr;
}

OSStatus AUEventListenerAddEventType(AUEventListenerRef listener, void* object,
                                     const AudioUnitEvent* event)
{
    if (listener == nullptr || event == nullptr) return paramErr;
    std::lock_guard<std::recursive_mutex> hold(g_listenersLock);
    // Keeps a copy of the event, so the caller's may be temporary. Repeated registrations are
    // stored again but add no extra calls.
    listener->interests.push_back({object, *event});
    return noErr;
}

// The pointer is looked up by address before it is used, so null gives paramErr. Since callbacks
// run under the same lock, none is in progress on another thread once this returns.
OSStatus AUListenerDispose(AUEventListenerRef listener)
{
    std::lock_guard<std::recursive_mutex> hold(g_listenersLock);
    auto& all = listeners();
    auto at = std::find(all.begin(), all.end(), listener);
    if (at == all.end()) return paramErr;
    all.erase(at);
    delete listener;
    return noErr;
}

OSStatus AUEventListenerNotify(AUEventListenerRef sendingListener, void* sendingObject,
                               const AudioUnitEvent* event)
{
    if (event == nullptr) return paramErr;
    // Gesture events carry no value, so their listeners receive 0; for a value change the current
    // value is read from the unit before the listener lock is taken.
    AudioUnitParameterValue value = 0.0f;
    if (event->mEventType == kAudioUnitEvent_ParameterValueChange) {
        const AudioUnitParameter& p = event->mArgument.mParameter;
        AudioUnitGetParameter(p.mAudioUnit, p.mParameterID, p.mScope, p.mElement, &value);
    }
    notify(sendingListener, sendingObject, *event, value);
    return noErr;
}

OSStatus AUParameterSet(AUParameterListenerRef sendingListener, void* sendingObject,
                        const AudioUnitParameter* parameter, AudioUnitParameterValue value,
                        UInt32 bufferOffset)
{
    if (parameter == nullptr) return paramErr;
    const OSStatus result =
        AudioUnitSetParameter(parameter->mAudioUnit, parameter->mParameterID, parameter->mScope,
                              parameter->mElement, value, bufferOffset);
    // A refused change is not announced, so listeners hear only of values the unit accepted.
    if (result != noErr) return result;
    AudioUnitEvent event{};
    event.mEventType = kAudioUnitEvent_ParameterValueChange;
    event.mArgument.mParameter = *parameter;
    // Sends the value given by the caller and does not read it back from the unit, unlike
    // AUEventListenerNotify.
    notify(sendingListener, sendingObject, event, value);
    return noErr;
}
