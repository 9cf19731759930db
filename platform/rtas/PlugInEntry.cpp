#include "PlugInEntry.h"

#include "EffectGroup.h"
#include "NameList.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// The object behind a process handle. The rtas pointer is the same object as process, cast once by
// newProcess and not owned separately.
struct RtasProcessOpaque {
    std::unique_ptr<CEffectProcess> process;
    CEffectProcessRTAS* rtas = nullptr;
    RtasGroupOpaque* owner = nullptr;

    ~RtasProcessOpaque()
    {
        // The window goes before the process that feeds it.
        if (process) process->HostCloseView();
    }
};

// The object behind a group handle. The effectGroup pointer views the same object as group, and is
// null when that object is not a CEffectGroup.
struct RtasGroupOpaque {
    std::unique_ptr<CProcessGroupInterface> group;
    CEffectGroup* effectGroup = nullptr;
    std::vector<std::unique_ptr<RtasProcessOpaque>> processes;

    ~RtasGroupOpaque()
    {
        // Processes are destroyed while the group that made them still exists.
        processes.clear();
        group.reset();
    }
};

namespace {
void* g_bundle = nullptr;

// Runs a call and maps its exceptions to statuses: a CDAEError gives its own code, anything else
// the general one. Exceptions must not cross into the host, which calls through C function
// pointers.
template <typename Call>
ComponentResult guarded(Call call) noexcept
{
    try {
        return call();
    } catch (const CDAEError& error) {
        return error.Code();
    } catch (...) {
        return kRtasErrUnknownException;
    }
}

const CEffectType* typeOf(RtasGroupRef group, int32_t index)
{
    return group != nullptr && group->effectGroup != nullptr ? group->effectGroup->GetType(index)
                                                             : nullptr;
}

CEffectProcess* processOf(RtasProcessRef process)
{
    return process != nullptr ? process->process.get() : nullptr;
}

ComponentResult getName(RtasGroupRef group, int32_t kind, int32_t typeIndex, int32_t limit,
                        char* text)
{
    return guarded([&]() -> ComponentResult {
        if (group == nullptr || group->effectGroup == nullptr)
            return ComponentResult(kRtasErrBadParameter);
        const std::string* names = nullptr;
        if (kind == kRtasMakerName) names = &group->effectGroup->GetManufacturerNames();
        if (kind == kRtasProductName) names = &group->effectGroup->GetPlugInNames();
        if (kind == kRtasTypeName) {
            const CEffectType* type = typeOf(group, typeIndex);
            if (type == nullptr) return ComponentResult(kRtasErrBadIndex);
            names = &type->GetTypeNames();
        }
        if (names == nullptr) return ComponentResult(kRtasErrBadParameter);
        return rtas::CopyName(*names, limit, text) ? kRtasNoErr : kRtasErrBadParameter;
    });
}

// One answer about the group or one of its types into the host's out value.
template <typename T, typename Get>
ComponentResult answerOfGroup(RtasGroupRef group, T* out, Get get)
{
    if (group == nullptr || group->effectGroup == nullptr || out == nullptr)
        return kRtasErrBadParameter;
    *out = get(*group->effectGroup);
    return kRtasNoErr;
}

template <typename T, typename Get>
ComponentResult answerOfType(RtasGroupRef group, int32_t typeIndex, T* out, Get get)
{
    // The type is looked up before out is tested, so a bad index is reported even when out is null
    // too. A null group also comes out as a bad index here.
    const CEffectType* type = typeOf(group, typeIndex);
    if (type == nullptr) return kRtasErrBadIndex;
    if (out == nullptr) return kRtasErrBadParameter;
    *out = get(*type);
    return kRtasNoErr;
}

ComponentResult getMakerCode(RtasGroupRef group, OSType* code)
{
    return answerOfGroup(group, code, [](const CEffectGroup& g) { return g.GetManufacturerID(); });
}

ComponentResult getProductVersion(RtasGroupRef group, int32_t* version)
{
    return answerOfGroup(group, version, [](const CEffectGroup& g) { return g.GetVersion(); });
}

ComponentResult groupHasGestalt(RtasGroupRef group, int32_t code, int32_t* answer)
{
    return answerOfGroup(group, answer,
                         [code](const CEffectGroup& g) { return g.HasGestalt(code) ? 1 : 0; });
}

ComponentResult countTypes(RtasGroupRef group, int32_t* count)
{
    return answerOfGroup(group, count, [](const CEffectGroup& g) { return g.GetNumTypes(); });
}

ComponentResult getTypeInfo(RtasGroupRef group, int32_t typeIndex, RtasTypeInfo* info)
{
    return answerOfType(group, typeIndex, info, [](const CEffectType& type) {
        return RtasTypeInfo{type.GetTypeCode(),
                            type.GetProductCode(),
                            type.GetCategory(),
                            type.GetInputFormat(),
                            type.GetOutputFormat(),
                            ChannelsOfStemFormat(type.GetInputFormat()),
                            ChannelsOfStemFormat(type.GetOutputFormat())};
    });
}

ComponentResult typeHasGestalt(RtasGroupRef group, int32_t typeIndex, int32_t code, int32_t* answer)
{
    return answerOfType(group, typeIndex, answer,
                        [code](const CEffectType& type) { return type.HasGestalt(code) ? 1 : 0; });
}

ComponentResult typeQuery(RtasGroupRef group, int32_t typeIndex, int32_t selector, int32_t* value)
{
    return answerOfType(group, typeIndex, value, [selector](const CEffectType& type) {
        return type.GetQueryValue(selector);
    });
}

ComponentResult newProcess(RtasGroupRef group, int32_t typeIndex, RtasProcessRef* out)
{
    return guarded([&]() -> ComponentResult {
        const CEffectType* type = typeOf(group, typeIndex);
        if (type == nullptr) return ComponentResult(kRtasErrBadIndex);
        if (out == nullptr) return ComponentResult(kRtasErrBadParameter);
        *out = nullptr;
        // The new process is owned by a local handle until it is complete, so a failure or
        // exception in any later step destroys it and the host's handle stays null.
        auto instance = std::make_unique<RtasProcessOpaque>();
        instance->process.reset(type->CreateProcess());
        if (!instance->process) return ComponentResult(kRtasErrNoProcess);
        // The render call needs the CEffectProcessRTAS interface, so a process of another kind is
        // refused here instead of at the first block.
        instance->rtas = dynamic_cast<CEffectProcessRTAS*>(instance->process.get());
        if (instance->rtas == nullptr) return ComponentResult(kRtasErrNoProcess);
        // The channel count comes from the type's input format. Initialising happens before the
        // process joins the list, so the group never holds one whose initialisation threw.
        instance->process->InitializeProcess(type->GetNumChannels());
        instance->owner = group;
        // The list stores pointers, so the address given to the host stays valid when the vector
        // grows and moves its elements.
        group->processes.push_back(std::move(instance));
        *out = group->processes.back().get();
        return ComponentResult(kRtasNoErr);
    });
}

ComponentResult deleteProcess(RtasGroupRef group, RtasProcessRef process)
{
    if (group == nullptr || process == nullptr) return kRtasErrBadParameter;
    auto& list = group->processes;
    // The handle is compared by address and not read, so one that belongs to another group or has
    // already been deleted is refused.
    const auto found = std::find_if(list.begin(), list.end(),
                                    [process](const auto& p) { return p.get() == process; });
    if (found == list.end()) return kRtasErrBadParameter;
    return guarded([&]() -> ComponentResult {
        // Erasing the entry runs the handle's destructor, which closes the window and then frees
        // the process.
        list.erase(found);
        return ComponentResult(kRtasNoErr);
    });
}

// A call on a live process: bad parameter without one, exceptions as statuses.
template <typename Call>
ComponentResult onProcess(RtasProcessRef process, Call call) noexcept
{
    CEffectProcess* p = processOf(process);
    if (p == nullptr) return kRtasErrBadParameter;
    return guarded([&]() -> ComponentResult { return call(*p); });
}

// Gives a status the type ComponentResult. The lambdas below declare no return type, so all
// returns within one of them must agree on it.
ComponentResult done(ComponentResult result = kRtasNoErr) { return result; }

ComponentResult setHostCallbacks(RtasProcessRef process, const RtasHostCallbacks* callbacks)
{
    return onProcess(process, [&](CEffectProcess& p) {
        p.SetHostCallbacks(callbacks);
        return done();
    });
}

ComponentResult countControls(RtasProcessRef process, int32_t* count)
{
    return onProcess(process, [&](CEffectProcess& p) {
        if (count == nullptr) return done(kRtasErrBadParameter);
        *count = p.GetNumControls();
        return done();
    });
}

ComponentResult getControlInfo(RtasProcessRef process, int32_t index, RtasControlInfo* info)
{
    return onProcess(process, [&](CEffectProcess& p) {
        if (info == nullptr) return done(kRtasErrBadParameter);
        const CPluginControl* control = p.GetControl(index);
        if (control == nullptr) return done(kRtasErrBadIndex);
        // Starts zeroed, which terminates the name and leaves continuous and continuousDefault at
        // 0 for controls that are not continuous.
        RtasControlInfo answer{};
        answer.id = control->GetID();
        // One byte is kept for the terminator: a 40-byte name is cut to 31 bytes in the 32-byte
        // field.
        const std::size_t length = std::min(control->GetName().size(), sizeof answer.name - 1);
        std::memcpy(answer.name, control->GetName().data(), length);
        answer.numSteps = control->GetNumSteps();
        answer.defaultValue = control->GetDefaultValue();
        answer.automatable = control->IsAutomatable() ? 1 : 0;
        // The cast succeeds only for continuous controls, which alone have a default on the
        // continuous scale.
        if (const auto* continuous = dynamic_cast<const CPluginControl_Continuous*>(control)) {
            answer.continuous = 1;
            answer.continuousDefault = continuous->GetContinuousDefault();
        }
        *info = answer;
        return done();
    });
}

ComponentResult setControlValue(RtasProcessRef process, int32_t index, ControlValue value)
{
    return onProcess(process, [&](CEffectProcess& p) { return p.ApplyControlValue(index, value); });
}

ComponentResult getControlValue(RtasProcessRef process, int32_t index, ControlValue* value)
{
    return onProcess(process,
                     [&](CEffectProcess& p) { return p.CProcess::GetControlValue(index, value); });
}

ComponentResult setSampleRate(RtasProcessRef process, double rate)
{
    return onProcess(process, [&](CEffectProcess& p) { return p.HostSetSampleRate(rate); });
}

// The audio thread's call: no exceptions, no allocation.
ComponentResult render(RtasProcessRef process, float** inputs, float** outputs, int32_t sampleCount)
{
    if (process == nullptr || process->rtas == nullptr) return kRtasErrBadParameter;
    // Uses the pointer stored by newProcess, so no dynamic_cast is needed for each block. The
    // callback and its context are fetched anew on each call and belong together.
    CEffectProcessRTAS* p = process->rtas;
    p->GetRenderCallback()(p->GetRenderContext(), inputs, outputs, sampleCount);
    return kRtasNoErr;
}

ComponentResult resetChannels(RtasProcessRef process)
{
    return onProcess(process, [&](CEffectProcess& p) { return p.HostResetChannels(); });
}

ComponentResult getChunkSize(RtasProcessRef process, OSType id, int32_t* size)
{
    return onProcess(process, [&](CEffectProcess& p) { return p.HostGetChunkSize(id, size); });
}

ComponentResult getChunk(RtasProcessRef process, OSType id, void* buffer, int32_t capacity)
{
    return onProcess(process,
                     [&](CEffectProcess& p) { return p.HostGetChunk(id, buffer, capacity); });
}

ComponentResult setChunk(RtasProcessRef process, OSType id, const void* buffer, int32_t length)
{
    return onProcess(process,
                     [&](CEffectProcess& p) { return p.HostSetChunk(id, buffer, length); });
}

ComponentResult getViewRect(RtasProcessRef process, Rect* rect)
{
    return onProcess(process, [&](CEffectProcess& p) {
        if (rect == nullptr) return done(kRtasErrBadParameter);
        p.GetViewRect(rect);
        return done();
    });
}

ComponentResult openView(RtasProcessRef process)
{
    return onProcess(process, [&](CEffectProcess& p) {
        // A view that could not be made is reported with the same status as a missing process.
        return done(p.HostOpenView() != nullptr ? kRtasNoErr : kRtasErrNoProcess);
    });
}

ComponentResult setViewPort(RtasProcessRef process, GrafPtr port)
{
    return onProcess(process, [&](CEffectProcess& p) {
        p.SetViewPort(port);
        return done();
    });
}

ComponentResult closeView(RtasProcessRef process)
{
    return onProcess(process, [&](CEffectProcess& p) {
        p.HostCloseView();
        return done();
    });
}

ComponentResult idle(RtasProcessRef process)
{
    // As in getControlValue, the qualified call bypasses any override of DoIdle.
    return onProcess(process, [&](CEffectProcess& p) { return p.CProcess::DoIdle(); });
}

ComponentResult drawView(RtasProcessRef process, const Rect* area)
{
    return onProcess(process, [&](CEffectProcess& p) {
        // The process takes a reference, so a null area has to be caught before it is
        // dereferenced.
        return area != nullptr ? p.HostDraw(*area) : done(kRtasErrBadParameter);
    });
}

ComponentResult clickView(RtasProcessRef process, const EventRecord* event)
{
    return onProcess(process, [&](CEffectProcess& p) {
        return event != nullptr ? p.HostClick(*event) : done(kRtasErrBadParameter);
    });
}

const RtasPlugInTable kTable = {
    sizeof(RtasPlugInTable),
    getName,
    getMakerCode,
    getProductVersion,
    groupHasGestalt,
    countTypes,
    getTypeInfo,
    typeHasGestalt,
    typeQuery,
    newProcess,
    deleteProcess,
    setHostCallbacks,
    countControls,
    getControlInfo,
    setControlValue,
    getControlValue,
    setSampleRate,
    render,
    resetChannels,
    getChunkSize,
    getChunk,
    setChunk,
    getViewRect,
    openView,
    setViewPort,
    closeView,
    idle,
    drawView,
    clickView,
};
}  // namespace

extern "C" ComponentResult NewMachOPlugIn(void* bundle, RtasGroupRef* group,
                                          const RtasPlugInTable** table)
{
    if (group == nullptr || table == nullptr) return kRtasErrBadParameter;
    *group = nullptr;
    *table = nullptr;
    return guarded([&]() -> ComponentResult {
        g_bundle = bundle;
        auto instance = std::make_unique<RtasGroupOpaque>();
        instance->group.reset(NewTemplateNoUIGroup());
        if (!instance->group) return ComponentResult(kRtasErrNullGroup);
        const ComponentResult result = instance->group->Initialize();
        if (result != kRtasNoErr) return result;
        instance->effectGroup = dynamic_cast<CEffectGroup*>(instance->group.get());
        *group = instance.release();
        *table = &kTable;
        return ComponentResult(kRtasNoErr);
    });
}

extern "C" ComponentResult CloseMachOPlugIn(RtasGroupRef group)
{
    if (group == nullptr) return kRtasErrBadParameter;
    return guarded([&]() -> ComponentResult {
        // Ends the host's ownership that began with NewMachOPlugIn. The handles of the group's
        // processes become invalid together with the group's own.
        delete group;
        return ComponentResult(kRtasNoErr);
    });
}

// The pointer is borrowed: the handle still owns the process, and a null handle gives null.
CEffectProcess* RtasProcessOf(RtasProcessRef process) { return processOf(process); }
