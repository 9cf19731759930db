// The audio path of every deliverable takes no lock: each built plug-in is
// loaded as its host loads it and renders through its entry while the
// test counts the lock calls the rendering thread makes. The program's own
// definitions of the lock calls stand in front of the C library's for
// every library it loads, and pass each call on.
#include "AUTestHost.h"

#include "PlugInEntry.h"
#include "VstInterface.h"

#include <cmath>
#include <dlfcn.h>
#include <pthread.h>
#include <vector>

namespace {

// Per thread, so a lock taken by some other thread while a render is being counted does not add to
// the count. The replaced lock functions below read these on each call, and locksDuring sets them
// around the code under test.
thread_local bool t_counting = false;
thread_local int t_locks = 0;

// RTLD_NEXT searches the libraries after the one that calls, so the lookup skips the definitions
// in this program. A plain lookup could find those again, and passOn would call itself without
// end.
template <typename Fn>
Fn next(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using MutexFn = int (*)(pthread_mutex_t*);
using RwlockFn = int (*)(pthread_rwlock_t*);
// These four are filled while the program's globals are initialised. A lock call that comes
// earlier finds the pointer still null, and passOn then looks it up itself.
MutexFn g_mutexLock = next<MutexFn>("pthread_mutex_lock");
MutexFn g_mutexTryLock = next<MutexFn>("pthread_mutex_trylock");
RwlockFn g_readLock = next<RwlockFn>("pthread_rwlock_rdlock");
RwlockFn g_writeLock = next<RwlockFn>("pthread_rwlock_wrlock");

// Counts the call, then makes it.
template <typename Lock>
int passOn(int (*&call)(Lock*), const char* name, Lock* lock)
{
    // Counts attempts, so a trylock that fails counts like one that succeeds.
    if (t_counting) ++t_locks;
    if (call == nullptr) call = next<int (*)(Lock*)>(name);
    return call(lock);
}

// Counts the lock calls the calling thread makes inside it.
template <typename Call>
int locksDuring(Call call)
{
    // The count is read after the flag is down again. Callers keep their EXPECT lines outside the
    // call, so locks taken by the test framework stay out of the result.
    t_locks = 0;
    t_counting = true;
    call();
    t_counting = false;
    return t_locks;
}

}  // namespace

extern "C" {
// These stand outside the unnamed namespace and have C linkage, because the loaded libraries can
// bind to them only by their plain external names. Unlock is not replaced: it goes straight to the
// C library and does not count.
int pthread_mutex_lock(pthread_mutex_t* m) { return passOn(g_mutexLock, "pthread_mutex_lock", m); }
int pthread_mutex_trylock(pthread_mutex_t* m)
{
    return passOn(g_mutexTryLock, "pthread_mutex_trylock", m);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l)
{
    return passOn(g_readLock, "pthread_rwlock_rdlock", l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l)
{
    return passOn(g_writeLock, "pthread_rwlock_wrlock", l);
}
}

namespace {

constexpr int kFrames = 256;

std::vector<float> sine(int n)
{
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = 0.2f * std::sin(0.05f * i);
    return x;
}

class Library {
public:
    // RTLD_NOW binds the library's functions at load, so no first call has to resolve a symbol in
    // the middle of a counted render.
    explicit Library(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        if (handle != nullptr) dlclose(handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    template <typename Fn>
    Fn entry(const char* name) const
    {
        // A failed load gives null here instead of reaching dlsym: with glibc a null handle means
        // the default search scope, which could find a name in another library.
        return handle != nullptr ? reinterpret_cast<Fn>(dlsym(handle, name)) : nullptr;
    }
    void* handle;
};

// The control for the tests below: their expected 0 means something only if a lock really is seen.
// One lock and one unlock give 1.
TEST(DeliverableAudioPaths, TheCountingSeesALockTakenOnTheRenderingThread)
{
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    EXPECT_EQ(locksDuring([&] {
                  pthread_mutex_lock(&m);
                  pthread_mutex_unlock(&m);
              }),
              1);
}

TEST(DeliverableAudioPaths, AudioUnitRenderTakesNoLock)
{
    Library plugin(NTS_AU_PLUGIN);
    auto entry = plugin.entry<ComponentEntryProc>("AUPlugEntry");
    ASSERT_NE(entry, nullptr) << dlerror();
    {
        autest::Host host(entry);
        ASSERT_EQ(host.start(48000.0, 2, 2, 512), noErr);
        // Eight blocks, 2048 frames a channel; the one uncounted and four counted renders ask for
        // 1280.
        host.input = {sine(kFrames * 8), sine(kFrames * 8)};
        autest::Buffers output(2, kFrames);
        ASSERT_EQ(host.render(output.list(), kFrames), noErr);
        for (int block = 0; block < 4; ++block) {
            output.reset();
            OSStatus result = -1;
            EXPECT_EQ(locksDuring([&] { result = host.render(output.list(), kFrames); }), 0);
            EXPECT_EQ(result, noErr);
        }
        EXPECT_TRUE(std::isfinite(output.channel(0)[kFrames - 1]));
        // A render that did nothing would also take no lock, so the last sample must be non-zero
        // as well as finite.
        EXPECT_NE(output.channel(0)[kFrames - 1], 0.0f);
    }
}

VstIntPtr vstHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == 1 ? kVstVersion : 0;
}

TEST(DeliverableAudioPaths, VstProcessingTakesNoLock)
{
    for (const char* path : {NTS_VST_PLUGIN, NTS_AU_PLUGIN, NTS_RTAS_PLUGIN}) {
        SCOPED_TRACE(path);
        Library plugin(path);
        using Main =
            AEffect* (*)(VstIntPtr(*)(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float));
        auto main = plugin.entry<Main>("VSTPluginMain");
        ASSERT_NE(main, nullptr);
        AEffect* effect = main(&vstHost);
        ASSERT_NE(effect, nullptr);
        effect->dispatcher(effect, 10, 0, 0, nullptr, 48000.0f);  // sample rate
        effect->dispatcher(effect, 12, 0, 1, nullptr, 0.0f);      // resume
        std::vector<float> in0 = sine(kFrames), in1 = sine(kFrames), out0(kFrames), out1(kFrames);
        float* ins[2] = {in0.data(), in1.data()};
        float* outs[2] = {out0.data(), out1.data()};
        // One uncounted block first: work done once, on the first call, stays out of the count.
        effect->processReplacing(effect, ins, outs, kFrames);
        EXPECT_EQ(locksDuring([&] { effect->processReplacing(effect, ins, outs, kFrames); }), 0);
        EXPECT_TRUE(std::isfinite(out0[kFrames - 1]));
        effect->dispatcher(effect, 1, 0, 0, nullptr, 0.0f);  // close
    }
}

TEST(DeliverableAudioPaths, RtasRenderTakesNoLock)
{
    Library plugin(NTS_RTAS_PLUGIN);
    auto open = plugin.entry<RtasNewPlugInProc>("NewMachOPlugIn");
    auto close = plugin.entry<RtasClosePlugInProc>("CloseMachOPlugIn");
    ASSERT_NE(open, nullptr);
    ASSERT_NE(close, nullptr);
    RtasGroupRef group = nullptr;
    const RtasPlugInTable* table = nullptr;
    ASSERT_EQ(open(nullptr, &group, &table), kRtasNoErr);
    RtasProcessRef process = nullptr;
    ASSERT_EQ(table->newProcess(group, 0, &process), kRtasNoErr);
    std::vector<float> in = sine(kFrames), out(kFrames);
    float* ins[1] = {in.data()};
    float* outs[1] = {out.data()};
    ASSERT_EQ(table->render(process, ins, outs, kFrames), kRtasNoErr);
    for (const bool bypass : {false, true}) {
        SCOPED_TRACE(bypass ? "bypassed" : "processing");
        // The control is set before each counted render and outside the count, so the block that
        // first meets the new bypass state is the one measured.
        table->setControlValue(process, 7, bypass ? kMaxControlValue : 0);
        ComponentResult result = -1;
        EXPECT_EQ(locksDuring([&] { result = table->render(process, ins, outs, kFrames); }), 0);
        EXPECT_EQ(result, kRtasNoErr);
    }
    EXPECT_EQ(close(group), kRtasNoErr);
}

}  // namespace
