// Construction failing at every allocation in turn (effect, model, editor):
// the entry returns null and everything built so far is released once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "AudioEffect.h"
#include "Effect.h"

namespace {

// Counts live blocks; when armed, the allocation that brings `countdown`
// to zero fails.
std::atomic<long> liveBlocks{0};
std::atomic<long> countdown{0};
std::atomic<long> allocationsSeen{0};

void* allocate(std::size_t size)
{
    allocationsSeen.fetch_add(1);
    if (countdown.load() > 0 && countdown.fetch_sub(1) == 1) throw std::bad_alloc();
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    liveBlocks.fetch_add(1);
    return p;
}

void release(void* p)
{
    if (!p) return;
    liveBlocks.fetch_sub(1);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

VstIntPtr throwingHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)
{
    throw std::runtime_error("host failure");
}

TEST(EffectConstructionFailureTest, EveryFailingAllocationGivesNullAndReleasesAll)
{
    // One full creation first, so one-time process-wide state is in place.
    AEffect* warm = VSTPluginMain(host);
    ASSERT_NE(warm, nullptr);
    warm->dispatcher(warm, effClose, 0, 0, nullptr, 0.0f);

    const long baseline = liveBlocks.load();
    allocationsSeen = 0;
    AEffect* counted = VSTPluginMain(host);
    ASSERT_NE(counted, nullptr);
    const long allocations = allocationsSeen.load();
    counted->dispatcher(counted, effClose, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(liveBlocks.load(), baseline);
    ASSERT_GE(allocations, 3);  // at least effect, noise generator, editor

    for (long n = 1; n <= allocations; ++n) {
        SCOPED_TRACE("failing allocation " + std::to_string(n));
        const long before = liveBlocks.load();
        countdown = n;
        AEffect* record = VSTPluginMain(host);
        countdown = 0;
        const long after = liveBlocks.load();
        EXPECT_EQ(record, nullptr);
        EXPECT_EQ(after, before);
        if (record) record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
    }
    // Past the last allocation it succeeds again.
    const long before = liveBlocks.load();
    countdown = allocations + 1;
    AEffect* record = VSTPluginMain(host);
    countdown = 0;
    ASSERT_NE(record, nullptr);
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(liveBlocks.load(), before);
}

TEST(EffectConstructionFailureTest, ExceptionsStayOnThePluginSide)
{
    EXPECT_EQ(VSTPluginMain(throwingHost), nullptr);
    countdown = 1;
    EXPECT_THROW(createEffectInstance(host), std::bad_alloc);  // the factory passes it on
    countdown = 0;
}

}  // namespace
