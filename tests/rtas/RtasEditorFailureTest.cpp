// The plug-in window on an effect whose editor fails to open, driven
// through the bundle's call table: the host's resource file is current
// again afterwards and the bundle's resource map is closed.
#include <gtest/gtest.h>

#include "AEffGUIEditor.h"
#include "AudioEffect.h"
#include "CFrame.h"
#include "PlugInEntry.h"
#include "ResourceFiles.h"
#include "TemplateProcess.h"

#include <stdexcept>

namespace {

// Throws only after the base class has opened, so the failure lands midway through opening. Each
// attempt is counted, and the resource file current at that moment is kept for the test to
// compare.
class FailingEditor : public AEffGUIEditor {
public:
    explicit FailingEditor(AudioEffect* owner) : AEffGUIEditor(owner) {}
    bool open(void* ptr) override
    {
        ++opens;
        // Sampled before the throw, so the failing attempt leaves a value too.
        resourcesAtOpen = CurResFile();
        AEffGUIEditor::open(ptr);
        if (fail) throw std::runtime_error("no panel");
        // Reached only once fail is cleared, so the frame count checked at the end concerns the
        // second attempt.
        frame = new CFrame(CRect(0, 0, 614, 111), ptr, this);
        return true;
    }
    bool fail = true;
    int opens = 0;
    ResFileRefNum resourcesAtOpen = -1;
};

class EditorEffect : public AudioEffectX {
public:
    explicit EditorEffect(audioMasterCallback master) : AudioEffectX(master, 1, 1)
    {
        setEditor(new FailingEditor(this));
    }
    void processReplacing(float**, float**, VstInt32) override {}
};

}  // namespace

AudioEffect* createEffectInstance(audioMasterCallback master) { return new EditorEffect(master); }

namespace {

TEST(RtasEditorFailure, OpenThatThrowsLeavesTheHostsResourceFileCurrent)
{
    RtasGroupRef group = nullptr;
    const RtasPlugInTable* table = nullptr;
    RtasProcessRef instance = nullptr;
    ASSERT_EQ(NewMachOPlugIn(nullptr, &group, &table), kRtasNoErr);
    ASSERT_EQ(table->newProcess(group, 0, &instance), kRtasNoErr);
    auto* process = dynamic_cast<CTemplateNoUIProcess*>(RtasProcessOf(instance));
    ASSERT_NE(process, nullptr);
    auto* editor = static_cast<FailingEditor*>(process->GetEffect()->getEditor());
    // The window is no more than a distinct non-null address.
    int windowStorage = 0;
    GrafPort port{reinterpret_cast<WindowRef>(&windowStorage)};
    ASSERT_EQ(table->openView(instance), kRtasNoErr);

    // File 4 plays the host's own file, so reading 4 afterwards proves the switch back.
    UseResFile(4);
    // The exception has to stop at the call table and come out as an error code.
    EXPECT_EQ(table->setViewPort(instance, &port), kRtasErrUnknownException);
    EXPECT_EQ(CurResFile(), 4);
    EXPECT_EQ(rtas::BundleResourceUses(), 0);
    EXPECT_EQ(rtas::BundleResourceFile(), -1);

    EXPECT_EQ(editor->opens, 1);
    EXPECT_NE(editor->resourcesAtOpen, 4);
    // Taking the port away after a failed open is still accepted.
    EXPECT_EQ(table->setViewPort(instance, nullptr), kRtasNoErr);

    // The next port opens it with the bundle's resources, as before.
    editor->fail = false;
    EXPECT_EQ(table->setViewPort(instance, &port), kRtasNoErr);
    EXPECT_EQ(editor->opens, 2);
    EXPECT_NE(editor->resourcesAtOpen, 4);
    EXPECT_EQ(CurResFile(), 4);
    EXPECT_EQ(rtas::BundleResourceUses(), 0);
    // The view is still open here, so closing the group must also destroy the editor's frame.
    EXPECT_EQ(CloseMachOPlugIn(group), kRtasNoErr);
    EXPECT_EQ(CFrame::liveCount(), 0);
}

}  // namespace
