#include "TemplateCustomUI.h"

#include "AEffGUIEditor.h"

CTemplateCustomUI::CTemplateCustomUI(ITemplateProcess* owner)
    : CTemplateCustomUI(owner, owner != nullptr ? owner->GetEditor() : nullptr)
{
}

CTemplateCustomUI::CTemplateCustomUI(ITemplateProcess* owner, AEffEditor* shown)
    : ITemplateCustomUI(owner), editor(shown)
{
}

CTemplateCustomUI::~CTemplateCustomUI() { editor = nullptr; }

namespace {
// The bundle's resources are current while it lives, however the scope ends
// (an editor's open may throw).
class BundleResources {
public:
    explicit BundleResources(ITemplateProcess* owner)
        : process(owner), previous(owner != nullptr ? owner->UseResourceFile() : ResFileRefNum(0))
    {
    }
    ~BundleResources()
    {
        if (process != nullptr) process->RestoreResourceFile(previous);
    }
    BundleResources(const BundleResources&) = delete;
    BundleResources& operator=(const BundleResources&) = delete;

private:
    ITemplateProcess* process;
    ResFileRefNum previous;
};
}  // namespace

int32_t CTemplateCustomUI::Open(WindowRef newWindow)
{
    window = newWindow;
    const BundleResources resources(process);
    if (editor != nullptr) editor->open(window);
    return 1;
}

int32_t CTemplateCustomUI::Close()
{
    if (window != nullptr && editor != nullptr) editor->close();
    return 0;
}

void CTemplateCustomUI::Idle()
{
    if (editor != nullptr) editor->idle();
}

void CTemplateCustomUI::Draw(int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    // draw needs an AEffGUIEditor; with another kind of editor, or none, nothing is drawn.
    auto* gui = dynamic_cast<AEffGUIEditor*>(editor);
    if (gui == nullptr) return;
    ERect area{top, left, bottom, right};
    gui->draw(&area);
}

void CTemplateCustomUI::GetRect(int16_t* left, int16_t* top, int16_t* right, int16_t* bottom)
{
    // The size is fixed by the constants and not asked of the editor.
    rect = Rect{0, 0, kHeight, kWidth};
    if (left != nullptr) *left = rect.left;
    if (top != nullptr) *top = rect.top;
    if (right != nullptr) *right = rect.right;
    if (bottom != nullptr) *bottom = rect.bottom;
}

void CTemplateCustomUI::GetControlAtPoint(int16_t, int16_t, int32_t* index)
{
    if (index != nullptr) *index = 0;
}

int32_t CTemplateCustomUI::Click(int32_t x, int32_t y)
{
    if (auto* gui = dynamic_cast<AEffGUIEditor*>(editor)) gui->mouse(x, y);
    return 0;
}

ITemplateCustomUI* NewTemplateCustomUI(ITemplateProcess* process)
{
    return new CTemplateCustomUI(process);
}

void CTemplateNoUIView::Draw(Rect* area)
{
    if (customUI != nullptr && area != nullptr)
        customUI->Draw(area->left, area->top, area->right, area->bottom);
}

void CTemplateNoUIView::Click(EventRecord* event)
{
    // h is the x coordinate and v the y, the order Click expects.
    if (customUI != nullptr && event != nullptr) customUI->Click(event->where.h, event->where.v);
}

CCustomView* NewTemplateNoUIView() { return new CTemplateNoUIView; }
