// 24-bit bitmap: rows of packed pixels, 3 bytes each in the order blue, green, red.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "PixelMemory.h"

// Leaves new bytes uninitialised unless a value is given, so that a bitmap
// about to be overwritten is not cleared first; large blocks come from
// PixelMemory.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <typename U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocatePixels(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { ReleasePixels(p, n * sizeof(T)); }
    template <typename U>
    void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) { ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...); }
};

class Bitmap24 {
public:
    Bitmap24() = default;
    Bitmap24(int width, int height) { SetSize(width, height); }

    // Discards the contents; new pixels are zero. Negative sizes count as 0.
    void SetSize(int width, int height)
    {
        w_ = width > 0 ? width : 0;
        h_ = height > 0 ? height : 0;
        data_.assign(static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_) * 3u, 0);
    }
    // The same for a caller that writes every pixel: the contents are
    // undefined, and nothing is cleared.
    void SetSizeForOverwrite(int width, int height)
    {
        w_ = width > 0 ? width : 0;
        h_ = height > 0 ? height : 0;
        data_.clear();
        data_.resize(static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_) * 3u);
    }
    void Clear() { w_ = h_ = 0; data_.clear(); data_.shrink_to_fit(); }

    int Width() const { return w_; }
    int Height() const { return h_; }
    bool Empty() const { return w_ == 0 || h_ == 0; }
    std::size_t Stride() const { return static_cast<std::size_t>(w_) * 3u; }

    unsigned char* ScanLine(int row) { return data_.data() + Stride() * static_cast<std::size_t>(row); }
    const unsigned char* ScanLine(int row) const { return data_.data() + Stride() * static_cast<std::size_t>(row); }

    unsigned char* Bits() { return data_.data(); }
    const unsigned char* Bits() const { return data_.data(); }
    std::size_t ByteSize() const { return data_.size(); }

    bool operator==(const Bitmap24& o) const { return w_ == o.w_ && h_ == o.h_ && data_ == o.data_; }

private:
    int w_ = 0;
    int h_ = 0;
    std::vector<unsigned char, DefaultInitAllocator<unsigned char>> data_;
};
