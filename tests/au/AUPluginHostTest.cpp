// The built Audio Unit deliverable loaded as a host loads it: the library
// is opened, its component entry looked up by name and driven through the
// platform layers the host shares with it; the view class it registers is
// found by the name its Cocoa-view property gives.
#include "AUTestHost.h"

#include "AUCocoaUIBase.h"
#include "Cocoa.h"
#include "VstInterface.h"

#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <vector>

namespace {

using autest::canonical;
using autest::kDescription;

OSStatus sine(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
              AudioBufferList* data)
{
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c)
        for (UInt32 n = 0; n < frames; ++n)
            static_cast<float*>(data->mBuffers[c].mData)[n] =
                0.2f * static_cast<float>(std::sin(0.05 * n));
    return noErr;
}

TEST(AudioUnitPlugin, LoadsRendersAndShowsItsViewThroughTheExportedEntry)
{
    unsetenv("DISPLAY");  // the view's panel opens without a window here
    void* library = dlopen(NTS_AU_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<ComponentEntryProc>(dlsym(library, "AUPlugEntry"));
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(dlsym(library, "VSTPluginMain"), nullptr);
    EXPECT_EQ(dlsym(library, "createEffectInstance"), nullptr);

    AudioUnit unit = nullptr;
    ASSERT_EQ(OpenComponentInstance(entry, kDescription, &unit), noErr);
    EXPECT_EQ(GetComponentVersion(unit), 1);
    void* effect = nullptr;
    UInt32 size = sizeof effect;
    ASSERT_EQ(AudioUnitGetProperty(unit, 5000, kAudioUnitScope_Global, 0, &effect, &size), noErr);
    EXPECT_NE(effect, nullptr);

    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        const AudioStreamBasicDescription format = canonical(48000.0, 2);
        ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &format,
                                       sizeof format),
                  noErr);
    }
    AURenderCallbackStruct input{&sine, nullptr};
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback,
                                   kAudioUnitScope_Input, 0, &input, sizeof input),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    std::vector<float> left(512, -9.0f), right(512, -9.0f);
    std::vector<unsigned char> bytes(audioBufferListSize(2));
    auto* output = reinterpret_cast<AudioBufferList*>(bytes.data());
    output->mNumberBuffers = 2;
    output->mBuffers[0] = {1, 512 * 4, left.data()};
    output->mBuffers[1] = {1, 512 * 4, right.data()};
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp time{};
    ASSERT_EQ(AudioUnitRender(unit, &flags, &time, 0, 512, output), noErr);
    double energy = 0.0;
    for (std::size_t n = 0; n < 512; ++n) {
        ASSERT_TRUE(std::isfinite(left[n]));
        EXPECT_EQ(left[n], right[n]);
        energy += static_cast<double>(left[n]) * left[n];
    }
    EXPECT_GT(energy, 1e-6);

    AudioUnitCocoaViewInfo info{};
    size = sizeof info;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0,
                                   &info, &size),
              noErr);
    UInt8 path[4096];
    ASSERT_TRUE(
        CFURLGetFileSystemRepresentation(info.mCocoaAUViewBundleLocation, true, path, sizeof path));
    EXPECT_STREQ(reinterpret_cast<const char*>(path), NTS_AU_PLUGIN)
        << "the bundle is the plug-in's own file";
    char name[64];
    ASSERT_TRUE(
        CFStringGetCString(info.mCocoaAUViewClass[0], name, sizeof name, kCFStringEncodingUTF8));
    CFRelease(info.mCocoaAUViewBundleLocation);
    CFRelease(info.mCocoaAUViewClass[0]);

    {
        NSAutoreleasePool pool;
        const NSClass* viewClass = NSClassFromString(name);
        ASSERT_NE(viewClass, nullptr) << name;
        NSObject* factoryObject = viewClass->alloc();
        auto* factory =
            static_cast<AUCocoaUIBase*>(factoryObject->conformsToProtocol(kAUCocoaUIBaseProtocol));
        ASSERT_NE(factory, nullptr);
        NSView* view = factory->uiViewForAudioUnit(unit, {0.0, 0.0});
        EXPECT_EQ(view->frame().size.width, 614.0);
        EXPECT_EQ(view->frame().size.height, 111.0);
        EXPECT_EQ(NSRunLoop::currentRunLoop()->timers().size(), 1u);
        NSRunLoop::currentRunLoop()->runForInterval(0.1);
        factoryObject->release();
    }
    EXPECT_TRUE(NSRunLoop::currentRunLoop()->timers().empty());

    EXPECT_EQ(CloseComponent(unit), noErr);
    dlclose(library);
}

}  // namespace
