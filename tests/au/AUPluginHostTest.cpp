// The built Audio Unit deliverable loaded as a host loads it: the library
// is opened, its component entry looked up by name and driven through the
// platform layers the host shares with it; the view class it registers is
// found by the name its Cocoa-view property gives.
#include "AUTestHost.h"

#include "AUCocoaUIBase.h"
#include "Cocoa.h"
#include "VstInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <elf.h>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <cstdlib>
#include <dlfcn.h>
#include <vector>

namespace {

using autest::kDescription;

// Fills the buffers it is handed and ignores the time stamp, so a new call starts the wave again
// at sample 0. Every channel gets the same samples, which is what lets the test below demand
// identical left and right output.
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
    // RTLD_NOW resolves the library's functions at load, so a missing symbol fails here with a
    // dlerror() text and not in the middle of a render. RTLD_LOCAL keeps its exports out of other
    // lookups, so they are reached through this handle.
    void* library = dlopen(NTS_AU_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<ComponentEntryProc>(dlsym(library, "AUPlugEntry"));
    ASSERT_NE(entry, nullptr);
    // The one library has to export this second entry as well, while createEffectInstance has to
    // stay hidden.
    EXPECT_NE(dlsym(library, "VSTPluginMain"), nullptr);
    EXPECT_EQ(dlsym(library, "createEffectInstance"), nullptr);

    AudioUnit unit = nullptr;
    ASSERT_EQ(OpenComponentInstance(entry, kDescription, &unit), noErr);
    EXPECT_EQ(GetComponentVersion(unit), 1);
    // The property's value is itself a pointer, so the size passed is that of a pointer; the test
    // asks only that it is not null.
    void* effect = nullptr;
    UInt32 size = sizeof effect;
    ASSERT_EQ(AudioUnitGetProperty(unit, 5000, kAudioUnitScope_Global, 0, &effect, &size), noErr);
    EXPECT_NE(effect, nullptr);

    // Both scopes get the same stereo format, and this happens before AudioUnitInitialize, as does
    // installing the input callback. The render then finds matching channel counts on both sides.
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        const AudioStreamBasicDescription format = CanonicalStreamFormat(48000.0, 2);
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
    // AudioBufferList declares room for a single buffer, so a stereo list needs raw storage of the
    // computed size. Each of the two buffers holds one channel of 512 floats, 512 * 4 = 2048
    // bytes.
    std::vector<unsigned char> bytes(audioBufferListSize(2));
    auto* output = reinterpret_cast<AudioBufferList*>(bytes.data());
    output->mNumberBuffers = 2;
    output->mBuffers[0] = {1, 512 * 4, left.data()};
    output->mBuffers[1] = {1, 512 * 4, right.data()};
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp time{};
    ASSERT_EQ(AudioUnitRender(unit, &flags, &time, 0, 512, output), noErr);
    // Sum of squares over one channel. The input alone, a sine of amplitude 0.2, would give about
    // 512 * 0.02 = 10, so the threshold of 1e-6 only tells sound from silence and says nothing
    // about gain.
    double energy = 0.0;
    for (std::size_t n = 0; n < 512; ++n) {
        ASSERT_TRUE(std::isfinite(left[n]));
        EXPECT_EQ(left[n], right[n]);
        energy += static_cast<double>(left[n]) * left[n];
    }
    EXPECT_GT(energy, 1e-6);

    // The location and the class name come back as references the caller owns, hence the two
    // releases below. Path and name are copied into local buffers first, because both are needed
    // after the releases.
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
        // The pool bounds the lifetime of what is autoreleased in this block. The view is never
        // released by hand, so it has to be gone once the block ends for the timer check after it
        // to hold.
        NSAutoreleasePool pool;
        const NSClass* viewClass = NSClassFromString(name);
        ASSERT_NE(viewClass, nullptr) << name;
        NSObject* factoryObject = viewClass->alloc();
        // The class is known only by name, so the factory interface is asked for through the
        // protocol; null would mean that the class does not implement it.
        auto* factory =
            static_cast<AUCocoaUIBase*>(factoryObject->conformsToProtocol(kAUCocoaUIBaseProtocol));
        ASSERT_NE(factory, nullptr);
        // The size passed is zero by zero, yet the frame must come out as 614 by 111: the view
        // decides its own size.
        NSView* view = factory->uiViewForAudioUnit(unit, {0.0, 0.0});
        EXPECT_EQ(view->frame().size.width, 614.0);
        EXPECT_EQ(view->frame().size.height, 111.0);
        // The open view keeps exactly one timer on the run loop. Running the loop for a tenth of a
        // second gives it time to fire while view and unit are both alive.
        EXPECT_EQ(NSRunLoop::currentRunLoop()->timers().size(), 1u);
        NSRunLoop::currentRunLoop()->runForInterval(0.1);
        factoryObject->release();
    }
    // Checked before the unit is closed and the library unloaded: a timer that outlived its view
    // could otherwise call into a closed unit or unmapped code.
    EXPECT_TRUE(NSRunLoop::currentRunLoop()->timers().empty());

    EXPECT_EQ(CloseComponent(unit), noErr);
    dlclose(library);
}

// Returns null when there is no file at the path. The path is passed with its length and marked as
// not being a directory. The URL is released here, so the caller deals with the bundle alone.
CFBundleRef bundleAt(const std::string& path)
{
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(path.data()), static_cast<CFIndex>(path.size()),
        false);
    CFBundleRef bundle = CFBundleCreate(nullptr, url);
    CFRelease(url);
    return bundle;
}

std::string text(CFTypeRef value)
{
    char buffer[256];
    return CFGetTypeID(value) == CFStringGetTypeID()
                   && CFStringGetCString(static_cast<CFStringRef>(value), buffer, sizeof buffer,
                                         kCFStringEncodingUTF8)
               ? buffer
               : "<none>";
}

// Reads a four-character code stored as a signed 32-bit number. Callers cast the result to OSType,
// which keeps the bits, so the comparison would hold even for a code whose top bit is set. A
// failed conversion is reported and leaves 0.
SInt32 number(CFDictionaryRef state, CFStringRef key)
{
    SInt32 value = 0;
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(state, key)),
                                 kCFNumberSInt32Type, &value));
    return value;
}

TEST(AudioUnitPlugin, TheSystemOpensTheComponentTheBundleRegisters)
{
    CFBundleRef bundle = bundleAt(NTS_AU_PLUGIN);
    ASSERT_NE(bundle, nullptr);
    // Borrowed from the bundle, like the entry taken from it below, so neither is released here.
    // The type is checked before the array calls are used on it.
    auto components = static_cast<CFArrayRef>(
        CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("AudioComponents")));
    ASSERT_EQ(CFGetTypeID(components), CFArrayGetTypeID());
    ASSERT_EQ(CFArrayGetCount(components), 1);
    auto entry = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(components, 0));
    EXPECT_EQ(text(CFDictionaryGetValue(entry, CFSTR("type"))), "aufx");
    EXPECT_EQ(text(CFDictionaryGetValue(entry, CFSTR("subtype"))), "NTS1");
    EXPECT_EQ(text(CFDictionaryGetValue(entry, CFSTR("manufacturer"))), "LnFd");
    EXPECT_EQ(text(CFDictionaryGetValue(entry, CFSTR("factoryFunction"))), "AUPlugEntry");

    // Counted after the bundle's dictionary has been read, so objects made for that are not
    // charged to the unit. From here to the last line, opening, saving, restoring and closing must
    // leave the count as it was.
    const long liveBefore = CFDebugLiveObjectCount();
    AudioUnit unit = nullptr;
    ASSERT_EQ(OpenBundleComponent(bundle, &unit), noErr);
    ComponentDescription description{};
    ASSERT_EQ(GetComponentInfo(unit, &description), noErr);
    EXPECT_EQ(description.componentType, fourCharCode('a', 'u', 'f', 'x'));
    EXPECT_EQ(description.componentSubType, fourCharCode('N', 'T', 'S', '1'));
    EXPECT_EQ(description.componentManufacturer, fourCharCode('L', 'n', 'F', 'd'));
    EXPECT_EQ(GetComponentVersion(unit), 1);

    // Saved states name the unit by those codes, and it takes its own back.
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                   &state, &size),
              noErr);
    auto dictionary = static_cast<CFDictionaryRef>(state);
    EXPECT_EQ(static_cast<OSType>(number(dictionary, CFSTR("type"))), description.componentType);
    EXPECT_EQ(static_cast<OSType>(number(dictionary, CFSTR("subtype"))),
              description.componentSubType);
    EXPECT_EQ(static_cast<OSType>(number(dictionary, CFSTR("manufacturer"))),
              description.componentManufacturer);
    // As with the read above, the value is the reference itself: its address and the size of a
    // pointer are passed, not the dictionary's contents.
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                   &state, sizeof state),
              noErr);
    // The state read from the unit belongs to the caller. It has to go before the final count, or
    // that would come out too high.
    CFRelease(state);
    EXPECT_EQ(CloseComponent(unit), noErr);
    EXPECT_EQ(CFDebugLiveObjectCount(), liveBefore);
}

// A copy of the plug-in file, changed; at a path of its own, since a file's
// bundle is made once.
std::string changedCopy(const std::string& name,
                        const std::function<void(std::vector<char>&)>& change)
{
    // Opening at the end makes tellg() give the file's size; the seek back to the start must come
    // before the read.
    std::ifstream in(NTS_AU_PLUGIN, std::ios::binary | std::ios::ate);
    std::vector<char> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    change(bytes);
    // The process id keeps test programs running at the same time apart, and the name keeps the
    // rows of one run apart.
    const std::string path =
        ::testing::TempDir() + "nts-bundle-" + std::to_string(getpid()) + "-" + name + ".so";
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before its path is returned. The size is taken after the change, which may
    // have shortened the bytes.
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Replaces the first occurrence of what in the bytes, keeping their length.
// Every occurrence: the file also carries the layers' code, whose string
// constants (the section's name, the registration's keys) come before the
// registration itself.
void replace(std::vector<char>& bytes, const std::string& what, const std::string& with)
{
    // Equal lengths keep the offsets and sizes in the ELF tables valid, so a row tests its changed
    // text and not a shifted file. A failed assertion leaves only this function; the calling test
    // goes on, marked as failed.
    ASSERT_EQ(what.size(), with.size());
    auto at = std::search(bytes.begin(), bytes.end(), what.begin(), what.end());
    ASSERT_NE(at, bytes.end()) << what;
    // The copy returns the position just after the written text and the search resumes there, so
    // replaced text is not searched again.
    for (; at != bytes.end(); at = std::search(at, bytes.end(), what.begin(), what.end()))
        at = std::copy(with.begin(), with.end(), at);
}

TEST(AudioUnitPlugin, ABundleWithoutAWellFormedRegistrationOpensNothing)
{
    // The description serves as the trace message and, with its spaces turned to hyphens, as part
    // of the copy's file name.
    struct Row {
        const char* what;
        std::function<void(std::vector<char>&)> change;
        OSStatus result;
    };
    // The rows run from damage to the file as a whole, through the ELF tables, to the registration
    // text. Respacing "subtype = NTS1;" to "subtype =NTS1 ;" keeps the length and the meaning, so
    // it alone expects noErr. The last row's registration is well formed and fails only when its
    // entry is looked up, hence its different error.
    const Row rows[] = {
        {"empty file", [](std::vector<char>& b) { b.clear(); }, invalidComponentID},
        {"cut inside the ELF header", [](std::vector<char>& b) { b.resize(40); },
         invalidComponentID},
        {"cut before the section table", [](std::vector<char>& b) { b.resize(b.size() / 2); },
         invalidComponentID},
        {"not an ELF file", [](std::vector<char>& b) { b[1] = 'X'; }, invalidComponentID},
        {"section table beyond the file",
         [](std::vector<char>& b) {
             // The offset lies 255 below the largest signed 64-bit value. Adding a table of four
             // 64-byte headers, 256 bytes, would already overflow signed arithmetic, so the row
             // also covers a bounds check done by adding.
             auto* header = reinterpret_cast<Elf64_Ehdr*>(b.data());
             header->e_shoff = 0x7FFFFFFFFFFFFF00ull;
         },
         invalidComponentID},
        {"section name table index out of range",
         [](std::vector<char>& b) { reinterpret_cast<Elf64_Ehdr*>(b.data())->e_shstrndx = 60000; },
         invalidComponentID},
        {"no info section",
         [](std::vector<char>& b) { replace(b, ".cfbundle_info", ".cfbundle_xxxx"); },
         invalidComponentID},
        {"unbalanced text",
         [](std::vector<char>& b) {
             // Turning the semicolon into a space leaves the entry without its end while the
             // length stays the same.
             replace(b, "factoryFunction = AUPlugEntry;", "factoryFunction = AUPlugEntry ");
         },
         invalidComponentID},
        {"unterminated quote",
         [](std::vector<char>& b) { replace(b, "Tube Select\";", "Tube Select  "); },
         invalidComponentID},
        {"a key given twice", [](std::vector<char>& b) { replace(b, "name = ", "type = "); },
         invalidComponentID},
        {"other spacing",
         [](std::vector<char>& b) { replace(b, "subtype = NTS1;", "subtype =NTS1 ;"); }, noErr},
        {"a code of five characters",
         [](std::vector<char>& b) { replace(b, "subtype = NTS1;", "subtype =NTS12;"); },
         invalidComponentID},
        {"a code of three characters",
         [](std::vector<char>& b) { replace(b, "subtype = NTS1;", "subtype = NTS ;"); },
         invalidComponentID},
        {"components not a list",
         [](std::vector<char>& b) { replace(b, "AudioComponents", "AudioComponentz"); },
         invalidComponentID},
        {"an entry the code does not export",
         [](std::vector<char>& b) { replace(b, "= AUPlugEntry;", "= AUPlugEntrY;"); },
         cfragNoSymbolErr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string name = row.what;
        std::replace(name.begin(), name.end(), ' ', '-');
        const std::string path = changedCopy(name, row.change);
        CFBundleRef bundle = bundleAt(path);
        // A bundle is made even for an empty or damaged file; the damage has to show in the open
        // call below.
        ASSERT_NE(bundle, nullptr);
        AudioUnit unit = nullptr;
        EXPECT_EQ(OpenBundleComponent(bundle, &unit), row.result);
        if (row.result == noErr) {
            ASSERT_NE(unit, nullptr);
            EXPECT_EQ(CloseComponent(unit), noErr);
        } else {
            // A failed open must leave the caller's unit null, so that there is nothing to close.
            EXPECT_EQ(unit, nullptr);
        }
        std::remove(path.c_str());
    }
    EXPECT_EQ(bundleAt(::testing::TempDir() + "nts-no-such-bundle.so"), nullptr);
    AudioUnit unit = nullptr;
    // A null bundle, such as the missing file above gives, is answered with an error code.
    EXPECT_EQ(OpenBundleComponent(nullptr, &unit), invalidComponentID);
    // The VST plug-in registers no Audio Unit.
    CFBundleRef vst = bundleAt(NTS_VST_PLUGIN);
    ASSERT_NE(vst, nullptr);
    // An intact library without a registration still makes a bundle, but one with no dictionary at
    // all, and opening it gives the same error as a damaged file.
    EXPECT_EQ(CFBundleGetInfoDictionary(vst), nullptr);
    EXPECT_EQ(OpenBundleComponent(vst, &unit), invalidComponentID);
}

}  // namespace
