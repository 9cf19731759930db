/*
 * Connects a host's C record to a C++ effect object and supplies default answers for the calls a
 * plug-in doesn't override. The host calls the function pointers in the record; each finds the
 * object through it and calls a virtual method, with most requests decoded by opcode. The extended
 * class decodes its own opcodes first and hands the rest to the base. Requests to the host go the
 * other way, through a single helper that tolerates a missing host callback. The record is part of
 * the effect, so both begin and end together, and the close opcode ends them. Text helpers for
 * names and values cut their output to a given length.
 */
#include "AudioEffect.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// maxLen counts characters without the terminator, so dst needs room for maxLen + 1 bytes: "Gain"
// with maxLen 2 writes 'G', 'a' and the zero. A null src gives an empty string, while a negative
// maxLen leaves dst untouched.
void vst_strncpy(char* dst, const char* src, VstInt32 maxLen)
{
    if (!dst || maxLen < 0) return;
    VstInt32 n = 0;
    if (src) {
        while (n < maxLen && src[n] != '\0') {
            dst[n] = src[n];
            ++n;
        }
    }
    dst[n] = '\0';
}

// Parses with a fixed locale, so a user locale with a decimal comma doesn't change how "0.5" is
// read. Text after the number is ignored: "0.5 dB" gives 0.5.
bool vst_strtof(const char* text, float* value)
{
    if (!text || !value) return false;
    // The C locale object of the C library itself: made once, never freed.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (cLocale == static_cast<locale_t>(nullptr)) return false;
    char* end = nullptr;
    const float read = strtof_l(text, &end, cLocale);
    // No characters consumed means no number, as in "abc" or an empty text; *value then keeps its
    // old content.
    if (end == text) return false;
    *value = read;
    return true;
}

namespace {

// The C entries of the record. Each checks the record, forwards to the
// effect, and keeps every exception on this side of the interface.

AudioEffect* effectOf(AEffect* e)
{
    // The cast back from void* is right only because the constructor stored its this pointer as an
    // AudioEffect*. Storing a derived pointer instead could give a wrong address under multiple
    // inheritance.
    return (e && e->magic == kEffectMagic) ? static_cast<AudioEffect*>(e->object) : nullptr;
}

VstIntPtr dispatchEffect(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                         float opt)
{
    try {
        AudioEffect* effect = effectOf(e);
        if (!effect) return 0;
        // Closing runs in two steps: the dispatcher calls the virtual close() while the derived
        // object is still whole, then the delete destroys it. The record e lies inside the effect,
        // so nothing may read it after the delete, and a constant is returned.
        if (opcode == effClose) {
            effect->dispatcher(opcode, index, value, ptr, opt);
            delete effect;
            return 1;
        }
        return effect->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

void processEffect(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames)
{
    try {
        AudioEffect* effect = effectOf(e);
        // With a null channel array the block is skipped and the outputs stay as the host left
        // them. The single channel pointers and sampleFrames are passed on unchecked.
        if (effect && inputs && outputs) effect->process(inputs, outputs, sampleFrames);
    } catch (...) {
    }
}

void processReplacingEffect(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames)
{
    try {
        AudioEffect* effect = effectOf(e);
        if (effect && inputs && outputs) effect->processReplacing(inputs, outputs, sampleFrames);
    } catch (...) {
    }
}

void processDoubleReplacingEffect(AEffect* e, double** inputs, double** outputs,
                                  VstInt32 sampleFrames)
{
    try {
        AudioEffect* effect = effectOf(e);
        if (effect && inputs && outputs)
            effect->processDoubleReplacing(inputs, outputs, sampleFrames);
    } catch (...) {
    }
}

void setParameterEffect(AEffect* e, VstInt32 index, float value)
{
    try {
        AudioEffect* effect = effectOf(e);
        // The index is not checked against numParams here, so an override has to handle values
        // outside the range itself.
        if (effect) effect->setParameter(index, value);
    } catch (...) {
    }
}

float getParameterEffect(AEffect* e, VstInt32 index)
{
    try {
        AudioEffect* effect = effectOf(e);
        return effect ? effect->getParameter(index) : 0.0f;
    } catch (...) {
        return 0.0f;
    }
}

}  // namespace

// ---------------------------------------------------------------- AudioEffect

AudioEffect::AudioEffect(audioMasterCallback audioMaster_, VstInt32 numPrograms_,
                         VstInt32 numParams_)
    : audioMaster(audioMaster_), editor(nullptr), sampleRate(44100.0f), blockSize(1024),
      numPrograms(numPrograms_), numParams(numParams_), curProgram(0), cEffect()
{
    std::memset(&cEffect, 0, sizeof cEffect);
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEffect;
    cEffect.process = processEffect;
    cEffect.setParameter = setParameterEffect;
    cEffect.getParameter = getParameterEffect;
    cEffect.numPrograms = numPrograms_;
    cEffect.numParams = numParams_;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = 0;
    cEffect.ioRatio = 1.0f;
    // Set while the base is being built, so the entries can find the effect. A host call made from
    // a derived constructor already hands out this record.
    cEffect.object = this;
    cEffect.user = nullptr;
    cEffect.uniqueID = vstFourCC('N', 'o', 'E', 'f');
    cEffect.version = 1;
    // Both replacing entries are always filled in, whatever the effect supports. Support is
    // announced separately by flags, which start at 0, so a derived class has to switch them on.
    cEffect.processReplacing = processReplacingEffect;
    cEffect.processDoubleReplacing = processDoubleReplacingEffect;
}

// Runs after the derived parts are gone. The editor is taken out of the member and detached before
// its delete, so its destructor finds no effect to call back into; getEffect() gives null from
// then on.
AudioEffect::~AudioEffect()
{
    AEffEditor* gone = editor;
    editor = nullptr;
    if (gone) {
        gone->detachEffect();
        delete gone;
    }
    // A host holding a stale record finds no object behind it.
    cEffect.magic = 0;
    cEffect.object = nullptr;
}

void AudioEffect::editorDestroyed(AEffEditor* gone)
{
    // Only the registered editor clears the state. If setEditor has already put another in its
    // place, the old one's end leaves the new one and its flag alone.
    if (editor == gone) {
        editor = nullptr;
        cEffect.flags &= ~effFlagsHasEditor;
    }
}

// Decodes the base opcodes; unknown ones answer 0. For text requests ptr is the buffer, and a null
// one skips the call. Parameter indices go on unchecked.
VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effOpen: open(); return 0;
    case effClose: close(); return 1;
    case effSetProgram:
        // Out-of-range programs are dropped without a call: with 8 programs, 0 to 7 pass, while -1
        // and 8 are ignored. The comparison happens before the narrowing to 32 bits, so a large
        // value can't wrap into the range.
        if (value >= 0 && value < numPrograms) setProgram(static_cast<VstInt32>(value));
        return 0;
    case effGetProgram: return getProgram();
    case effSetProgramName:
        if (text) setProgramName(text);
        return 0;
    case effGetProgramName:
        if (text) getProgramName(text);
        return 0;
    case effGetParamLabel:
        if (text) getParameterLabel(index, text);
        return 0;
    case effGetParamDisplay:
        if (text) getParameterDisplay(index, text);
        return 0;
    case effGetParamName:
        if (text) getParameterName(index, text);
        return 0;
    case effSetSampleRate: setSampleRate(opt); return 0;
    case effSetBlockSize: setBlockSize(static_cast<VstInt32>(value)); return 0;
    case effMainsChanged:
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect:
        return (editor && ptr && editor->getRect(static_cast<ERect**>(ptr))) ? 1 : 0;
    case effEditOpen: return (editor && editor->open(ptr)) ? 1 : 0;
    case effEditClose:
        if (editor) editor->close();
        return 0;
    case effEditIdle:
        if (editor) editor->idle();
        return 0;
    case effIdentify: return vstFourCC('N', 'v', 'E', 'f');
    // A nonzero index becomes the bool argument of both chunk calls. Reading requires a ptr, where
    // the override stores its data's address, and returns the size; writing passes ptr on even
    // when null, so an override must check it.
    case effGetChunk: return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk: return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
    default: return 0;
    }
}

void AudioEffect::processDoubleReplacing(double**, double**, VstInt32) {}

void AudioEffect::process(float**, float**, VstInt32) {}

void AudioEffect::setParameter(VstInt32, float) {}

float AudioEffect::getParameter(VstInt32) { return 0.0f; }

// The value is applied locally before the host is told, so a host that reads the parameter back
// during the callback gets the new value.
void AudioEffect::setParameterAutomated(VstInt32 index, float value)
{
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::setProgramName(char*) {}

void AudioEffect::getProgramName(char* name)
{
    if (name) name[0] = '\0';
}

void AudioEffect::getParameterLabel(VstInt32, char* label)
{
    if (label) label[0] = '\0';
}

void AudioEffect::getParameterDisplay(VstInt32, char* text)
{
    if (text) text[0] = '\0';
}

void AudioEffect::getParameterName(VstInt32, char* text)
{
    if (text) text[0] = '\0';
}

VstInt32 AudioEffect::getChunk(void**, bool) { return 0; }

VstInt32 AudioEffect::setChunk(void*, VstInt32, bool) { return 0; }

void AudioEffect::canProcessReplacing(bool state)
{
    if (state)
        cEffect.flags |= effFlagsCanReplacing;
    else
        cEffect.flags &= ~effFlagsCanReplacing;
}

void AudioEffect::canDoubleReplacing(bool state)
{
    if (state)
        cEffect.flags |= effFlagsCanDoubleReplacing;
    else
        cEffect.flags &= ~effFlagsCanDoubleReplacing;
}

// Only announces chunk support. The default getChunk and setChunk return 0, so an effect that sets
// this flag has to override both.
void AudioEffect::programsAreChunks(bool state)
{
    if (state)
        cEffect.flags |= effFlagsProgramChunks;
    else
        cEffect.flags &= ~effFlagsProgramChunks;
}

// Replacing an editor doesn't delete the earlier one; the destructor deletes only the editor
// registered at that time.
void AudioEffect::setEditor(AEffEditor* newEditor)
{
    editor = newEditor;
    if (editor)
        cEffect.flags |= effFlagsHasEditor;
    else
        cEffect.flags &= ~effFlagsHasEditor;
}

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt)
{
    // Without a host callback every request answers 0, so beginEdit and endEdit then return false.
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

VstInt32 AudioEffect::getMasterVersion()
{
    const VstIntPtr version = callHost(audioMasterVersion);
    // A zero answer, which is also what a missing callback gives, counts as version 1.
    return version ? static_cast<VstInt32>(version) : 1;
}

VstInt32 AudioEffect::getCurrentUniqueId()
{
    return static_cast<VstInt32>(callHost(audioMasterCurrentId));
}

void AudioEffect::masterIdle() { callHost(audioMasterIdle); }

bool AudioEffect::beginEdit(VstInt32 index) { return callHost(audioMasterBeginEdit, index) != 0; }

bool AudioEffect::endEdit(VstInt32 index) { return callHost(audioMasterEndEdit, index) != 0; }

// Writes at most maxLen characters plus the terminator. Digits are cut, not rounded: 1234.5 with
// maxLen 8 gives "1234.500", and 0.999 with maxLen 4 gives "0.99".
void AudioEffect::float2string(float value, char* text, VstInt32 maxLen)
{
    if (!text || maxLen < 0) return;
    if (std::isnan(value)) {
        vst_strncpy(text, "nan", maxLen);
        return;
    }
    if (std::isinf(value)) {
        vst_strncpy(text, value < 0 ? "-inf" : "inf", maxLen);
        return;
    }
    if (value == 0.0f) value = 0.0f;  // no "-0"
    // A float's decimal expansion ends within 150 fraction digits, so this
    // prints it exactly; the cut below then drops digits without rounding.
    // to_chars knows no locale: the point is always '.'.
    char exact[256];
    // The longest result, a sign, 39 integer digits, the point and 160 fraction digits, is 201
    // characters and fits. to_chars writes no terminator; the byte held back by the -1 keeps room
    // for it even on failure, when ptr is the end of the range.
    const std::to_chars_result written = std::to_chars(
        exact, exact + sizeof exact - 1, static_cast<double>(value), std::chars_format::fixed, 160);
    *written.ptr = '\0';
    // An emptied buffer has no point, so a failed conversion takes the "Huge!" branch below.
    if (written.ec != std::errc()) exact[0] = '\0';
    const char* point = std::strchr(exact, '.');
    const VstInt32 integerLen = point ? static_cast<VstInt32>(point - exact) : 0;
    // The integer part, its sign and the point must all fit, since cutting inside the integer
    // digits would show a wrong number. For -12.75 integerLen is 3: maxLen 4 gives "-12.", while
    // maxLen 3 gives "Huge!" cut to "Hug".
    if (!point || integerLen + 1 > maxLen) {
        vst_strncpy(text, "Huge!", maxLen);
        return;
    }
    vst_strncpy(text, exact, maxLen);
}

void AudioEffect::int2string(VstInt32 value, char* text, VstInt32 maxLen)
{
    if (!text || maxLen < 0) return;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
    // Unlike the float version, an exact fit is accepted: 1234 with maxLen 4 is printed, 12345
    // becomes "Huge". The longest value, -2147483648, takes 11 characters and fits in digits.
    if (static_cast<VstInt32>(std::strlen(digits)) > maxLen)
        vst_strncpy(text, "Huge!", maxLen);
    else
        vst_strncpy(text, digits, maxLen);
}

// --------------------------------------------------------------- AudioEffectX

AudioEffectX::AudioEffectX(audioMasterCallback audioMaster_, VstInt32 numPrograms_,
                           VstInt32 numParams_)
    : AudioEffect(audioMaster_, numPrograms_, numParams_)
{
}

// Opcodes not listed here, including open and close, fall through to the base dispatcher. A
// derived class that overrides this has to forward in the same way or lose them.
VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    // ptr is passed on without a null check, here as in effString2Parameter, so overrides must
    // test it.
    case effProcessEvents: return processEvents(static_cast<VstEvents*>(ptr));
    case effCanBeAutomated: return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter: return string2parameter(index, text) ? 1 : 0;
    case effGetProgramNameIndexed:
        return (text && getProgramNameIndexed(static_cast<VstInt32>(value), index, text)) ? 1 : 0;
    case effGetInputProperties:
        return (ptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr))) ? 1 : 0;
    case effGetOutputProperties:
        return (ptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr))) ? 1 : 0;
    case effGetPlugCategory: return getPlugCategory();
    case effSetSpeakerArrangement:
        // Two pointers arrive in one call: the first argument travels as an integer in value, the
        // second in ptr. Either may be null when it reaches the override.
        return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                     static_cast<VstSpeakerArrangement*>(ptr))
                   ? 1
                   : 0;
    case effSetBypass: return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName: return (text && getEffectName(text)) ? 1 : 0;
    case effGetVendorString: return (text && getVendorString(text)) ? 1 : 0;
    case effGetProductString: return (text && getProductString(text)) ? 1 : 0;
    case effGetVendorVersion: return getVendorVersion();
    case effVendorSpecific: return vendorSpecific(index, value, ptr, opt);
    case effCanDo: return text ? canDo(text) : 0;
    case effGetTailSize: return getGetTailSize();
    case effGetParameterProperties:
        return (ptr && getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)))
                   ? 1
                   : 0;
    case effGetVstVersion: return getVstVersion();
    case effStartProcess: return startProcess();
    case effStopProcess: return stopProcess();
    case effSetProcessPrecision: return setProcessPrecision(static_cast<VstInt32>(value)) ? 1 : 0;
    default: return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

void AudioEffectX::resume()
{
    // Asks the host for MIDI each time the effect is switched on, but only if canDo answers
    // exactly 1; the default answer 0 asks for nothing. An override of resume() must call this one
    // to keep the request. The const_cast passes a string literal, so canDo must not write to its
    // text.
    if (canDo(const_cast<char*>("receiveVstMidiEvent")) == 1) callHost(audioMasterWantMidi, 0, 1);
}

VstInt32 AudioEffectX::processEvents(VstEvents*) { return 0; }

bool AudioEffectX::canParameterBeAutomated(VstInt32 index)
{
    // With 4 parameters, indices 0 to 3 are automatable and -1 and 4 are not.
    return index >= 0 && index < numParams;
}

bool AudioEffectX::string2parameter(VstInt32, char*) { return false; }

bool AudioEffectX::getProgramNameIndexed(VstInt32, VstInt32, char*) { return false; }

bool AudioEffectX::getInputProperties(VstInt32, VstPinProperties*) { return false; }

bool AudioEffectX::getOutputProperties(VstInt32, VstPinProperties*) { return false; }

VstPlugCategory AudioEffectX::getPlugCategory() { return kPlugCategUnknown; }

bool AudioEffectX::setSpeakerArrangement(VstSpeakerArrangement*, VstSpeakerArrangement*)
{
    return false;
}

bool AudioEffectX::setBypass(bool) { return false; }

bool AudioEffectX::getEffectName(char*) { return false; }

bool AudioEffectX::getVendorString(char*) { return false; }

bool AudioEffectX::getProductString(char*) { return false; }

VstInt32 AudioEffectX::getVendorVersion() { return 0; }

VstIntPtr AudioEffectX::vendorSpecific(VstInt32, VstIntPtr, void*, float) { return 0; }

VstInt32 AudioEffectX::canDo(char*) { return 0; }

VstInt32 AudioEffectX::getGetTailSize() { return 0; }

bool AudioEffectX::getParameterProperties(VstInt32, VstParameterProperties*) { return false; }

VstInt32 AudioEffectX::getVstVersion() { return kVstVersion; }

VstInt32 AudioEffectX::startProcess() { return 0; }

VstInt32 AudioEffectX::stopProcess() { return 0; }

bool AudioEffectX::setProcessPrecision(VstInt32) { return false; }
