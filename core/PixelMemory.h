// Where the pixels of large bitmaps (pictures) come from. The default is the
// C++ heap; a program may install its platform's memory instead (huge pages,
// pages made present ahead of the writer, a block kept for the next picture
// of similar size), since the first touch of fresh memory can cost as much
// as decoding into it.
#pragma once
#include <cstddef>

struct PixelMemoryHooks {
    // At least `bytes` bytes aligned to 64, or nullptr when there are none.
    void* (*allocate)(std::size_t bytes) = nullptr;
    // A block from allocate, with the size it was asked for.
    void (*release)(void* block, std::size_t bytes) = nullptr;
};

// Read at every large allocation. A block goes back through the hooks it came
// from, so they may be changed at any time.
extern PixelMemoryHooks PixelMemory;

// Blocks from this size on go through the hooks; smaller ones stay on the heap.
constexpr std::size_t kLargePixelBlock = std::size_t{4} << 20;

// Throws std::bad_alloc.
void* AllocatePixels(std::size_t bytes);
void ReleasePixels(void* p, std::size_t bytes) noexcept;
