/*
 * Blends filled rectangles and bitmaps over the pixels already in the frame's buffer. The
 * constructor cuts the clip to the buffer's bounds and both drawing calls cut their area to that
 * clip, so the loops index rows without further checks. The buffer is held by reference and must
 * outlive the context.
 */
#include "CDrawContext.h"

#include "CBitmap.h"

CPixelBuffer::CPixelBuffer(int width_, int height_)
    : width(width_ > 0 ? width_ : 0), height(height_ > 0 ? height_ : 0),
      pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFF000000u)
{
}

CDrawContext::CDrawContext(CPixelBuffer& buffer_, const CRect& clip_)
    : buffer(buffer_), clip(clip_.intersection(buffer_.bounds()))
{
}

void CDrawContext::fillRect(const CRect& rect, const CColor& color)
{
    const CRect area = rect.intersection(clip);
    const std::uint8_t rgba[4] = {color.red, color.green, color.blue, color.alpha};
    for (int y = area.top; y < area.bottom; ++y) {
        std::uint32_t* row = buffer.row(y);
        for (int x = area.left; x < area.right; ++x) row[x] = blendOver(row[x], rgba);
    }
}

void CDrawContext::drawBitmap(const CBitmap& bitmap, const CRect& dest, const CPoint& offset)
{
    // Only where the bitmap has pixels: offset + (x - dest.left) inside it.
    CRect source(dest.left - offset.h, dest.top - offset.v,
                 dest.left - offset.h + bitmap.getWidth(),
                 dest.top - offset.v + bitmap.getHeight());
    // With dest.left 10, offset.h 5 and a bitmap 20 wide, source spans x 5 to 25 and dx is -5, so
    // x 10 reads column 5.
    const CRect area = dest.intersection(clip).intersection(source);
    const int dx = offset.h - dest.left;
    const int dy = offset.v - dest.top;
    for (int y = area.top; y < area.bottom; ++y) {
        std::uint32_t* row = buffer.row(y);
        for (int x = area.left; x < area.right; ++x)
            row[x] = blendOver(row[x], bitmap.pixel(x + dx, y + dy));
    }
}
