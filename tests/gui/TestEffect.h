// A small effect for the editor tests: six parameters that it stores and
// hands to its editor, and a host callback that logs what reaches the host
// together with the effect's own setParameter calls, in order.
#pragma once

#include "AudioEffect.h"
#include "EffectEditor.h"

#include <vector>

struct HostEvent {
    enum Kind { Host, SetParameter } kind;
    VstInt32 opcode;  // host opcode; -1 for SetParameter
    VstInt32 index;
    float value;
};

class HostLog {
public:
    HostLog() { events.reserve(4096); }
    std::vector<HostEvent> events;
    // Called from the host callback after logging (e.g. to close the editor).
    void (*react)(HostLog& log, AEffect* effect, VstInt32 opcode) = nullptr;
    void clear() { events.clear(); }
    std::vector<HostEvent> hostOnly() const
    {
        std::vector<HostEvent> out;
        for (const HostEvent& e : events)
            if (e.kind == HostEvent::Host) out.push_back(e);
        return out;
    }
};

inline VstIntPtr testHostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr,
                                  void*, float opt)
{
    if (opcode == audioMasterVersion) return kVstVersion;
    if (effect == nullptr || effect->user == nullptr) return 0;
    HostLog& log = *static_cast<HostLog*>(effect->user);
    log.events.push_back({HostEvent::Host, opcode, index, opt});
    if (log.react != nullptr) log.react(log, effect, opcode);
    return 0;
}

class TestEffect : public AudioEffectX {
public:
    static constexpr int kNumParams = 6;

    explicit TestEffect(HostLog* log = nullptr, audioMasterCallback callback = testHostCallback)
        : AudioEffectX(callback, 1, kNumParams)
    {
        cEffect.user = log;
        for (float& v : values) v = 0.5f;
        new EffectEditor(this);
    }

    void processReplacing(float**, float**, VstInt32) override {}

    void setParameter(VstInt32 index, float value) override
    {
        if (cEffect.user != nullptr) {
            static_cast<HostLog*>(cEffect.user)
                ->events.push_back({HostEvent::SetParameter, -1, index, value});
        }
        if (index >= 0 && index < kNumParams) values[index] = value;
        if (AEffEditor* e = getEditor()) static_cast<EffectEditor*>(e)->setParameter(index, value);
    }

    float getParameter(VstInt32 index) override
    {
        return index >= 0 && index < kNumParams ? values[index] : 0.0f;
    }

    EffectEditor* editor() { return static_cast<EffectEditor*>(getEditor()); }

    // Host side, as a host calls it.
    VstIntPtr call(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                   float opt = 0.0f)
    {
        return cEffect.dispatcher(&cEffect, opcode, index, value, ptr, opt);
    }

    float values[kNumParams];
};
