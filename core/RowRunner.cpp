#include "RowRunner.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>

#include "RenderFast.h"

namespace renderfast {

Workers::~Workers()
{
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void Workers::Run(int parts, const std::function<void(int)>& job)
{
    if (parts <= 1) {
        if (parts == 1) job(0);
        return;
    }
    const std::lock_guard<std::mutex> one(runs_);
    int helpers = 0;
    {
        std::lock_guard<std::mutex> lock(m_);
        helpers = StartLocked(parts - 1); // if threads run short, the caller takes their parts
        job_ = &job;
        parts_ = helpers + 1;
        pending_ = helpers;
        ++generation_;
    }
    wake_.notify_all();
    // A part that throws (an allocation that failed) must not leave the
    // helpers working on this frame's data after it is gone, nor the next
    // Run counting parts of this one: all parts end first, then the first
    // exception goes on to the caller.
    std::exception_ptr failed;
    try {
        job(0);
        for (int part = helpers + 1; part < parts; ++part) job(part);
    } catch (...) {
        failed = std::current_exception();
    }
    std::unique_lock<std::mutex> lock(m_);
    done_.wait(lock, [this] { return pending_ == 0; });
    job_ = nullptr;
    if (!failed) failed = helperFailed_;
    helperFailed_ = nullptr;
    lock.unlock();
    if (failed) std::rethrow_exception(failed);
}

int Workers::Helpers(int wanted)
{
    std::lock_guard<std::mutex> lock(m_);
    return StartLocked(wanted);
}

int Workers::StartLocked(int wanted)
{
    while (static_cast<int>(threads_.size()) < wanted) {
        const int index = static_cast<int>(threads_.size()) + 1;
        try {
            threads_.emplace_back([this, index] { Loop(index); });
        } catch (const std::exception&) {
            break;
        }
    }
    return std::min(wanted, static_cast<int>(threads_.size()));
}

void Workers::Loop(int index)
{
    unsigned long seen = 0;
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        if (index >= parts_) continue;
        const std::function<void(int)>* job = job_;
        lock.unlock();
        std::exception_ptr failed;
        try {
            (*job)(index);
        } catch (...) {
            failed = std::current_exception();
        }
        lock.lock();
        if (failed && !helperFailed_) helperFailed_ = failed;
        if (--pending_ == 0) done_.notify_one();
    }
}

Workers& Pool()
{
    static Workers pool;
    return pool;
}

namespace {

std::atomic<int> g_threads{0};

// A band of rows that its owner takes from the top and helpers take from the
// bottom, a few rows at a time: (first, end) of what is left, in one word.
class SharedBand {
public:
    void Set(int first, int end) { left_.store(Pack(first, end)); }
    // The next rows from the top, [first, last); false when none are left.
    bool TakeTop(int rows, int& first, int& last) { return Take(rows, true, first, last); }
    bool TakeBottom(int rows, int& first, int& last) { return Take(rows, false, first, last); }

private:
    static std::uint64_t Pack(int first, int end)
    {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(first)) << 32 | static_cast<std::uint32_t>(end);
    }
    bool Take(int rows, bool top, int& first, int& last)
    {
        std::uint64_t v = left_.load();
        for (;;) {
            const int f = static_cast<int>(v >> 32), e = static_cast<int>(v & 0xffffffffu);
            if (f >= e) return false;
            first = top ? f : std::max(f, e - rows);
            last = top ? std::min(e, f + rows) : e;
            if (left_.compare_exchange_weak(v, top ? Pack(last, e) : Pack(f, first))) return true;
        }
    }
    std::atomic<std::uint64_t> left_{0};
};

} // namespace

int Threads()
{
    const int set = g_threads.load();
    if (set > 0) return set;
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : static_cast<int>(std::min(hw, 8u));
}

void SetThreadCount(int threads) { g_threads.store(threads > 0 ? threads : 0); }
int ThreadCount() { return Threads(); }

void ForRows(Workers& pool, int begin, int end, long long pixelsPerRow,
             const std::function<void(int part, int first, int last, bool upward)>& rows)
{
    const int count = end - begin;
    if (count <= 0) return;
    const long long minPixels = 32768;
    int parts = Threads();
    parts = static_cast<int>(std::min<long long>(parts, std::max<long long>(1, count * pixelsPerRow / minPixels)));
    parts = std::min(parts, count);
    if (parts == 1) {
        rows(0, begin, end, false);
        return;
    }
    std::vector<SharedBand> bands(static_cast<std::size_t>(parts));
    for (int p = 0; p < parts; ++p)
        bands[static_cast<std::size_t>(p)].Set(begin + static_cast<int>(static_cast<long long>(count) * p / parts),
                                               begin + static_cast<int>(static_cast<long long>(count) * (p + 1) / parts));
    const int step = 8;
    pool.Run(parts, [&](int part) {
        int first = 0, last = 0;
        while (bands[static_cast<std::size_t>(part)].TakeTop(step, first, last)) rows(part, first, last, false);
        for (int k = 1; k < parts; ++k)
            while (bands[static_cast<std::size_t>((part + k) % parts)].TakeBottom(step, first, last))
                rows(part, first, last, true);
    });
}

} // namespace renderfast
