#include "PictureMemory.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <algorithm>

#include <sys/mman.h>
#include <unistd.h>

#include "PixelMemory.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t Rounded(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

// A read of one byte a page. On a virtual machine the first access to a page
// from the program itself can cost a fault of the host's that making the
// page present does not take (7 MB: about 10 ms more here). The writer may
// be writing those bytes meanwhile; what is read is never used.
__attribute__((no_sanitize("thread"))) void ReadEachPage(const unsigned char* from, const unsigned char* to)
{
    // One byte of every page the range touches, and none outside it.
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    unsigned char sum = 0;
    for (const unsigned char* p = from; p < to;) {
        sum ^= *static_cast<const volatile unsigned char*>(p);
        p = reinterpret_cast<const unsigned char*>((reinterpret_cast<std::uintptr_t>(p) & ~(page - 1)) + page);
    }
    (void)sum;
}

// Makes the pages of a block present ahead of its writer. Only the page
// tables are written, never the memory, so the writer may work beside it.
struct Prefault {
    unsigned char* block = nullptr; // page-aligned
    std::size_t length = 0;
    // What is also read (ReadEachPage): a block of our own, which is not
    // unmapped before this ends; none of memory mapped elsewhere.
    const unsigned char* first = nullptr;
    const unsigned char* last = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::thread thread;

    void Run()
    {
        for (std::size_t at = 0; at < length && !stop.load(std::memory_order_relaxed); at += kHugePage) {
            const std::size_t n = std::min(kHugePage, length - at);
            if (::madvise(block + at, n, MADV_POPULATE_WRITE) != 0) break;
            ReadEachPage(std::max<const unsigned char*>(block + at, first), std::min<const unsigned char*>(block + at + n, last));
        }
        done.store(true);
    }
};

struct State {
    std::mutex m;
    PictureMemoryOptions options;
    unsigned char* spare = nullptr;
    std::size_t spareLength = 0;
    std::vector<std::unique_ptr<Prefault>> prefaults;
};

// Never destroyed: blocks may go back while the program ends.
State& TheState()
{
    static State* s = new State;
    return *s;
}

// Starts making `length` bytes from the page-aligned `block` present on a
// thread of its own; `first`..`last` (within them, or empty) is read as well.
void StartPrefault(State& s, unsigned char* block, std::size_t length, const unsigned char* first,
                   const unsigned char* last)
{
    try {
        auto job = std::make_unique<Prefault>();
        job->block = block;
        job->length = length;
        job->first = first;
        job->last = last;
        s.prefaults.reserve(s.prefaults.size() + 1);
        job->thread = std::thread([j = job.get()] { j->Run(); });
        s.prefaults.push_back(std::move(job));
    } catch (const std::exception&) {
        // No thread to be had: the writer makes its own pages present.
    }
}

// Ends the prefaulting of `block` (or of every finished block when null).
void EndPrefaults(State& s, const unsigned char* block)
{
    auto& jobs = s.prefaults;
    for (auto it = jobs.begin(); it != jobs.end();) {
        Prefault& j = **it;
        if (j.block == block) j.stop.store(true);
        if (j.block != block && !j.done.load()) {
            ++it;
            continue;
        }
        j.thread.join();
        it = jobs.erase(it);
    }
}

void Unmap(unsigned char*& p, std::size_t& length)
{
    if (p) ::munmap(p, length);
    p = nullptr;
    length = 0;
}

// Aligned to a huge page, so that huge pages can back it from its first byte.
unsigned char* Map(std::size_t length, bool hugePages)
{
    const std::size_t over = length + kHugePage;
    void* raw = ::mmap(nullptr, over, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
    const std::size_t head = aligned - start;
    if (head > 0) ::munmap(raw, head);
    if (over - head - length > 0) ::munmap(reinterpret_cast<void*>(aligned + length), over - head - length);
    auto* p = reinterpret_cast<unsigned char*>(aligned);
    if (hugePages) ::madvise(p, length, MADV_HUGEPAGE);
    return p;
}

void* Allocate(std::size_t bytes)
{
    State& s = TheState();
    const std::lock_guard lock(s.m);
    const std::size_t length = Rounded(bytes);
    if (s.spare) {
        // Similar in size: taken with its pages. Otherwise it goes first, so
        // that the two never add up.
        if (s.spareLength >= length && s.spareLength - length <= length / 8) {
            // Its tail goes now: the block goes back with the size it is
            // handed out for, and only that much is unmapped then.
            unsigned char* p = s.spare;
            if (s.spareLength > length) ::munmap(p + length, s.spareLength - length);
            s.spare = nullptr;
            s.spareLength = 0;
            return p;
        }
        Unmap(s.spare, s.spareLength);
    }
    unsigned char* p = Map(length, s.options.hugePages);
    EndPrefaults(s, nullptr);
    if (p && s.options.prefault) StartPrefault(s, p, length, p, p + length);
    return p;
}

void Release(void* block, std::size_t bytes)
{
    State& s = TheState();
    const std::lock_guard lock(s.m);
    auto* p = static_cast<unsigned char*>(block);
    std::size_t length = Rounded(bytes);
    EndPrefaults(s, p);
    // One block is kept: the larger, since a smaller one (a view) would
    // rarely serve the next picture. A spare that does not fit the next
    // picture goes before that picture's block is made.
    if (!s.options.keepSpare || s.spareLength > length) {
        Unmap(p, length);
        return;
    }
    Unmap(s.spare, s.spareLength);
    s.spare = p;
    s.spareLength = length;
}

} // namespace

void InstallPictureMemory(const PictureMemoryOptions& options)
{
    State& s = TheState();
    {
        const std::lock_guard lock(s.m);
        s.options = options;
        if (!options.keepSpare) Unmap(s.spare, s.spareLength);
    }
    PixelMemory.allocate = Allocate;
    PixelMemory.release = Release;
}

void PrefaultPictures(bool on)
{
    State& s = TheState();
    const std::lock_guard lock(s.m);
    s.options.prefault = on;
}

namespace {

unsigned char* PageOf(const void* p)
{
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return reinterpret_cast<unsigned char*>(reinterpret_cast<std::uintptr_t>(p) & ~(page - 1));
}

void PresentAhead(const void* start, std::size_t bytes, bool read)
{
    if (!start || bytes == 0) return;
    unsigned char* from = PageOf(start);
    const auto* first = static_cast<const unsigned char*>(start);
    const auto* end = first + bytes;
    State& s = TheState();
    const std::lock_guard lock(s.m);
    EndPrefaults(s, nullptr);
    // Made present from its first page on; read from its first byte only
    // (the memory before it on that page may be another's).
    StartPrefault(s, from, static_cast<std::size_t>(end - from), read ? first : nullptr, read ? end : nullptr);
}

} // namespace

void MakePresentAhead(const void* start, std::size_t bytes)
{
    // Not read: memory its owner may give back at any time, which making
    // present survives and a read would not.
    PresentAhead(start, bytes, false);
}

void ReadAhead(const void* start, std::size_t bytes) { PresentAhead(start, bytes, true); }

void EndReadAhead(const void* start)
{
    if (!start) return;
    State& s = TheState();
    const std::lock_guard lock(s.m);
    EndPrefaults(s, PageOf(start));
}

std::size_t SparePictureBytes()
{
    State& s = TheState();
    const std::lock_guard lock(s.m);
    return s.spareLength;
}

void DropSparePicture()
{
    State& s = TheState();
    const std::lock_guard lock(s.m);
    Unmap(s.spare, s.spareLength);
}
