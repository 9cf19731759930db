// The VST 2.4 binary interface as Linux hosts expect it: the plug-in record,
// the function shapes, and named constants for opcodes, flags, categories and
// text limits. Layout is pinned by static checks for 64- and 32-bit builds.
#pragma once

#include "../FourCharCode.h"

#include <cstddef>
#include <cstdint>

using VstInt16 = int16_t;
using VstInt32 = int32_t;
using VstInt64 = int64_t;
using VstIntPtr = intptr_t;

// Declared ahead because the function shapes take a pointer to the record, which itself holds
// pointers of those shapes.
struct AEffect;

using audioMasterCallback = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                          VstIntPtr value, void* ptr, float opt);
using AEffectDispatcherProc = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                            VstIntPtr value, void* ptr, float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs,
                                    VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                          VstInt32 sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, VstInt32 index, float parameter);
using AEffectGetParameterProc = float (*)(AEffect* effect, VstInt32 index);

// A four-character code as the interface's signed identifiers hold it.
constexpr VstInt32 vstFourCC(char a, char b, char c, char d)
{
    return static_cast<VstInt32>(fourCharCode(a, b, c, d));
}

// effectOf accepts a record only with this value, and the effect's destructor clears it.
constexpr VstInt32 kEffectMagic = vstFourCC('V', 's', 't', 'P');
constexpr VstInt32 kVstVersion = 2400;

// Shared memory between host and effect, read by offset on both sides: fields must not be moved,
// resized or inserted. It sits inside AudioEffect as cEffect, and its address is what the host
// receives.
struct AEffect {
    VstInt32 magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;  // accumulating (deprecated by the interface)
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;
    // Pointer-sized, so a 64-bit build has 4 bytes of padding before it: flags ends at 60 and this
    // starts at 64.
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    // The effect's latency in sample frames.
    VstInt32 initialDelay;
    VstInt32 realQualities;  // deprecated
    VstInt32 offQualities;   // deprecated
    float ioRatio;           // deprecated
    // The AudioEffect behind the record, null once it is destroyed.
    void* object;
    void* user;
    VstInt32 uniqueID;
    VstInt32 version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Fills the record to its full size: 136 + 56 = 192 bytes on 64-bit, 88 + 56 = 144 on 32-bit.
    char future[56];
};

// Pin the record to the layout hosts were built against (64-bit, 32-bit).
constexpr bool kVst64 = sizeof(void*) == 8;
static_assert(sizeof(void*) == 8 || sizeof(void*) == 4, "64- or 32-bit targets only");
// Each check below carries both figures, and this picks the one for the current build.
constexpr std::size_t vstOffset(std::size_t at64, std::size_t at32) { return kVst64 ? at64 : at32; }
static_assert(sizeof(AEffect) == vstOffset(192, 144), "AEffect size");
static_assert(offsetof(AEffect, magic) == 0, "AEffect magic");
// An 8-byte pointer needs 8-byte alignment, so 4 bytes of padding follow magic on 64-bit; on
// 32-bit the pointer comes directly after it.
static_assert(offsetof(AEffect, dispatcher) == vstOffset(8, 4), "AEffect dispatcher");
static_assert(offsetof(AEffect, process) == vstOffset(16, 8), "AEffect process");
static_assert(offsetof(AEffect, setParameter) == vstOffset(24, 12), "AEffect setParameter");
static_assert(offsetof(AEffect, getParameter) == vstOffset(32, 16), "AEffect getParameter");
static_assert(offsetof(AEffect, numPrograms) == vstOffset(40, 20), "AEffect numPrograms");
static_assert(offsetof(AEffect, numParams) == vstOffset(44, 24), "AEffect numParams");
static_assert(offsetof(AEffect, numInputs) == vstOffset(48, 28), "AEffect numInputs");
static_assert(offsetof(AEffect, numOutputs) == vstOffset(52, 32), "AEffect numOutputs");
static_assert(offsetof(AEffect, flags) == vstOffset(56, 36), "AEffect flags");
static_assert(offsetof(AEffect, resvd1) == vstOffset(64, 40), "AEffect resvd1");
static_assert(offsetof(AEffect, resvd2) == vstOffset(72, 44), "AEffect resvd2");
static_assert(offsetof(AEffect, initialDelay) == vstOffset(80, 48), "AEffect initialDelay");
static_assert(offsetof(AEffect, realQualities) == vstOffset(84, 52), "AEffect realQualities");
static_assert(offsetof(AEffect, offQualities) == vstOffset(88, 56), "AEffect offQualities");
static_assert(offsetof(AEffect, ioRatio) == vstOffset(92, 60), "AEffect ioRatio");
static_assert(offsetof(AEffect, object) == vstOffset(96, 64), "AEffect object");
static_assert(offsetof(AEffect, user) == vstOffset(104, 68), "AEffect user");
static_assert(offsetof(AEffect, uniqueID) == vstOffset(112, 72), "AEffect uniqueID");
static_assert(offsetof(AEffect, version) == vstOffset(116, 76), "AEffect version");
static_assert(offsetof(AEffect, processReplacing) == vstOffset(120, 80),
              "AEffect processReplacing");
static_assert(offsetof(AEffect, processDoubleReplacing) == vstOffset(128, 84),
              "AEffect processDoubleReplacing");
static_assert(offsetof(AEffect, future) == vstOffset(136, 88), "AEffect future");

// Record flags.
enum VstAEffectFlags : VstInt32 {
    // Single bits, so they combine with | and clear with & ~ without disturbing each other.
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    // No method of AudioEffect raises this flag or the next; an effect that needs one sets it in
    // cEffect.flags itself.
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Dispatcher opcodes (host to effect).
enum AEffectOpcodes : VstInt32 {
    // The numbers are the contract with the host and cannot be renumbered. An opcode in a gap,
    // such as 9, falls through both dispatchers and answers 0.
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effIdentify = 22,
    effGetChunk = 23,
    effSetChunk = 24,
    // From here on AudioEffectX::dispatcher answers; the opcodes above belong to
    // AudioEffect::dispatcher.
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetProcessPrecision = 77,
};

// Host callback opcodes (effect to host).
enum AudioMasterOpcodes : VstInt32 {
    audioMasterAutomate = 0,
    // VSTPluginMain sends this before an effect exists, so the host gets a null record with it.
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    // Sent by AudioEffectX::resume with value 1.
    audioMasterWantMidi = 6,  // deprecated by the interface
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterUpdateDisplay = 42,
    // Opens a user's gesture on one parameter: begin, any number of automate calls, then
    // audioMasterEndEdit with the same index.
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

// Returned to the host as plain numbers for effGetPlugCategory, so the values are fixed.
enum VstPlugCategory : VstInt32 {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
    kPlugCategAnalysis = 3,
    kPlugCategMastering = 4,
    kPlugCategSpacializer = 5,
    kPlugCategRoomFx = 6,
    kPlugSurroundFx = 7,
    kPlugCategRestoration = 8,
    kPlugCategOfflineProcess = 9,
    kPlugCategShell = 10,
    kPlugCategGenerator = 11,
};

// Text limits in characters, the terminator not counted.
enum VstStringConstants : VstInt32 {
    // A buffer needs one character more, here 9.
    kVstMaxParamStrLen = 8,
    kVstMaxProgNameLen = 24,
    kVstMaxEffectNameLen = 32,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64,
};

// Vertical comes before horizontal, so a braced list reads top, left, bottom, right.
// effEditGetRect hands out a pointer to it, so the editor must keep the rectangle alive after
// getRect returns.
struct ERect {
    VstInt16 top;
    VstInt16 left;
    VstInt16 bottom;
    VstInt16 right;
};

// The event records that carry MIDI to an effect (effProcessEvents).
enum VstEventTypes : VstInt32 {
    kVstMidiType = 1,
};

// The common head of an event: read type first, then cast to the matching record. The 16-byte head
// and 16 data bytes equal the 32 of VstMidiEvent.
struct VstEvent {
    VstInt32 type;
    VstInt32 byteSize;
    // Position of the event in sample frames from the start of the block.
    VstInt32 deltaFrames;
    VstInt32 flags;
    char data[16];
};

struct VstMidiEvent {
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    // Where char is signed, a status byte of 0x90 reads as -112, so cast to unsigned char before
    // comparing or masking.
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};
static_assert(sizeof(VstMidiEvent) == 32, "MIDI event layout");

struct VstEvents {
    VstInt32 numEvents;
    VstIntPtr reserved;
    // The array really runs to numEvents; 2 is only the declared size. Loop to numEvents, and do
    // not copy the struct by value or rely on its sizeof.
    VstEvent* events[2];
};

// Structures of opcodes this layer answers with defaults only.
struct VstPinProperties;
// Declared without fields, which is enough to pass pointers along; an override that reads one
// needs the full definition.
struct VstParameterProperties;
struct VstSpeakerArrangement;

// Copies at most maxLen characters of src into dst and terminates it; dst
// must hold maxLen + 1 characters. A null src gives an empty text.
void vst_strncpy(char* dst, const char* src, VstInt32 maxLen);

// Reads one float from the start of a terminated text as the C format "%f"
// does, always with the C locale's rules (the host may have set a comma
// decimal point for the whole process). Out-of-range texts give an infinity
// or zero of their sign. False, value untouched, when no number starts there.
bool vst_strtof(const char* text, float* value);
