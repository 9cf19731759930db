// Drawing into the frame's off-screen buffer: opaque 0xFFRRGGBB pixels that
// the back end copies to its window.
#pragma once

#include "CRect.h"

#include <cstdint>
#include <vector>

class CBitmap;

struct CColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
};

class CPixelBuffer {
public:
    CPixelBuffer(int width, int height);

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    std::uint32_t* row(int y)
    {
        return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
    const std::uint32_t* row(int y) const
    {
        return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
    CRect bounds() const { return CRect(0, 0, width, height); }

private:
    int width;
    int height;
    std::vector<std::uint32_t> pixels;
};

// Source over destination with straight alpha, rounded to the nearest level:
// out = (src * a + dst * (255 - a) + 127) / 255 per channel.
inline std::uint32_t blendOver(std::uint32_t dst, const std::uint8_t* rgba)
{
    const unsigned a = rgba[3];
    if (a == 255) {
        return 0xFF000000u | (static_cast<std::uint32_t>(rgba[0]) << 16)
               | (static_cast<std::uint32_t>(rgba[1]) << 8) | rgba[2];
    }
    const unsigned inv = 255 - a;
    const unsigned r = (rgba[0] * a + ((dst >> 16) & 0xFF) * inv + 127) / 255;
    const unsigned g = (rgba[1] * a + ((dst >> 8) & 0xFF) * inv + 127) / 255;
    const unsigned b = (rgba[2] * a + (dst & 0xFF) * inv + 127) / 255;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

class CDrawContext {
public:
    // Drawing is limited to clip and to the buffer.
    CDrawContext(CPixelBuffer& buffer, const CRect& clip);

    const CRect& getClipRect() const { return clip; }
    void fillRect(const CRect& rect, const CColor& color);
    // Draws the part of bitmap that starts at offset into dest.
    void drawBitmap(const CBitmap& bitmap, const CRect& dest, const CPoint& offset);

private:
    CPixelBuffer& buffer;
    CRect clip;
};
