// Editor base for effects with a panel of views: the frame exists only while
// the host has the editor open. Idles the frame, forwards knob gestures to
// the effect and holds the process-wide knob mode.
#pragma once

#include "AEffEditor.h"
#include "AudioEffect.h"
#include "CFrame.h"

#include <cstdint>

class AEffGUIEditor : public AEffEditor {
public:
    explicit AEffGUIEditor(AudioEffect* effect);
    // A panel still open is taken down without calls into the effect, which
    // may itself be half destroyed (its base deletes the editor).
    ~AEffGUIEditor() override;

    // The editor rectangle; true.
    bool getRect(ERect** rect) override;
    // Stores the parent window; the derived editor builds the frame.
    bool open(void* ptr) override;
    // Deletes the frame and its views; a knob drag in progress ends with its
    // endEdit first, so the host sees every gesture closed.
    void close() override;
    bool isOpen() override { return frame != nullptr; }
    // The frame's idle (events, then a redraw of what changed), unless this
    // editor is already inside its idle.
    void idle() override;
    // A parameter of the effect changed; the derived editor moves its view.
    virtual void setParameter(VstInt32 index, float value);

    virtual bool beginEdit(VstInt32 index);
    virtual bool endEdit(VstInt32 index);
    // Run by the knob tracking while a knob is dragged when idle-while-
    // tracking is on: idles the editor and, at most every kMasterIdleMs,
    // the host through the effect's masterIdle.
    virtual void doIdleStuff();
    // Milliseconds of a steady clock.
    virtual std::uint32_t getTicks();

    // Redraws an area of the open panel now.
    void draw(ERect* area);
    // A click (press and release) at a panel point; answers 1.
    VstInt32 mouse(VstInt32 x, VstInt32 y);

    CFrame* getFrame() const { return frame; }

    // One setting for the whole process (CKnobMode).
    static void setKnobMode(int mode);
    static int getKnobMode();

    void setIdleWhileTracking(bool on) { idleWhileTracking = on; }
    bool getIdleWhileTracking() const { return idleWhileTracking; }

    static constexpr std::uint32_t kMasterIdleMs = 100;

protected:
    ERect rect;
    CFrame* frame = nullptr;

private:
    bool inIdleStuff = false;
    bool idleWhileTracking = false;
    bool masterIdleDue = true;
    std::uint32_t lastMasterIdle = 0;
};
