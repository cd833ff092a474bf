// The picture statistics (AveY, SigmaY) of a new picture, computed on a
// thread of their own after its first view, so that the view is not kept
// waiting for numbers it does not use.
#pragma once
#include <QObject>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "State.h"

class PictureStatistics {
public:
    // owner: where the result is handed back (its thread, the GUI thread),
    // once no long work runs: a continuation reads the statistics it found.
    explicit PictureStatistics(QObject* owner);
    // Waits for a computation that runs (one picture's at most).
    ~PictureStatistics();
    PictureStatistics(const PictureStatistics&) = delete;
    PictureStatistics& operator=(const PictureStatistics&) = delete;

    // Starts computing the statistics of a picture; they land in AveY and
    // SigmaY on the owner's thread once done, or at Finish. A computation of
    // an earlier picture is not waited for: its result is dropped.
    void Start(PictureSnapshot picture);
    // Waits for the statistics of the picture last started, if they are not
    // in yet, and writes AveY and SigmaY.
    void Finish();
    // Drops the result of the picture last started (the picture goes), and
    // what waits for it: the next picture starts from a fresh view anyway.
    void Abandon();
    // Runs `then` once the statistics are in: now, or on the owner's thread
    // when they land, after what waited before it.
    void WhenIn(std::function<void()> then);
    bool Waiting() const { return !waiting_.empty(); }

private:
    void Run();
    void Deliver(unsigned generation);

    QObject* const owner_; // outlives this object, which it owns
    bool pending_ = false;
    std::vector<std::function<void()>> waiting_;
    unsigned generation_ = 0; // the owner's thread's count

    // Shared with the thread.
    std::mutex mutex_;
    std::condition_variable cv_;
    PictureSnapshot wanted_;  // the next picture to compute, if any
    unsigned wantedGeneration_ = 0;
    unsigned latest_ = 0;     // the generation whose result counts
    unsigned doneGeneration_ = 0;
    double ave_ = 0, sigma_ = 0;
    bool stop_ = false;
    std::thread thread_;
};
