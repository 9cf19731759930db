// The knob panel of the effect: a 614 x 111 background, six film-strip
// knobs (tag = parameter index) and a splash area. The views exist only
// while the host has the editor open.
//
// Parameter changes arrive on any thread (host automation), while the views
// belong to the user-interface thread, which may close the panel at any
// moment. So setParameter only marks the knob as changed, lock-free; the
// user-interface thread moves the marked knobs to the effect's current
// values in idle, and open starts every knob there.
#pragma once

#include "DeliverableConfig.h"
#include "vstgui.h"

#include <atomic>

class EffectEditor : public AEffGUIEditor, public CControlListener {
public:
    explicit EffectEditor(AudioEffect* effect);
    ~EffectEditor() override;

    bool open(void* ptr) override;
    void close() override;
    // Pending knob moves first, then the frame's idle.
    void idle() override;
    // Marks knob index for a move to the effect's current value of that
    // parameter at the next idle. Any thread; touches no view.
    void setParameter(VstInt32 index, float value) override;
    void valueChanged(CControl* control) override;

    static constexpr int kNumKnobs = 6;
    static constexpr int kSplashTag = 6;
    static constexpr int kBackgroundId = 128;
    static constexpr int kFirstKnobId = 129;
    static constexpr int kSplashId = 135;
    static constexpr int kKnobFrames = 76;
    static constexpr int kKnobFrameHeight = 50;
    // Knob rectangles by parameter index: left, top, right, bottom.
    static const CRect kKnobRects[kNumKnobs];
    static const CRect kSplashClickRect;
    static const CRect kSplashDisplayRect;

    CAnimKnob* getKnob(int index) const;
    CSplashScreen* getSplash() const { return splash; }

private:
    // Moves the knobs marked since the last call (user-interface thread).
    void applyPendingValues();

    static_assert(std::atomic<unsigned>::is_always_lock_free, "automation must not take a lock");
    // One bit a knob: its parameter changed since the panel last showed it.
    std::atomic<unsigned> pendingKnobs{0};
    CAnimKnob* knobs[kNumKnobs] = {};
    CSplashScreen* splash = nullptr;
};
