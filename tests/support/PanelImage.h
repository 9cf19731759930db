// The knob panel as it should look on screen, composited from the committed
// images: the background, each knob's film-strip frame round(value * 75)
// blended over it with straight alpha; and PNG files in and out.
#pragma once

#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace panel {

constexpr int kWidth = 614;
constexpr int kHeight = 111;
// Left, top, right and bottom of each knob. Every rectangle is 50 by 50, the size of one
// film-strip frame.
constexpr int kKnobRects[6][4] = {{257, 33, 307, 83}, {327, 33, 377, 83}, {377, 33, 427, 83},
                                  {427, 33, 477, 83}, {477, 33, 527, 83}, {547, 33, 597, 83}};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    // Rows are stored top to bottom with four bytes per pixel. The coordinates are not checked,
    // and the pointer lasts only until rgba is resized.
    const std::uint8_t* at(int x, int y) const
    {
        return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    }
};

inline bool readPng(const std::string& file, Image& out)
{
    png_image image;
    // libpng's simplified interface needs the structure zeroed and its version set before the
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
    // Set after the header is read and before the size is computed, because PNG_IMAGE_SIZE depends
    // on the format. libpng converts whatever the file holds to these four channels.
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
}

// Empty when an image is missing or smaller than the panel needs.
inline std::vector<std::uint32_t> expected(const std::string& resourceDir, const float values[6])
{
    Image background;
    if (!readPng(resourceDir + "/bmp00128.png", background) || background.width < kWidth
        || background.height < kHeight)
        return {};
    std::vector<std::uint32_t> out(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = background.at(x, y);
            // Packs the pixel as 0x00RRGGBB. The background's own alpha is ignored.
            out[y * kWidth + x] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        }
    for (int k = 0; k < 6; ++k) {
        Image strip;
        // A value of 0.4 gives frame 30, which covers strip rows 1500 to 1549, so the strip must
        // be at least 1550 rows high.
        const int frame = static_cast<int>(std::lround(static_cast<double>(values[k]) * 75.0));
        if (!readPng(resourceDir + "/bmp00" + std::to_string(129 + k) + ".png", strip) || frame < 0
            || frame > 75 || strip.width < 50 || strip.height < (frame + 1) * 50)
            return {};
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x) {
                const std::uint8_t* s = strip.at(x, frame * 50 + y);
                std::uint32_t& d = out[(kKnobRects[k][1] + y) * kWidth + kKnobRects[k][0] + x];
                const unsigned a = s[3];
                auto mix = [&](unsigned src, unsigned dst) {
                    // Adding 127 rounds to the nearest value instead of down: source 10 over 0
                    // with alpha 14 is 140 / 255, which becomes 1. Alpha 0 keeps the background
                    // exactly and alpha 255 gives the source exactly.
                    return (src * a + dst * (255 - a) + 127) / 255;
                };
                d = (mix(s[0], (d >> 16) & 0xFF) << 16) | (mix(s[1], (d >> 8) & 0xFF) << 8)
                    | mix(s[2], d & 0xFF);
            }
    }
    return out;
}

inline void savePng(const std::vector<std::uint32_t>& pixels, int width, int height,
                    const std::string& file)
{
    // A pixel count that does not match the dimensions writes no file, since libpng would
    // otherwise read past the buffer.
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return;
    std::vector<std::uint8_t> rgb(pixels.size() * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        rgb[3 * i] = (pixels[i] >> 16) & 0xFF;
        rgb[3 * i + 1] = (pixels[i] >> 8) & 0xFF;
        rgb[3 * i + 2] = pixels[i] & 0xFF;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), 0, nullptr);
}

}  // namespace panel
