// A view in the layout a screen's raster draws without converting it: one
// 32-bit word per pixel, 0xffRRGGBB. The display pass writes every word, so
// the memory is left uncleared, and a frame is kept from one redraw to the
// next while the view's size stays. A large frame takes its memory where a
// picture does (PixelMemory): its first touch then costs as little.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Bitmap24.h"
#include "PixelMemory.h"

// Gives a frame's words back where they came from.
struct PixelsRelease {
    std::size_t bytes = 0;
    void operator()(std::uint32_t* p) const noexcept { ReleasePixels(p, bytes); }
};

class ViewFrame {
public:
    // Keeps the memory while it fits; contents are undefined after a change. Throws std::bad_alloc when there is no room.
    void SetSize(int width, int height)
    {
        const int w = width > 0 ? width : 0, h = height > 0 ? height : 0;
        if (w == w_ && h == h_) return;
        const std::size_t words = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        // A much smaller view gives the memory back.
        if (words > capacity_ || words < capacity_ / 4) {
            data_.reset();
            capacity_ = 0;
            const std::size_t bytes = words * sizeof(std::uint32_t);
            data_ = Words(static_cast<std::uint32_t*>(AllocatePixels(bytes)), PixelsRelease{bytes});
            capacity_ = words;
        }
        w_ = w;
        h_ = h;
    }

    int Width() const { return w_; }
    int Height() const { return h_; }
    bool Empty() const { return w_ == 0 || h_ == 0; }
    std::size_t StrideBytes() const { return static_cast<std::size_t>(w_) * 4u; }
    std::uint32_t* ScanLine(int row) { return data_.get() + static_cast<std::size_t>(w_) * static_cast<std::size_t>(row); }
    const std::uint32_t* ScanLine(int row) const
    {
        return data_.get() + static_cast<std::size_t>(w_) * static_cast<std::size_t>(row);
    }
    unsigned char* Bits() { return reinterpret_cast<unsigned char*>(data_.get()); }

    // A 24-bit view as a frame (the two conversions are exact inverses).
    void Assign(const Bitmap24& b)
    {
        SetSize(b.Width(), b.Height());
        for (int y = 0; y < h_; ++y) {
            const unsigned char* s = b.ScanLine(y);
            std::uint32_t* d = ScanLine(y);
            for (int x = 0; x < w_; ++x, s += 3)
                d[x] = 0xff000000u | static_cast<std::uint32_t>(s[2]) << 16 | static_cast<std::uint32_t>(s[1]) << 8 | s[0];
        }
    }

    // The same view as a 24-bit bitmap, for saving and the clipboard.
    Bitmap24 ToBitmap24() const
    {
        Bitmap24 b(w_, h_);
        for (int y = 0; y < h_; ++y) {
            const std::uint32_t* s = ScanLine(y);
            unsigned char* d = b.ScanLine(y);
            for (int x = 0; x < w_; ++x, d += 3) {
                d[0] = static_cast<unsigned char>(s[x]);
                d[1] = static_cast<unsigned char>(s[x] >> 8);
                d[2] = static_cast<unsigned char>(s[x] >> 16);
            }
        }
        return b;
    }

private:
    int w_ = 0;
    int h_ = 0;
    std::size_t capacity_ = 0;
    using Words = std::unique_ptr<std::uint32_t[], PixelsRelease>;
    Words data_;
};
