// The bundle's entry points and the table of calls through which a host
// drives the plug-in. Every call checks its handles, indices, sizes and
// pointers, catches every exception and answers a status.
#pragma once

#include "Process.h"
#include "RtasTypes.h"

extern "C" {

struct RtasGroupOpaque;
using RtasGroupRef = RtasGroupOpaque*;
struct RtasProcessOpaque;
using RtasProcessRef = RtasProcessOpaque*;

enum RtasNameKind : int32_t { kRtasMakerName = 0, kRtasProductName = 1, kRtasTypeName = 2 };

struct RtasTypeInfo {
    OSType typeCode;
    OSType productCode;
    int32_t category;
    int32_t inputFormat;
    int32_t outputFormat;
    int32_t inputChannels;
    int32_t outputChannels;
};

struct RtasControlInfo {
    OSType id;
    char name[32];
    int32_t numSteps;
    ControlValue defaultValue;
    int32_t automatable;
    int32_t continuous;
    double continuousDefault;  // continuous controls only
};

struct RtasPlugInTable {
    int32_t size;  // of this table in bytes
    // Names: text holds limit + 1 bytes; typeIndex for type names only.
    ComponentResult (*getName)(RtasGroupRef, int32_t kind, int32_t typeIndex, int32_t limit,
                               char* text);
    ComponentResult (*getMakerCode)(RtasGroupRef, OSType* code);
    ComponentResult (*getProductVersion)(RtasGroupRef, int32_t* version);
    ComponentResult (*groupHasGestalt)(RtasGroupRef, int32_t code, int32_t* answer);
    ComponentResult (*countTypes)(RtasGroupRef, int32_t* count);
    ComponentResult (*getTypeInfo)(RtasGroupRef, int32_t typeIndex, RtasTypeInfo* info);
    ComponentResult (*typeHasGestalt)(RtasGroupRef, int32_t typeIndex, int32_t code,
                                      int32_t* answer);
    ComponentResult (*typeQuery)(RtasGroupRef, int32_t typeIndex, int32_t selector, int32_t* value);
    ComponentResult (*newProcess)(RtasGroupRef, int32_t typeIndex, RtasProcessRef* process);
    ComponentResult (*deleteProcess)(RtasGroupRef, RtasProcessRef process);

    ComponentResult (*setHostCallbacks)(RtasProcessRef, const RtasHostCallbacks* callbacks);
    ComponentResult (*countControls)(RtasProcessRef, int32_t* count);
    ComponentResult (*getControlInfo)(RtasProcessRef, int32_t index, RtasControlInfo* info);
    ComponentResult (*setControlValue)(RtasProcessRef, int32_t index, ControlValue value);
    ComponentResult (*getControlValue)(RtasProcessRef, int32_t index, ControlValue* value);
    ComponentResult (*setSampleRate)(RtasProcessRef, double rate);
    // One block through the process's render callback; one buffer per
    // channel of the process.
    ComponentResult (*render)(RtasProcessRef, float** inputs, float** outputs, int32_t sampleCount);
    ComponentResult (*resetChannels)(RtasProcessRef);
    ComponentResult (*getChunkSize)(RtasProcessRef, OSType id, int32_t* size);
    ComponentResult (*getChunk)(RtasProcessRef, OSType id, void* buffer, int32_t capacity);
    ComponentResult (*setChunk)(RtasProcessRef, OSType id, const void* buffer, int32_t length);

    ComponentResult (*getViewRect)(RtasProcessRef, Rect* rect);
    ComponentResult (*openView)(RtasProcessRef);
    ComponentResult (*setViewPort)(RtasProcessRef, GrafPtr port);
    ComponentResult (*closeView)(RtasProcessRef);
    ComponentResult (*idle)(RtasProcessRef);
    ComponentResult (*drawView)(RtasProcessRef, const Rect* area);
    ComponentResult (*clickView)(RtasProcessRef, const EventRecord* event);
};

// Makes and initialises the plug-in's group: -7003 for no group, a library
// error's code, or -7401 for any other failure.
__attribute__((visibility("default"))) ComponentResult
NewMachOPlugIn(void* bundle, RtasGroupRef* group, const RtasPlugInTable** table);
// Deletes the group's processes (their windows first), then the group.
__attribute__((visibility("default"))) ComponentResult CloseMachOPlugIn(RtasGroupRef group);

using RtasNewPlugInProc = ComponentResult (*)(void*, RtasGroupRef*, const RtasPlugInTable**);
using RtasClosePlugInProc = ComponentResult (*)(RtasGroupRef);
}

// The process behind a handle (for tests of the library's callers).
CEffectProcess* RtasProcessOf(RtasProcessRef process);
