#include "AEffGUIEditor.h"

#include "Controls.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<int> g_knobMode{kCircularMode};
}

AEffGUIEditor::AEffGUIEditor(AudioEffect* effect_) : AEffEditor(effect_), rect{0, 0, 0, 0} {}

AEffGUIEditor::~AEffGUIEditor()
{
    if (frame != nullptr) {
        CFrame* gone = frame;
        frame = nullptr;
        gone->close(false);
    }
}

bool AEffGUIEditor::getRect(ERect** out)
{
    if (out == nullptr) return false;
    *out = &rect;
    return true;
}

bool AEffGUIEditor::open(void* ptr)
{
    AEffEditor::open(ptr);
    return true;
}

void AEffGUIEditor::close()
{
    if (frame != nullptr) {
        // Cleared first: a host answering the gesture's end may close again.
        CFrame* gone = frame;
        frame = nullptr;
        gone->close(true);
    }
    AEffEditor::close();
}

void AEffGUIEditor::idle()
{
    // The flag keeps an event handler or redraw that idles the editor again from re-entering the
    // frame.
    if (inIdleStuff || frame == nullptr) return;
    inIdleStuff = true;
    frame->idle();
    inIdleStuff = false;
}

void AEffGUIEditor::setParameter(VstInt32, float) {}

bool AEffGUIEditor::beginEdit(VstInt32 index)
{
    return effect != nullptr && effect->beginEdit(index);
}

bool AEffGUIEditor::endEdit(VstInt32 index) { return effect != nullptr && effect->endEdit(index); }

void AEffGUIEditor::doIdleStuff()
{
    idle();
    const std::uint32_t now = getTicks();
    // The flag lets the first call through whatever the clock reads. Unsigned subtraction survives
    // the wrap of the 32-bit tick count: last 0xFFFFFFF0 and now 0x54 differ by 100, so the call
    // is due.
    if (masterIdleDue || now - lastMasterIdle >= kMasterIdleMs) {
        masterIdleDue = false;
        // Stamped before the call, so a nested doIdleStuff finds the interval already restarted.
        lastMasterIdle = now;
        if (effect != nullptr) effect->masterIdle();
    }
}

std::uint32_t AEffGUIEditor::getTicks()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void AEffGUIEditor::draw(ERect* area)
{
    if (frame == nullptr) return;
    if (area == nullptr) {
        frame->drawRect(frame->getViewSize());
    } else {
        frame->drawRect(CRect(area->left, area->top, area->right, area->bottom));
    }
}

VstInt32 AEffGUIEditor::mouse(VstInt32 x, VstInt32 y)
{
    if (frame != nullptr) {
        const CPoint where(x, y);
        // Kept for comparing addresses only; after the press this frame may already be deleted.
        CFrame* current = frame;
        current->platformMouseDown(where, kLButton);
        // The click may have closed the panel.
        if (frame == current) frame->platformMouseUp(where, kLButton);
    }
    return 1;
}

void AEffGUIEditor::setKnobMode(int mode) { g_knobMode.store(mode, std::memory_order_relaxed); }

int AEffGUIEditor::getKnobMode() { return g_knobMode.load(std::memory_order_relaxed); }
