/*
 * Turns embedded PNG resources into straight RGBA pixels and counts the bitmaps alive. The
 * constructor builds a name from the resource number, takes the first type found under it and
 * hands PNG data to decodePng. When nothing is found or the decode fails, the object stays usable
 * at 0 x 0, which isLoaded reports.
 */
#include "CBitmap.h"

#include "EmbeddedResources.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace {
std::atomic<int> g_liveBitmaps{0};

// Larger images than any panel needs are refused before allocating.
constexpr png_uint_32 kMaxSide = 16384;
}  // namespace

bool decodePng(const unsigned char* data, std::size_t size, std::vector<std::uint8_t>& rgba,
               int& width, int& height)
{
    if (data == nullptr || size == 0) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return false;
    // The limit also keeps the byte count in range: 16384 * 16384 * 4 is 2^30, which fits 32 bits.
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide
        || image.height > kMaxSide) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> out;
    try {
        out.resize(PNG_IMAGE_SIZE(image));
    } catch (...) {
        png_image_free(&image);  // the decoder holds memory until finished or freed
        throw;
    }
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    // The outputs are written only after a full decode, so every false return leaves the caller's
    // vector and sizes untouched.
    rgba.swap(out);
    return true;
}

CBitmap::CBitmap(const CResourceDescription& description) : resourceId(description.id)
{
    g_liveBitmaps.fetch_add(1, std::memory_order_relaxed);
    char name[16];
    std::snprintf(name, sizeof name, "bmp%05d", description.id);
    // The first type present decides; only PNG is decoded here.
    static const char* const kTypes[] = {"png", "bmp", "jpg", "pict"};
    for (const char* type : kTypes) {
        const EmbeddedResource* resource = findEmbeddedResource(name, type);
        if (resource == nullptr) continue;
        // A bmp, jpg or pict entry found first ends the search too, with the bitmap left empty.
        if (std::strcmp(type, "png") == 0
            && !decodePng(resource->data, resource->size, pixels, width, height)) {
            width = height = 0;
            pixels.clear();
        }
        break;
    }
}

CBitmap::~CBitmap() { g_liveBitmaps.fetch_sub(1, std::memory_order_relaxed); }

int CBitmap::liveCount() { return g_liveBitmaps.load(std::memory_order_relaxed); }
