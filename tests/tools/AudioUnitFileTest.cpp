// The Audio Unit file, copied alone into an empty folder, opened by an
// Audio Unit host through AUPlugEntry. The host has the platform layers as
// a process has the system's frameworks; the file carries its own copy of
// them and uses the host's, so objects, parameter events and the view class
// pass between the two.
#include "LoadAlone.h"

#include "AUTestHost.h"
#include "Cocoa.h"

#include <cmath>

namespace {

TEST(AudioUnitFile, LoadsAloneAndRendersInAHostThroughItsComponentEntry)
{
    tooltest::LoneCopy copy(NTS_AU_PLUGIN);
    void* library = copy.open();
    ASSERT_NE(library, nullptr);
    auto entry = reinterpret_cast<ComponentEntryProc>(dlsym(library, "AUPlugEntry"));
    ASSERT_NE(entry, nullptr);
    {
        const long live = CFDebugLiveObjectCount();
        autest::Host host(entry);
        ASSERT_NE(host.unit, nullptr);
        // The unit's presets and names are objects of the host's layer.
        EXPECT_GT(CFDebugLiveObjectCount(), live);
        ASSERT_EQ(host.start(44100.0, 2, 2), noErr);
        host.input.assign(2, std::vector<float>(512));
        for (std::size_t n = 0; n < 512; ++n)
            host.input[0][n] = host.input[1][n] = 0.25f * static_cast<float>(std::sin(0.05 * n));
        autest::Buffers output(2, 512);
        ASSERT_EQ(host.render(output.list(), 512), noErr);
        EXPECT_GT(tooltest::sameSignalEnergy(output.channel(0), output.channel(1)), 1e-6);

        // A parameter set reaches the host's listeners.
        const AudioUnitParameter gain{host.unit, 0, kAudioUnitScope_Global, 0};
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &gain, 0.25f, 0), noErr);
        EXPECT_FLOAT_EQ(host.parameter(0), 0.25f);
        EXPECT_FALSE(host.events.empty());

        // The view property names the copy and a class the host can find.
        AudioUnitCocoaViewInfo info{};
        ASSERT_EQ(host.get(kAudioUnitProperty_CocoaUI, info), noErr);
        UInt8 path[4096];
        ASSERT_TRUE(CFURLGetFileSystemRepresentation(info.mCocoaAUViewBundleLocation, true, path,
                                                     sizeof path));
        EXPECT_EQ(reinterpret_cast<const char*>(path), copy.path);
        char name[64];
        ASSERT_TRUE(CFStringGetCString(info.mCocoaAUViewClass[0], name, sizeof name,
                                       kCFStringEncodingUTF8));
        EXPECT_NE(NSClassFromString(name), nullptr) << name;
        CFRelease(info.mCocoaAUViewBundleLocation);
        CFRelease(info.mCocoaAUViewClass[0]);

        host.close();
        // Everything the unit made, it made in the host's copy of the layers.
        EXPECT_EQ(host.leakedCFObjects(), 0);
    }
}

}  // namespace
