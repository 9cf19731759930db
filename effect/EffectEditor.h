// The knob panel of the effect: a 614 x 111 background, six film-strip
// knobs (tag = parameter index) and a splash area. The views exist only
// while the host has the editor open.
#pragma once

#include "DeliverableConfig.h"
#include "vstgui.h"

class EffectEditor : public AEffGUIEditor, public CControlListener {
public:
    explicit EffectEditor(AudioEffect* effect);
    ~EffectEditor() override;

    bool open(void* ptr) override;
    void close() override;
    void idle() override;
    // Moves knob index to the effect's current value of that parameter.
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
    CAnimKnob* knobs[kNumKnobs] = {};
    CSplashScreen* splash = nullptr;
};
