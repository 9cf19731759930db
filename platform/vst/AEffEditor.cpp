/*
 * Registers an editor with its effect on construction and unregisters it on destruction; in
 * between, open and close keep only the parent window pointer, which doubles as the open flag.
 */
#include "AEffEditor.h"

#include "AudioEffect.h"

AEffEditor::AEffEditor(AudioEffect* effect_) : effect(effect_), systemWindow(nullptr)
{
    if (effect) effect->setEditor(this);
}

AEffEditor::~AEffEditor()
{
    if (effect) effect->editorDestroyed(this);
}

bool AEffEditor::getRect(ERect** rect)
{
    if (rect) *rect = nullptr;
    return false;
}

bool AEffEditor::open(void* ptr)
{
    systemWindow = ptr;
    return false;
}

void AEffEditor::close() { systemWindow = nullptr; }

bool AEffEditor::isOpen() { return systemWindow != nullptr; }

void AEffEditor::idle() {}
