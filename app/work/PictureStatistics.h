// The picture statistics (AveY, SigmaY) of a new picture, computed on a
// thread of their own after its first view, so that the view is not kept
// waiting for numbers it does not use.
#pragma once
#include <QObject>
#include <QPointer>
#include <thread>
#include <utility>

#include "Bitmap24.h"

class PictureStatistics {
public:
    // owner: where the result is handed back (its thread, the GUI thread),
    // once no long work runs: a continuation reads the statistics it found.
    explicit PictureStatistics(QObject* owner) : owner_(owner) {}
    ~PictureStatistics() { Abandon(); }
    PictureStatistics(const PictureStatistics&) = delete;
    PictureStatistics& operator=(const PictureStatistics&) = delete;

    // Starts computing the statistics of a picture that stays unchanged until
    // Finish or Abandon; they land in AveY and SigmaY on the owner's thread
    // once done, or at Finish.
    void Start(const Bitmap24& picture);
    // Waits for the computation, if one runs, and writes AveY and SigmaY.
    void Finish();
    // Waits for the computation and drops its result (the picture goes).
    void Abandon();
    bool Pending() const { return thread_.joinable(); }

private:
    void Deliver(unsigned generation);

    QPointer<QObject> owner_;
    std::thread thread_;
    double ave_ = 0;
    double sigma_ = 0;
    unsigned generation_ = 0;
};
