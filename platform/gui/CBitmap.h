// Reference-counted images decoded from the deliverable's resources.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// Starts with one reference held by the creator; forget() drops one and
// deletes the object with the last.
class CReferenceCounter {
public:
    CReferenceCounter() = default;
    CReferenceCounter(const CReferenceCounter&) = delete;
    CReferenceCounter& operator=(const CReferenceCounter&) = delete;

    void remember() { references.fetch_add(1, std::memory_order_relaxed); }
    void forget()
    {
        if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    int getNbReference() const { return references.load(std::memory_order_relaxed); }

protected:
    virtual ~CReferenceCounter() = default;

private:
    std::atomic<int> references{1};
};

// A bitmap resource by number: n is looked up as "bmp%05d".
struct CResourceDescription {
    explicit CResourceDescription(int id_) : id(id_) {}
    int id;
};

// Straight (not premultiplied) 8-bit RGBA pixels, rows top to bottom. A
// resource that is missing or does not decode gives an empty bitmap: size
// 0 x 0, drawing it draws nothing.
class CBitmap : public CReferenceCounter {
public:
    explicit CBitmap(const CResourceDescription& description);

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    bool isLoaded() const { return width > 0 && height > 0; }
    int getResourceId() const { return resourceId; }
    // Pixel (x, y) as R, G, B, A bytes; x and y must be inside the image.
    const std::uint8_t* pixel(int x, int y) const
    {
        return pixels.data()
               + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width)
                  + static_cast<std::size_t>(x))
                     * 4;
    }

    // Number of bitmaps alive in the process (leak checks).
    static int liveCount();

protected:
    ~CBitmap() override;

private:
    int resourceId;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Decodes a PNG held in memory into straight RGBA; false when it is not one.
bool decodePng(const unsigned char* data, std::size_t size, std::vector<std::uint8_t>& rgba,
               int& width, int& height);
