/*
 * Sums the time between Start and Stop pairs on a monotonic clock until Reset clears it.
 */
#pragma once
#include <chrono>
#include <cstdint>

// Measures elapsed time in ticks of 100 ns.
class Stopwatch {
public:
    void Reset() { running_ = false; elapsed_ = {}; }
    void Start() { if (!running_) { start_ = Clock::now(); running_ = true; } }
    void Stop() { if (running_) { elapsed_ += Clock::now() - start_; running_ = false; } }
    std::int64_t ElapsedTicks() const
    {
        // Works on a copy, so reading leaves a running watch undisturbed.
        auto e = elapsed_;
        if (running_) e += Clock::now() - start_;
        // The cast truncates to whole ticks: 250 ns reads as 2.
        return std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(e).count();
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start_{};
    Clock::duration elapsed_{};
    bool running_ = false;
};
