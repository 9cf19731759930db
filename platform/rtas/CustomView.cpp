/*
 * Lets a host draw and click a tree of views, and builds such views from short text descriptions.
 * Draw requests run from a view down to its sub-views, while clicks are offered to the sub-views
 * first and fall back to the view itself. Creators sit in one process-wide table keyed by class
 * name, so a class must be registered before a description naming it can be built.
 */
#include "CustomView.h"

#include <cstring>
#include <map>

CCustomView::CCustomView() = default;
CCustomView::~CCustomView() = default;

void CCustomView::Draw(Rect*) {}
void CCustomView::Click(EventRecord*) {}

void CCustomView::SetSize(int16_t width, int16_t height)
{
    frame.right = static_cast<int16_t>(frame.left + width);
    frame.bottom = static_cast<int16_t>(frame.top + height);
}

void CCustomView::SetPosition(int16_t left, int16_t top)
{
    // Size is taken before the origin moves, since SetSize works from the new left and top: a
    // frame from 10 to 110 moved to 30 ends at 130.
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    frame.left = left;
    frame.top = top;
    SetSize(static_cast<int16_t>(width), static_cast<int16_t>(height));
}

void CCustomView::SetActive(bool isActive) { active = isActive; }

CCustomView* CCustomView::AddSubView(std::unique_ptr<CCustomView> view)
{
    if (!view) return nullptr;
    subViews.push_back(std::move(view));
    return subViews.back().get();
}

CCustomView* CCustomView::GetSubView(int index) const
{
    return index >= 0 && index < CountSubViews() ? subViews[static_cast<std::size_t>(index)].get()
                                                 : nullptr;
}

namespace {
bool meets(const Rect& a, const Rect& b)
{
    // Edges are half-open: a view ending at 10 does not meet an area starting at 10.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool contains(const Rect& r, Point p)
{
    return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom;
}

std::map<std::string, CustomViewCreator>& registry()
{
    // Constructed on first use, so registering from another file's static initialiser works.
    static std::map<std::string, CustomViewCreator> classes;
    return classes;
}
}  // namespace

void CCustomView::HandleDraw(const Rect& area)
{
    // Draw gets its own copy, so an override that changes the rectangle does not affect which
    // sub-views are drawn.
    Rect copy = area;
    Draw(&copy);
    for (const auto& view : subViews)
        if (meets(view->frame, area)) view->HandleDraw(area);
}

bool CCustomView::HandleClick(const EventRecord& event)
{
    if (!active || !contains(frame, event.where)) return false;
    // Reverse of drawing order: where siblings overlap, the one drawn last lies on top and is
    // asked first.
    for (auto it = subViews.rbegin(); it != subViews.rend(); ++it)
        if ((*it)->HandleClick(event)) return true;
    EventRecord copy = event;
    Click(&copy);
    return true;
}

void RegisterCustomViewClass(const char* name, CustomViewCreator creator)
{
    if (name == nullptr || creator == nullptr) return;
    // A name registered twice keeps the later creator.
    registry()[name] = creator;
}

void UnregisterCustomViewClass(const char* name)
{
    if (name != nullptr) registry().erase(name);
}

bool IsCustomViewClassRegistered(const char* name)
{
    return name != nullptr && registry().count(name) != 0;
}

CCustomView* CreateSubViewFromText(CCustomView& parent, const char* description, int16_t left,
                                   int16_t top, int16_t width, int16_t height)
{
    if (description == nullptr || description[0] != '!') return nullptr;
    // "!Name[('ABCD')]": a class name, then optionally a four-character id.
    constexpr std::size_t kMaxDescription = 256;
    // Reads at most 257 characters, enough to tell that a text is too long.
    const std::size_t length = strnlen(description, kMaxDescription + 1);
    if (length > kMaxDescription) return nullptr;
    const std::string text(description, length);
    const std::size_t open = text.find('[');
    const std::string name =
        text.substr(1, open == std::string::npos ? std::string::npos : open - 1);
    OSType id = 0;
    if (open != std::string::npos) {
        // With "!Knob[('ABCD')]" open is 5 and the size 15; the id is at 8 to 11.
        if (text.size() != open + 10 || text.compare(open, 3, "[('") != 0
            || text.compare(open + 7, 2, "')") != 0 || text.back() != ']')
            return nullptr;
        id = fourCharCode(text[open + 3], text[open + 4], text[open + 5], text[open + 6]);
    }
    const auto found = registry().find(name);
    if (name.empty() || found == registry().end()) return nullptr;
    std::unique_ptr<CCustomView> view(found->second());
    if (!view) return nullptr;
    view->SetPosition(left, top);
    view->SetSize(width, height);
    view->SetControlID(id);
    return parent.AddSubView(std::move(view));
}
