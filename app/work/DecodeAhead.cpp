/*
 * One worker thread decodes picture files while the object's own thread keeps the list of wishes
 * and the pictures held. Want sets the wishes, and Schedule hands over one job at a time through
 * mailbox_. Run decodes it, puts the result in done_ and queues Collect, whose Finished stores the
 * picture and schedules the next. The mutex guards mailbox_, running_, done_ and stop_; wanted_,
 * entries_, assigned_ and shown_ have no lock and belong to the object's thread. Raising latest_
 * cancels a job, since its generation no longer matches.
 */
#include "DecodeAhead.h"

#include <QFile>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <system_error>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Formats.h"
#include "PictureIO.h"

namespace {

// Below the display pass and the open the user waits for, yet not so low
// that a busy machine starves it.
constexpr int kNiceness = 5;

// Ties a decode to its generation: Step answers false as soon as latest_ holds another number, so
// cancelling needs no lock and no message to the thread.
class JobProgress : public Progress {
public:
    JobProgress(const std::atomic<unsigned>& latest, unsigned generation) : latest_(latest), generation_(generation) {}
    bool Step(std::int64_t, std::int64_t) override { return latest_.load() == generation_; }

private:
    const std::atomic<unsigned>& latest_;
    unsigned generation_;
};

Bitmap24 DecodeByExtension(const QByteArray& nativePath, Progress& progress)
{
    return DecodePictureFile(nativePath, OpenPictureType(QFile::decodeName(nativePath)), &progress);
}

} // namespace

std::optional<FileStamp> StampOfFile(const QByteArray& nativePath) { return StampOf(nativePath.toStdString(), true); }

std::int64_t PhysicalMemoryBytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<std::int64_t>(pages) * size : 0;
}

// With 2 GiB the quarter, 512 MiB, is the budget; with 8 GiB the quarter would be 2 GiB and the
// cap gives 1 GiB. Unknown memory (0) gives 0, so Schedule finds no room and starts nothing.
std::int64_t DecodeAheadBudget(std::int64_t physicalBytes)
{
    return std::min<std::int64_t>(physicalBytes / 4, std::int64_t{1} << 30);
}

DecodeAhead::DecodeAhead(std::int64_t budgetBytes, Decoder decoder, QObject* parent)
    : QObject(parent), budget_(budgetBytes), decoder_(decoder ? std::move(decoder) : Decoder(DecodeByExtension))
{
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread to be had: nothing is decoded ahead, every step decodes.
    }
}

// stop_ is set under the lock so that the thread cannot miss it between testing its condition and
// sleeping. The join comes before the members the thread uses are destroyed.
DecodeAhead::~DecodeAhead()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        mailbox_.reset();
    }
    ++latest_; // cancels the running decode
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void DecodeAhead::Run()
{
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), kNiceness);
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || mailbox_; });
            if (stop_) return;
            job = std::move(*mailbox_);
            mailbox_.reset();
            // Set under the same lock that empties the mailbox, so Await never sees a moment when
            // the job is in neither place.
            running_ = job.path;
        }
        std::optional<Result> result = Decode(job);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running_.reset();
            // Stored under the same lock that clears running_: once Await returns true, the
            // Collect in Take finds the result here.
            if (result) done_.emplace_back(job, std::move(*result));
        }
        doneCv_.notify_all();
        if (result) QMetaObject::invokeMethod(this, [this] { Collect(); }, Qt::QueuedConnection);
    }
}

// Gives nothing for a cancelled job. A failed or over-budget one gives a stamp without a picture,
// and a file that changed meanwhile gives neither, so Finished stores nothing for it.
std::optional<DecodeAhead::Result> DecodeAhead::Decode(const Job& job)
{
    Result result;
    JobProgress progress(latest_, job.generation);
    if (!progress.Step(0, 0)) return std::nullopt; // passed before it began
    // The stamp before and after: a file that changed while it was read is
    // not trusted either way.
    result.stamp = StampOfFile(job.path);
    try {
        DecodeBudget budget(job.limit);
        result.picture = std::make_shared<Bitmap24>(decoder_(job.path, progress));
    } catch (const PictureCancelled&) {
        return std::nullopt; // a later wish took its place
    } catch (const PictureOverBudget&) {
        result.overBudget = true;
    } catch (const std::exception&) {
        // Could not be decoded (or no memory): the step will open it itself
        // and report why.
    }
    if (!Untouched(result.stamp, StampOfFile(job.path))) {
        result.picture.reset();
        result.stamp.reset();
    }
    return result;
}

// The results are swapped out first and handled without the lock, because Finished calls Schedule,
// which locks the same mutex again.
void DecodeAhead::Collect()
{
    std::vector<std::pair<Job, Result>> done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done.swap(done_);
    }
    for (const auto& [job, result] : done) Finished(job, result);
}

// Stays true after the thread is done until Finished has run, since only then is assigned_
// cleared.
bool DecodeAhead::Decoding(const QByteArray& nativePath) const { return assigned_ && assigned_->path == nativePath; }

bool DecodeAhead::Await(const QByteArray& nativePath, const std::function<bool()>& goOn)
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const auto busy = [&] {
                return (running_ && *running_ == nativePath) || (mailbox_ && mailbox_->path == nativePath);
            };
            if (!busy()) return true;
            // Wakes at the end of a job or after 20 ms, so that goOn is asked regularly; it is
            // called with the lock released.
            doneCv_.wait_for(lock, std::chrono::milliseconds(20), [&] { return !busy(); });
            if (!busy()) return true;
        }
        if (!goOn()) return false;
    }
}

bool DecodeAhead::Wanted(const QByteArray& path) const
{
    return std::find(wanted_.begin(), wanted_.end(), path) != wanted_.end();
}

// Can be negative: a budget of 100 with 70 shown and 40 held leaves -10.
std::int64_t DecodeAhead::Room() const { return budget_ - shown_ - HeldBytes(); }

void DecodeAhead::Finished(const Job& job, const Result& result)
{
    // A result from a job that Schedule has since replaced or cancelled is dropped.
    if (!assigned_ || assigned_->generation != job.generation) return;
    assigned_.reset();
    if (Wanted(job.path) && result.stamp) {
        Entry e{*result.stamp, result.picture};
        // An entry without a picture counts 0 bytes and is stored whatever the room; it keeps
        // Schedule from trying the same file again.
        const auto bytes = e.picture ? static_cast<std::int64_t>(e.picture->ByteSize()) : 0;
        // The shown picture may have grown meanwhile.
        if (bytes == 0 || bytes <= Room()) entries_[job.path] = std::move(e);
    }
    if (onDecoded) onDecoded(job.path);
    Schedule();
}

void DecodeAhead::Schedule()
{
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (Wanted(it->first)) ++it;
        else it = entries_.erase(it);
    }
    if (assigned_ && Wanted(assigned_->path)) return; // still worth finishing
    std::optional<Job> next;
    for (const QByteArray& path : wanted_) {
        if (Room() <= 0) break; // nothing fits
        if (entries_.count(path)) continue;
        // The room left now becomes the decode's limit. Adding 1 is enough for a fresh generation
        // because latest_ is changed only on this object's thread.
        next = Job{path, Room(), latest_.load() + 1};
        break;
    }
    // With no next job but one assigned, the code goes on: the raised generation stops that job
    // and the empty mailbox withdraws it if not yet begun.
    if (!next && !assigned_) return;
    // A new generation stops the job that runs (one no longer wanted).
    latest_.store(next ? next->generation : latest_.load() + 1);
    assigned_ = next;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mailbox_ = next;
    }
    if (next) wake_.notify_one();
}

void DecodeAhead::SetShown(std::int64_t bytes)
{
    if (bytes == shown_) return;
    shown_ = bytes;
    // What was over the budget before may fit now, and the other way round.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->second.picture) it = entries_.erase(it);
        else ++it;
    }
    while (!entries_.empty() && Room() < 0) {
        // Least wanted first.
        auto victim = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            // The place in wanted_; a path not in it, as Keep may add, ranks past the end. With A
            // and B wanted and C kept, C goes first, then B.
            const auto rank = [&](const QByteArray& p) { return std::find(wanted_.begin(), wanted_.end(), p) - wanted_.begin(); };
            if (victim == entries_.end() || rank(it->first) > rank(victim->first)) victim = it;
        }
        entries_.erase(victim);
    }
}

void DecodeAhead::Want(std::vector<QByteArray> nativePaths)
{
    wanted_ = std::move(nativePaths);
    // A file rewritten since it was decoded (or found undecodable) is read again.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (Wanted(it->first) && !Untouched(StampOfFile(it->first), it->second.stamp)) it = entries_.erase(it);
        else ++it;
    }
    Schedule();
}

void DecodeAhead::Clear() { Want({}); }

PictureSnapshot DecodeAhead::Take(const QByteArray& nativePath, const std::optional<FileStamp>& now)
{
    // This may call onDecoded and Schedule, which change entries_, so the lookup comes after it.
    Collect(); // a decode that ended, though its news has not come yet
    const auto it = entries_.find(nativePath);
    if (it == entries_.end() || !it->second.picture) return nullptr;
    PictureSnapshot out;
    if (Untouched(now, it->second.stamp)) out = std::move(it->second.picture);
    // The entry goes even when the stamp differs and null is returned, as its picture is out of
    // date.
    entries_.erase(it);
    return out;
}

void DecodeAhead::Keep(const QByteArray& nativePath, const FileStamp& stamp, PictureSnapshot picture)
{
    if (!picture || picture->Empty()) return;
    const auto bytes = static_cast<std::int64_t>(picture->ByteSize());
    // Erased before the room is measured, so the old picture's bytes do not count against the new
    // one.
    entries_.erase(nativePath);
    if (bytes > Room()) return;
    entries_[nativePath] = Entry{stamp, std::move(picture)};
}

bool DecodeAhead::Holds(const QByteArray& nativePath) const
{
    const auto it = entries_.find(nativePath);
    return it != entries_.end() && it->second.picture;
}

std::int64_t DecodeAhead::HeldBytes() const
{
    std::int64_t sum = 0;
    for (const auto& [path, e] : entries_)
        if (e.picture) sum += static_cast<std::int64_t>(e.picture->ByteSize());
    return sum;
}

bool DecodeAhead::Idle() const { return !assigned_; }
