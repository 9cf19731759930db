/*
 * Builds the plug-in's view for a host and ties the effect's editor to that view's life.
 * uiViewForAudioUnit makes a new view, whose init opens the editor in it and starts a repeating
 * timer; each tick idles the editor, and dealloc undoes both steps. Init, tick and dealloc share
 * no editor pointer: each looks it up again from the unit and does nothing with the editor when
 * the lookup gives null.
 */
#include "CocoaUI.h"

#include "AUPlug.h"
#include "AudioEffect.h"

#include <cstring>

namespace {

// The unit's effect through its private property, or null.
AudioEffect* effectOf(AudioUnit unit)
{
    // The status of the get is ignored, so this null is what callers receive when the call writes
    // nothing.
    AudioEffect* effect = nullptr;
    UInt32 size = sizeof effect;
    AudioUnitGetProperty(unit, AUPlug::kEffectProperty, kAudioUnitScope_Global, 0, &effect, &size);
    return effect;
}

AEffEditor* editorOf(AudioUnit unit)
{
    AudioEffect* effect = effectOf(unit);
    return effect != nullptr ? effect->getEditor() : nullptr;
}

// Registered while the library that holds the class is loaded.
struct Registration {
    Registration() { NSRegisterClass(&LFD_NTS_AUCocoaUI::kClass); }
    ~Registration() { NSUnregisterClass(&LFD_NTS_AUCocoaUI::kClass); }
} g_registration;

}  // namespace

const NSClass LFD_NTS_AUCocoaUI::kClass = {"LFD_NTS_AUCocoaUI", &LFD_NTS_AUCocoaUI::alloc};
const char* const LFD_NTS_AUCocoaUI::kUserInfoKey = "AudioUnit";

CFStringRef GetAUCocoaUIViewClassName() { return CFSTR("LFD_NTS_AUCocoaUI"); }

NSObject* LFD_NTS_AUCocoaUI::alloc() { return new LFD_NTS_AUCocoaUI(); }

void* LFD_NTS_AUCocoaUI::conformsToProtocol(const char* protocol)
{
    // The cast selects the AUCocoaUIBase part of the object; since void* drops the type, the
    // caller must cast back to exactly that base.
    return std::strcmp(protocol, kAUCocoaUIBaseProtocol) == 0 ? static_cast<AUCocoaUIBase*>(this)
                                                              : nullptr;
}

NSView* LFD_NTS_AUCocoaUI::uiViewForAudioUnit(AudioUnit unit, NSSize)
{
    auto* view = static_cast<LFD_NTS_AUCocoaUI*>(kClass.alloc());
    // The view is returned autoreleased, so a caller that keeps it must retain it.
    return static_cast<NSView*>(view->initWithAudioUnit(unit)->autorelease());
}

LFD_NTS_AUCocoaUI* LFD_NTS_AUCocoaUI::initWithAudioUnit(AudioUnit unit)
{
    initWithFrame(NSZeroRect);
    _audioUnit = unit;
    AEffEditor* editor = editorOf(unit);
    // A unit without an editor, or whose editor another view shows, gets
    // an empty view without a timer.
    if (editor == nullptr || editor->isOpen()) return this;
    ERect* editorRect = nullptr;
    // Edges become origin and size: left 10, top 20, right 610, bottom 420 give origin (10, 20)
    // and size 600 by 400. Without a rectangle the frame stays zero, yet the editor still opens.
    if (editor->getRect(&editorRect) && editorRect != nullptr)
        setFrame(NSMakeRect(editorRect->left, editorRect->top,
                            static_cast<double>(editorRect->right - editorRect->left),
                            static_cast<double>(editorRect->bottom - editorRect->top)));
    editor->open(nativeHandle());
    _ownsEditor = true;
    // The unit travels as a plain number, which onIdleTimer casts back.
    NSDictionary* userInfo = NSDictionary::dictionaryWithObject(
        NSNumber::numberWithUnsignedLongLong(reinterpret_cast<std::uintptr_t>(unit)),
        NSString::stringWithUTF8String(kUserInfoKey));
    // This retain is balanced by the release in dealloc.
    _idleTimer = static_cast<NSTimer*>(NSTimer::scheduledTimerWithTimeInterval(
                                           kIdleInterval, &kClass, &onIdleTimer, userInfo, true)
                                           ->retain());
    return this;
}

void LFD_NTS_AUCocoaUI::onIdleTimer(NSTimer* timer)
{
    auto* info = static_cast<NSDictionary*>(timer->userInfo());
    if (info == nullptr) return;
    // Drains this tick's temporary objects on return.
    NSAutoreleasePool pool;
    auto* number =
        static_cast<NSNumber*>(info->objectForKey(NSString::stringWithUTF8String(kUserInfoKey)));
    if (number == nullptr) return;
    auto unit =
        reinterpret_cast<AudioUnit>(static_cast<std::uintptr_t>(number->unsignedLongLongValue()));
    if (AEffEditor* editor = editorOf(unit)) editor->idle();
}

void LFD_NTS_AUCocoaUI::dealloc()
{
    // The timer stops before the editor closes: no idle reaches it closed.
    if (_idleTimer != nullptr) {
        _idleTimer->invalidate();
        _idleTimer->release();
        _idleTimer = nullptr;
    }
    if (_ownsEditor) {
        if (AEffEditor* editor = editorOf(_audioUnit)) editor->close();
    }
    NSView::dealloc();
}
