/*
 * Computes one picture's statistics at a time on a worker thread and brings them to AveY and
 * SigmaY on the owner's thread. Start hands over a picture under a new generation number, Run
 * computes it and queues Deliver, and Finish publishes the result and runs the waiting callbacks.
 * The mutex guards what both threads touch; pending_, waiting_ and generation_ belong to the
 * owner's thread alone.
 */
#include "PictureStatistics.h"

#include <QMetaObject>
#include <system_error>
#include <utility>

#include "ImgDisp.h"
#include "LongWork.h"

PictureStatistics::PictureStatistics(QObject* owner) : owner_(owner)
{
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread to be had: Start computes in line.
    }
}

PictureStatistics::~PictureStatistics()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        // Generations count from 1, so 0 matches none and a computation still running is dropped.
        latest_ = 0;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void PictureStatistics::Start(PictureSnapshot picture)
{
    const unsigned generation = ++generation_;
    if (!thread_.joinable()) {
        // The statistics as part of the open, as they were.
        CalcAveOf(*picture, AveY, SigmaY);
        pending_ = false;
        return;
    }
    pending_ = true;
    {
        std::lock_guard lock(mutex_);
        wanted_ = std::move(picture);
        wantedGeneration_ = generation;
        latest_ = generation;
    }
    cv_.notify_all();
}

void PictureStatistics::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return stop_ || wanted_; });
        if (stop_) return;
        const PictureSnapshot picture = std::move(wanted_);
        wanted_.reset();
        const unsigned generation = wantedGeneration_;
        // Computing unlocked lets Start or Abandon replace the request without waiting for this
        // picture.
        lock.unlock();
        double ave = 0, sigma = 0;
        CalcAveOf(*picture, ave, sigma);
        lock.lock();
        // If Start issues 5 while 4 is computed, latest_ is 5: 4 is dropped and the loop takes 5
        // at once.
        if (generation != latest_) continue; // a newer picture, or none, since
        ave_ = ave;
        sigma_ = sigma;
        doneGeneration_ = generation;
        cv_.notify_all();
        // The owner outlives this object, whose destructor joins this thread.
        if (owner_) QMetaObject::invokeMethod(owner_, [this, generation] { Deliver(generation); }, Qt::QueuedConnection);
    }
}

void PictureStatistics::Deliver(unsigned generation)
{
    // A queued call can come late: after a newer Start, an Abandon, or a Finish that already
    // published this result.
    if (generation != generation_ || !pending_) return;
    // Not in the middle of long work: its continuation reads the statistics
    // it started with.
    if (LongWork::Busy()) {
        LongWork::WhenFree(owner_, [this, generation] { Deliver(generation); });
        return;
    }
    Finish();
}

void PictureStatistics::Finish()
{
    if (!pending_) return;
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return doneGeneration_ == generation_; });
    AveY = ave_;
    SigmaY = sigma_;
    pending_ = false;
    lock.unlock();
    // Moved out first, so a callback that reaches WhenIn or Start cannot disturb the loop.
    const std::vector<std::function<void()>> waiting = std::move(waiting_);
    waiting_.clear();
    for (const auto& then : waiting) then();
}

void PictureStatistics::WhenIn(std::function<void()> then)
{
    if (pending_) waiting_.push_back(std::move(then));
    else then();
}

void PictureStatistics::Abandon()
{
    // The new number belongs to no computation, so neither a running one nor a queued Deliver
    // matches it.
    ++generation_;
    pending_ = false;
    waiting_.clear();
    std::lock_guard lock(mutex_);
    wanted_.reset();
    latest_ = generation_;
}
