#include "EffectEditor.h"

const CRect EffectEditor::kKnobRects[kNumKnobs] = {
    CRect(257, 33, 307, 83),  // Gain
    CRect(327, 33, 377, 83),  // Bass
    CRect(377, 33, 427, 83),  // Mids
    CRect(427, 33, 477, 83),  // Treble
    CRect(477, 33, 527, 83),  // Presence
    CRect(547, 33, 597, 83),  // Drive
};
// Clicks count only in the left 252 pixels, but the splash image covers the whole panel.
const CRect EffectEditor::kSplashClickRect(0, 0, 252, 111);
const CRect EffectEditor::kSplashDisplayRect(0, 0, 614, 111);

EffectEditor::EffectEditor(AudioEffect* effect_) : AEffGUIEditor(effect_)
{
    // Loaded only to measure it, so that the panel's size is known before the first open.
    CBitmap* background = new CBitmap(CResourceDescription(kBackgroundId));
    rect.top = 0;
    rect.left = 0;
    rect.bottom = static_cast<VstInt16>(background->getHeight());
    rect.right = static_cast<VstInt16>(background->getWidth());
    background->forget();
    setKnobMode(kLinearMode);
    setIdleWhileTracking(kEditorIdlesWhileDragging);
}

EffectEditor::~EffectEditor() = default;

bool EffectEditor::open(void* ptr)
{
    // A host that opens twice gets the old panel closed, not leaked.
    if (frame != nullptr) close();
    AEffGUIEditor::open(ptr);

    // Every knob starts at the current value, so what was marked is shown.
    pendingKnobs.exchange(0, std::memory_order_acquire);
    CBitmap* background = new CBitmap(CResourceDescription(kBackgroundId));
    const CRect size(0, 0, background->getWidth(), background->getHeight());
    CFrame* newFrame = new CFrame(size, ptr, this);
    newFrame->setBackground(background);
    background->forget();
    if (!newFrame->isOpen()) {
        // No window could be made in that parent: report it, keep nothing.
        newFrame->close(false);
        AEffEditor::close();
        return false;
    }

    for (int i = 0; i < kNumKnobs; ++i) {
        CBitmap* strip = new CBitmap(CResourceDescription(kFirstKnobId + i));
        knobs[i] = new CAnimKnob(kKnobRects[i], this, i, kKnobFrames, kKnobFrameHeight, strip,
                                 CPoint(0, 0));
        knobs[i]->setValue(effect != nullptr ? effect->getParameter(i) : 0.0f);
        knobs[i]->setDefaultValue(1.0f);
        newFrame->addView(knobs[i]);
        strip->forget();
    }

    CBitmap* splashImage = new CBitmap(CResourceDescription(kSplashId));
    splash = new CSplashScreen(kSplashClickRect, this, kSplashTag, splashImage, kSplashDisplayRect,
                               CPoint(0, 0));
    newFrame->addView(splash);
    splashImage->forget();

    // From here on idle moves the knobs.
    frame = newFrame;
    return true;
}

void EffectEditor::close() { AEffGUIEditor::close(); }

void EffectEditor::idle()
{
    applyPendingValues();
    AEffGUIEditor::idle();
}

void EffectEditor::applyPendingValues()
{
    // Marks stay while closed; open clears them.
    if (frame == nullptr || effect == nullptr) return;
    const unsigned pending = pendingKnobs.exchange(0, std::memory_order_acquire);
    for (int i = 0; i < kNumKnobs; ++i)
        if ((pending & (1u << i)) != 0 && knobs[i] != nullptr)
            knobs[i]->setValue(effect->getParameter(i));
}

CAnimKnob* EffectEditor::getKnob(int index) const
{
    return frame != nullptr && index >= 0 && index < kNumKnobs ? knobs[index] : nullptr;
}

void EffectEditor::setParameter(VstInt32 index, float)
{
    // Raised after the effect stored the value: idle reads it, or a later one.
    if (index >= 0 && index < kNumKnobs)
        pendingKnobs.fetch_or(1u << index, std::memory_order_release);
}

void EffectEditor::valueChanged(CControl* control)
{
    if (control == nullptr) return;
    const VstInt32 tag = control->getTag();
    // The splash area has tag 6 and stops here, as it stands for no parameter.
    if (tag < 0 || tag >= kNumKnobs) return;
    if (effect != nullptr) effect->setParameterAutomated(tag, control->getValue());
    // The host may have closed the panel from its automate callback.
    control->setDirty();
    if (frame != nullptr) frame->setDirty();
}
