// The process's chunk glue on an effect that keeps its programs as chunks
// (the product's effect does not): the chunk is declared under the effect's
// identifier and passes the effect's bytes through the 56-byte record;
// other identifiers stay the library's.
#include <gtest/gtest.h>

#include "AudioEffect.h"
#include "PlugInEntry.h"
#include "TemplateProcess.h"

#include <cstring>
#include <vector>

namespace {

constexpr VstInt32 kChunkEffectId = vstFourCC('c', 'h', 'n', 'k');

// Keeps its state as a plain byte list that the tests can read and change, and notes the preset
// flag of each chunk call to show which kind was asked for.
class ChunkEffect : public AudioEffectX {
public:
    explicit ChunkEffect(audioMasterCallback master) : AudioEffectX(master, 1, 2)
    {
        setUniqueID(kChunkEffectId);
        programsAreChunks(true);
    }
    void processReplacing(float**, float**, VstInt32) override {}
    VstInt32 getChunk(void** data, bool isPreset) override
    {
        // The pointer handed out below goes into this effect's own vector, so it holds only until
        // the bytes are resized or replaced.
        presetFlags.push_back(isPreset);
        *data = bytes.data();
        return static_cast<VstInt32>(bytes.size());
    }
    VstInt32 setChunk(void* data, VstInt32 size, bool isPreset) override
    {
        presetFlags.push_back(isPreset);
        const auto* at = static_cast<unsigned char*>(data);
        // The size is taken on trust here, so the caller must have checked it against the record
        // first. A size of 0 empties the list.
        bytes.assign(at, at + size);
        return 0;
    }
    std::vector<unsigned char> bytes{1, 2, 3, 4, 5};
    std::vector<bool> presetFlags;
};

}  // namespace

AudioEffect* createEffectInstance(audioMasterCallback master) { return new ChunkEffect(master); }

namespace {

class RtasChunks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(NewMachOPlugIn(nullptr, &group, &table), kRtasNoErr);
        ASSERT_EQ(table->newProcess(group, 0, &instance), kRtasNoErr);
        process = dynamic_cast<CTemplateNoUIProcess*>(RtasProcessOf(instance));
        // The cast holds because createEffectInstance above makes no other kind of effect.
        effect = static_cast<ChunkEffect*>(process->GetEffect());
    }
    void TearDown() override { CloseMachOPlugIn(group); }

    RtasGroupRef group = nullptr;
    const RtasPlugInTable* table = nullptr;
    RtasProcessRef instance = nullptr;
    CTemplateNoUIProcess* process = nullptr;
    ChunkEffect* effect = nullptr;
};

TEST_F(RtasChunks, EffectChunkPassesThroughTheRecord)
{
    EXPECT_TRUE(process->HasDeclaredChunk(static_cast<OSType>(kChunkEffectId)));
    int32_t size = 0;
    ASSERT_EQ(table->getChunkSize(instance, kChunkEffectId, &size), kRtasNoErr);
    EXPECT_EQ(size, 56 + 5);
    // Eight spare bytes beyond the stated size show whether the copy runs past it.
    std::vector<unsigned char> record(static_cast<size_t>(size) + 8, 0xEE);
    ASSERT_EQ(table->getChunk(instance, kChunkEffectId, record.data(), size), kRtasNoErr);
    int32_t field = 0;
    std::memcpy(&field, record.data(), 4);
    // The record's size field counts its own header: 56 + 5 = 61.
    EXPECT_EQ(field, 61);
    EXPECT_EQ(std::vector<unsigned char>(record.begin() + 56, record.begin() + 61),
              (std::vector<unsigned char>{1, 2, 3, 4, 5}));
    for (size_t i = 61; i < record.size(); ++i) EXPECT_EQ(record[i], 0xEE);

    // Byte 56 is the first one after the header, so the effect must see 9 in place of its leading
    // 1.
    record[56] = 9;
    ASSERT_EQ(table->setChunk(instance, kChunkEffectId, record.data(), size), kRtasNoErr);
    EXPECT_EQ(effect->bytes, (std::vector<unsigned char>{9, 2, 3, 4, 5}));
    // Saving and restoring both ask for the whole bank, never a single preset.
    for (bool preset : effect->presetFlags) EXPECT_FALSE(preset);
}

TEST_F(RtasChunks, ChunkThatGrewPastItsRecordIsRefused)
{
    int32_t size = 0;
    table->getChunkSize(instance, kChunkEffectId, &size);
    // The host's buffer was sized for 61 bytes, but the effect would now need 156. The call must
    // refuse and write nothing, since the size can change between the two calls.
    effect->bytes.resize(100, 7);
    std::vector<unsigned char> record(static_cast<size_t>(size), 0xEE);
    EXPECT_EQ(table->getChunk(instance, kChunkEffectId, record.data(), size),
              kRtasErrChunkTooSmall);
    for (unsigned char b : record) EXPECT_EQ(b, 0xEE);
}

TEST_F(RtasChunks, RestoreSizeComesFromTheCheckedRecord)
{
    std::vector<unsigned char> record(56 + 3, 0);
    // The record claims 1056 bytes while the host passes 59. It must be refused before the effect
    // is called, which would otherwise read far past the buffer.
    const int32_t claimed = 56 + 1000;
    std::memcpy(record.data(), &claimed, 4);
    EXPECT_EQ(table->setChunk(instance, kChunkEffectId, record.data(),
                              static_cast<int32_t>(record.size())),
              kRtasErrMalformedChunk);
    EXPECT_EQ(effect->bytes.size(), 5u);
    // A size of 56 is a valid record with no payload. The three bytes behind it are ignored and
    // the effect receives an empty chunk.
    const int32_t empty = 56;
    std::memcpy(record.data(), &empty, 4);
    EXPECT_EQ(table->setChunk(instance, kChunkEffectId, record.data(),
                              static_cast<int32_t>(record.size())),
              kRtasNoErr);
    EXPECT_TRUE(effect->bytes.empty());
}

TEST_F(RtasChunks, OtherIdentifiersStayTheLibrarys)
{
    int32_t size = 0;
    EXPECT_EQ(table->getChunkSize(instance, kControlsChunkID, &size), kRtasNoErr);
    EXPECT_EQ(size, 56 + 4 + 3 * 8);  // two parameters and the bypass
    EXPECT_EQ(table->getChunkSize(instance, fourCharCode('n', 'o', 'n', 'e'), &size),
              kRtasErrUnknownChunk);
    // The effect was not asked for its chunk while the other identifiers were answered.
    EXPECT_TRUE(effect->presetFlags.empty());
}

}  // namespace
