// A small Audio Unit host for the tests: opens a component through its
// entry, sets formats, pulls input from its own buffers through the render
// callback, renders into separate output buffers and records the parameter
// and gesture events its listener receives.
#pragma once

#include <gtest/gtest.h>

#include "AudioUnit.h"
#include "CoreFoundation.h"

#include <cstring>
#include <vector>

namespace autest {

// Names the component by type, subtype and manufacturer; flags and mask stay zero. The codes match
// those the bundle test expects from the registration.
constexpr ComponentDescription kDescription = {fourCharCode('a', 'u', 'f', 'x'),
                                               fourCharCode('N', 'T', 'S', '1'),
                                               fourCharCode('L', 'n', 'F', 'd'), 0, 0};

// Values are compared exactly, without a tolerance, so an expected event must hold the very float
// the listener received.
struct Event {
    AudioUnitEventType type;
    AudioUnitParameterID id;
    float value;
    bool operator==(const Event& o) const
    {
        return type == o.type && id == o.id && value == o.value;
    }
};

// A buffer list of n channels of frames samples each, in memory of its own.
class Buffers {
public:
    Buffers(UInt32 channels, UInt32 frames)
        : bytes(audioBufferListSize(channels)), samples(channels, std::vector<float>(frames, 0.0f))
    {
        reset();
    }
    // Writes the count, byte sizes and data pointers again, since a render call may change them in
    // the list. The samples themselves are kept. Two channels of 512 frames give two buffers of
    // 2048 bytes.
    void reset()
    {
        list()->mNumberBuffers = static_cast<UInt32>(samples.size());
        for (std::size_t c = 0; c < samples.size(); ++c)
            list()->mBuffers[c] = {1, static_cast<UInt32>(samples[c].size() * sizeof(float)),
                                   samples[c].data()};
    }
    AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(bytes.data()); }
    // Samples may be changed in place. Resizing the vector can move its storage, so reset() has to
    // follow before the list is used again.
    std::vector<float>& channel(std::size_t c) { return samples[c]; }

private:
    std::vector<unsigned char> bytes;
    std::vector<std::vector<float>> samples;
};

// The listener and the input callback both hold this object's address. It therefore cannot be
// copied and has to outlive the unit's use of it.
class Host {
public:
    // The live object count is taken before the body opens the unit, so what opening creates is
    // included in leakedCFObjects().
    explicit Host(ComponentEntryProc entry) : liveBefore(CFDebugLiveObjectCount())
    {
        // Sets the limit that listen() checks: it appends only while there is spare capacity, so
        // recording never reallocates during a callback, and events beyond the limit are dropped.
        events.reserve(4096);
        EXPECT_EQ(OpenComponentInstance(entry, kDescription, &unit), noErr);
        AUEventListenerCreate(&Host::listen, this, &listener);
        for (AudioUnitEventType type :
             {kAudioUnitEvent_ParameterValueChange, kAudioUnitEvent_BeginParameterChangeGesture,
              kAudioUnitEvent_EndParameterChangeGesture}) {
            AudioUnitEvent e{};
            e.mEventType = type;
            e.mArgument.mParameter = {unit, kAUParameterListener_AnyParameter,
                                      kAudioUnitScope_Global, 0};
            AUEventListenerAddEventType(listener, nullptr, &e);
        }
    }
    ~Host()
    {
        // The unit closes first, so events sent while it closes still find a live listener.
        close();
        AUListenerDispose(listener);
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void close()
    {
        // Clearing the pointer makes a second call harmless. A test can close early, look at
        // leakedCFObjects(), and leave the destructor nothing to close.
        if (unit != nullptr) {
            EXPECT_EQ(CloseComponent(unit), noErr);
        }
        unit = nullptr;
    }
    // CF objects made since the host opened the unit and not yet released.
    long leakedCFObjects() const { return CFDebugLiveObjectCount() - liveBefore; }

    template <class T>
    OSStatus get(AudioUnitPropertyID id, T& value, AudioUnitScope scope = kAudioUnitScope_Global,
                 AudioUnitElement element = 0)
    {
        // The size comes from T, so the caller has to pick the type the property really has.
        UInt32 size = sizeof value;
        return AudioUnitGetProperty(unit, id, scope, element, &value, &size);
    }
    template <class T>
    OSStatus set(AudioUnitPropertyID id, const T& value,
                 AudioUnitScope scope = kAudioUnitScope_Global, AudioUnitElement element = 0)
    {
        return AudioUnitSetProperty(unit, id, scope, element, &value, sizeof value);
    }
    float parameter(AudioUnitParameterID id)
    {
        // If the read fails, the expectation is reported and -1 is returned unless the call wrote
        // something else.
        float v = -1.0f;
        EXPECT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v), noErr);
        return v;
    }
    OSStatus setFormat(double rate, UInt32 channelsIn, UInt32 channelsOut)
    {
        // A nonzero status is an error, so the first failure is returned and the output format is
        // then left alone.
        if (OSStatus r = set(kAudioUnitProperty_StreamFormat,
                             CanonicalStreamFormat(rate, channelsIn), kAudioUnitScope_Input))
            return r;
        return set(kAudioUnitProperty_StreamFormat, CanonicalStreamFormat(rate, channelsOut),
                   kAudioUnitScope_Output);
    }
    // Formats, the input callback and initialisation.
    OSStatus start(double rate, UInt32 channelsIn, UInt32 channelsOut, UInt32 maxFrames = 1156)
    {
        // Everything is set before AudioUnitInitialize, and the first error stops the sequence,
        // leaving the unit uninitialised by this call.
        if (OSStatus r = setFormat(rate, channelsIn, channelsOut)) return r;
        if (OSStatus r = set(kAudioUnitProperty_MaximumFramesPerSlice, maxFrames)) return r;
        AURenderCallbackStruct callback{&Host::pull, this};
        if (OSStatus r = set(kAudioUnitProperty_SetRenderCallback, callback, kAudioUnitScope_Input))
            return r;
        return AudioUnitInitialize(unit);
    }
    // Renders frames of the current input (one vector per input channel).
    OSStatus render(AudioBufferList* output, UInt32 frames)
    {
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp time{};
        time.mSampleTime = sampleTime;
        // The clock moves on whether or not the render succeeds. Two renders of 512 frames are
        // stamped 0 and 512.
        sampleTime += frames;
        return AudioUnitRender(unit, &flags, &time, 0, frames, output);
    }

    AudioUnit unit = nullptr;
    AUEventListenerRef listener = nullptr;
    std::vector<Event> events;
    std::vector<std::vector<float>> input;  // one vector per channel, read from inputFrame on
    std::size_t inputFrame = 0;
    // Added to the flags of every pull, so a test can make its input report something, such as
    // silence, along with the samples.
    AudioUnitRenderActionFlags inputFlags = 0;
    int pulls = 0;

private:
    // Gesture events are read through the same parameter member as value changes, matching how the
    // constructor registered all three types.
    static void listen(void* refCon, void*, const AudioUnitEvent* event, UInt64, float value)
    {
        auto* host = static_cast<Host*>(refCon);
        if (host->events.size() < host->events.capacity())
            host->events.push_back(
                {event->mEventType, event->mArgument.mParameter.mParameterID, value});
    }
    static OSStatus pull(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*,
                         UInt32, UInt32 frames, AudioBufferList* data)
    {
        auto* host = static_cast<Host*>(refCon);
        ++host->pulls;
        *flags |= host->inputFlags;
        for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
            auto* out = static_cast<float*>(data->mBuffers[c].mData);
            for (UInt32 n = 0; n < frames; ++n) {
                // Past the end of a channel, or for a channel the test did not supply, the result
                // is silence. With 100 input frames, inputFrame at 64 and 64 frames asked for, 36
                // samples are copied and 28 zeros follow.
                const std::size_t at = host->inputFrame + n;
                out[n] = (c < host->input.size() && at < host->input[c].size()) ? host->input[c][at]
                                                                                : 0.0f;
            }
        }
        // Advanced once, after the channel loop, so that all channels read the same stretch. It
        // moves past the end of the input too, and a test that replays its input has to set it
        // back.
        host->inputFrame += frames;
        return noErr;
    }

    long liveBefore;
    double sampleTime = 0.0;
};

}  // namespace autest
