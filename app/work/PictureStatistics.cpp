#include "PictureStatistics.h"

#include <QMetaObject>
#include <system_error>

#include "ImgDisp.h"
#include "LongWork.h"
#include "State.h"

void PictureStatistics::Start(const Bitmap24& picture)
{
    Abandon();
    const unsigned generation = ++generation_;
    QObject* owner = owner_;
    try {
        thread_ = std::thread([this, &picture, owner, generation] {
            CalcAveOf(picture, ave_, sigma_);
            if (owner) QMetaObject::invokeMethod(owner, [this, generation] { Deliver(generation); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the statistics as part of the open, as they were.
        CalcAveOf(picture, AveY, SigmaY);
    }
}

void PictureStatistics::Deliver(unsigned generation)
{
    if (generation != generation_) return;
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
    if (!thread_.joinable()) return;
    thread_.join();
    AveY = ave_;
    SigmaY = sigma_;
}

void PictureStatistics::Abandon()
{
    if (thread_.joinable()) thread_.join();
    ++generation_;
}
