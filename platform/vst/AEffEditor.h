// Base of an effect's editor: the host asks its size, opens it in a parent
// window, idles and closes it through the dispatcher.
#pragma once

#include "VstInterface.h"

class AudioEffect;

class AEffEditor {
public:
    // Registers itself as the effect's editor (when an effect is given).
    explicit AEffEditor(AudioEffect* effect = nullptr);
    // Unregisters itself from the effect, so an editor that fails half-built
    // is never deleted a second time by the effect.
    virtual ~AEffEditor();

    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    virtual bool getRect(ERect** rect);  // default: no rectangle, false
    virtual bool open(void* ptr);        // stores the parent window; false
    virtual void close();                // forgets the parent window
    virtual bool isOpen();
    virtual void idle();

    AudioEffect* getEffect() { return effect; }

protected:
    AudioEffect* effect;
    void* systemWindow;

private:
    friend class AudioEffect;
    // Called by the effect while it deletes this editor.
    void detachEffect() { effect = nullptr; }
};
