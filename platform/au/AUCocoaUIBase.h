// The protocol of an Audio Unit's Cocoa view factory: the host finds the
// class through the unit's Cocoa-view property, allocates an instance and
// asks it for a view of one unit.
#pragma once

#include "AudioUnit.h"
#include "Cocoa.h"

constexpr const char* kAUCocoaUIBaseProtocol = "AUCocoaUIBase";

class AUCocoaUIBase {
public:
    virtual UInt32 interfaceVersion() = 0;
    // A new view for the unit, autoreleased.
    virtual NSView* uiViewForAudioUnit(AudioUnit unit, NSSize preferredSize) = 0;

protected:
    ~AUCocoaUIBase() = default;
};
