// Basic types of our RTAS plug-in layer: status codes, four-character codes,
// the library's error class, and the few Carbon window, event and resource
// services the plug-in window uses (stand-ins: there is no Carbon here).
#pragma once

#include "../FourCharCode.h"

#include <cstdint>
#include <stdexcept>

using ComponentResult = int32_t;  // 0 for success
using OSType = uint32_t;
using ControlValue = int32_t;

enum RtasStatus : ComponentResult {
    kRtasNoErr = 0,
    kRtasErrNullGroup = -7003,
    kRtasErrBadParameter = -7004,
    kRtasErrBadIndex = -7005,
    kRtasErrUnknownChunk = -7006,
    kRtasErrMalformedChunk = -7007,
    kRtasErrChunkTooSmall = -7008,
    kRtasErrNoProcess = -7009,
    kRtasErrUnbalancedRelease = -7010,
    kRtasErrUnknownException = -7401,
};

// Errors the library's operations throw; the entry reports their code.
class CDAEError : public std::runtime_error {
public:
    explicit CDAEError(ComponentResult errorCode)
        : std::runtime_error("RTAS library error"), code(errorCode)
    {
    }
    ComponentResult Code() const { return code; }

private:
    ComponentResult code;
};

// Carbon coordinates: 16-bit, rectangles ordered top, left, bottom, right.
struct Rect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

struct Point {
    int16_t v;
    int16_t h;
};

enum EventKind : uint16_t { kNullEvent = 0, kMouseDown = 1, kMouseUp = 2 };

struct EventRecord {
    uint16_t what;
    uint32_t message;
    uint32_t when;
    Point where;  // window coordinates
    uint16_t modifiers;
};

// A window is the host's: the editor's GUI kit takes it as its parent.
struct OpaqueWindowPtr;
using WindowRef = OpaqueWindowPtr*;

// A graphics port of a window.
struct GrafPort {
    WindowRef window;
};
using GrafPtr = GrafPort*;

inline WindowRef GetWindowFromPort(GrafPtr port)
{
    return port != nullptr ? port->window : nullptr;
}

// Resource files: 16-bit references; one of them is current.
using ResFileRefNum = int16_t;
constexpr ResFileRefNum kSystemResFile = 0;

ResFileRefNum CurResFile();
void UseResFile(ResFileRefNum file);
