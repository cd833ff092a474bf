// Rows shared out over the processor's cores: a few waiting threads and
// bands of rows that a thread done with its own takes over from the others'
// ends. Nothing here knows about pixels. Internal to core/RenderFast*.
#pragma once
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace renderfast {

// A few threads that wait for parts of a job; the calling thread takes the
// first. Each renderer owns its own; callers sharing one wait for each other.
class Workers {
public:
    ~Workers();

    // Runs job(part) for part = 0 .. parts - 1 and returns when all are done.
    // A Run from another thread meanwhile waits until this one has ended.
    void Run(int parts, const std::function<void(int)>& job);

    // Starts helper threads up to `wanted`; returns how many there are.
    int Helpers(int wanted);

private:
    int StartLocked(int wanted);
    void Loop(int index);

    std::mutex runs_; // one Run at a time
    std::mutex m_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(int)>* job_ = nullptr;
    std::exception_ptr helperFailed_; // the first exception of a helper in this Run
    int parts_ = 0;
    int pending_ = 0;
    unsigned long generation_ = 0;
    bool stop_ = false;
};

// The pool of the picture statistics, started when first used.
Workers& Pool();

// Threads a pass may use: as set by SetThreadCount, else one per core (at most 8).
int Threads();

// Runs rows(part, first, last, upward) over [begin, end): every row once, in
// runs of consecutive rows, part < Threads(). Each thread works down its own
// band; when it is done it works up the others from their ends, so a thread
// that is held up by other programs does not hold up the pass. Small jobs
// stay on the calling thread.
void ForRows(Workers& pool, int begin, int end, long long pixelsPerRow,
             const std::function<void(int part, int first, int last, bool upward)>& rows);

} // namespace renderfast
