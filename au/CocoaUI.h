// The Audio Unit's Cocoa view class, factory and view at once: each view
// opens the effect's knob panel inside itself, idles it sixty times a second
// from a repeating timer whose target is the class (so the timer holds no
// reference to the view), and closes it when deallocated. The view keeps
// neither the effect nor the editor: it asks the unit (property 5000) every
// time, so a view that outlives its unit touches nothing.
#pragma once

#include "AUCocoaUIBase.h"
#include "AudioUnit.h"
#include "Cocoa.h"

class LFD_NTS_AUCocoaUI : public NSView, public AUCocoaUIBase {
public:
    static constexpr NSTimeInterval kIdleInterval = 1.0 / 60.0;
    static const NSClass kClass;
    static const char* const kUserInfoKey;  // "AudioUnit"

    LFD_NTS_AUCocoaUI* initWithAudioUnit(AudioUnit unit);

    // AUCocoaUIBase
    UInt32 interfaceVersion() override { return 0; }
    NSView* uiViewForAudioUnit(AudioUnit unit, NSSize preferredSize) override;

    std::string description() const override { return "Lanternfold Cocoa UI"; }
    void* conformsToProtocol(const char* protocol) override;

    // The timer's action (a class method).
    static void onIdleTimer(NSTimer* timer);

    NSTimer* idleTimer() const { return _idleTimer; }

protected:
    void dealloc() override;

private:
    LFD_NTS_AUCocoaUI() = default;
    static NSObject* alloc();

    AudioUnit _audioUnit = nullptr;
    NSTimer* _idleTimer = nullptr;
    // Whether this view opened the editor: a second view of the same unit
    // finds it open in the first and leaves it there.
    bool _ownsEditor = false;
};
