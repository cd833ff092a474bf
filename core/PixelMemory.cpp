/*
 * Hands out 64-byte aligned pixel blocks, small ones from the heap and large ones through the
 * hooks when installed. A large block carries its release function in a header before the pixels,
 * so ReleasePixels never consults the current hooks.
 */
#include "PixelMemory.h"

#include <cstring>
#include <new>

PixelMemoryHooks PixelMemory;

namespace {
// A large block starts with the release function it goes back to.
constexpr std::size_t kHeader = 64;
using Release = void (*)(void*, std::size_t);
} // namespace

void* AllocatePixels(std::size_t bytes)
{
    if (bytes < kLargePixelBlock) return ::operator new(bytes, std::align_val_t{kHeader});
    const PixelMemoryHooks hooks = PixelMemory;
    // Both hooks or neither: a lone one leaves the block on the heap.
    const bool platform = hooks.allocate && hooks.release;
    void* block = platform ? hooks.allocate(bytes + kHeader)
                           : ::operator new(bytes + kHeader, std::align_val_t{kHeader}, std::nothrow);
    if (!block) throw std::bad_alloc();
    const Release release = platform ? hooks.release : nullptr;
    std::memcpy(block, &release, sizeof release);
    return static_cast<unsigned char*>(block) + kHeader;
}

void ReleasePixels(void* p, std::size_t bytes) noexcept
{
    if (!p) return;
    // The size must be the one allocated, since it alone tells whether a header precedes p.
    if (bytes < kLargePixelBlock) {
        ::operator delete(p, std::align_val_t{kHeader});
        return;
    }
    auto* block = static_cast<unsigned char*>(p) - kHeader;
    Release release;
    std::memcpy(&release, block, sizeof release);
    if (release) release(block, bytes + kHeader);
    else ::operator delete(block, std::align_val_t{kHeader});
}
