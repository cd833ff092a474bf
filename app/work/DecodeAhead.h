// Pictures next to the one shown, decoded before the user asks for them.
// One thread of lower priority than the work the user waits for decodes
// them within a memory budget that counts the picture shown; the latest
// wish wins, and work for pictures no longer wanted is cancelled.
#pragma once
#include <QByteArray>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "RegularFile.h"
#include "State.h"

class Progress;

// A file's stamp after symbolic links (RegularFile.h); a picture decoded
// ahead is used only while its file still has the same stamp.
std::optional<FileStamp> StampOfFile(const QByteArray& nativePath);

// Physical memory of this machine in bytes (0 when unknown).
std::int64_t PhysicalMemoryBytes();
// The decode-ahead budget: a quarter of physical memory, at most 1 GiB.
std::int64_t DecodeAheadBudget(std::int64_t physicalBytes);

class DecodeAhead : public QObject {
public:
    // Decodes one file on the decoding thread; throws PictureError (and
    // PictureCancelled when progress says stop). The default decodes by the
    // open action's extension table.
    using Decoder = std::function<Bitmap24(const QByteArray& nativePath, Progress& progress)>;

    explicit DecodeAhead(std::int64_t budgetBytes, Decoder decoder = {}, QObject* parent = nullptr);
    ~DecodeAhead() override;
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // The bytes of the picture shown, which the budget counts; pictures held
    // beyond the budget go at once (the least wanted first), new work waits
    // for the next Want.
    void SetShown(std::int64_t bytes);
    // The pictures worth having, most wanted first. Pictures not named are
    // dropped, and their decode is cancelled.
    void Want(std::vector<QByteArray> nativePaths);
    // Stops all work and drops every picture (no folder any more).
    void Clear();

    // The decoded picture of this file, taken out, when the file is still
    // the one that was decoded (its stamp now is `now`; without one, it is
    // taken here); null otherwise.
    PictureSnapshot Take(const QByteArray& nativePath, const std::optional<FileStamp>& now);
    PictureSnapshot Take(const QByteArray& nativePath) { return Take(nativePath, StampOfFile(nativePath)); }
    // Whether this file is being decoded (or about to be): a step to it
    // waits for that decode rather than reading the file a second time.
    bool Decoding(const QByteArray& nativePath) const;
    // Waits, on any thread, until the decode of this file has ended (then
    // Take has its picture, if it could be decoded); false as soon as goOn
    // says stop.
    bool Await(const QByteArray& nativePath, const std::function<bool()>& goOn);
    // The picture shown gives way to another: kept as decoded ahead when it
    // fits, until a Want that does not name it.
    void Keep(const QByteArray& nativePath, const FileStamp& stamp, PictureSnapshot picture);

    // Whether a picture of this file is held (tests, measurements).
    bool Holds(const QByteArray& nativePath) const;
    // Bytes of the pictures held, not counting the one shown.
    std::int64_t HeldBytes() const;
    // No decode running or waiting.
    bool Idle() const;
    // Called on this object's thread after each decode ends, with its path.
    std::function<void(const QByteArray&)> onDecoded;

private:
    struct Entry {
        FileStamp stamp;
        PictureSnapshot picture; // null: could not be decoded, or over budget
    };
    struct Job {
        QByteArray path;
        std::int64_t limit = 0;
        unsigned generation = 0;
    };
    struct Result {
        std::optional<FileStamp> stamp;
        PictureSnapshot picture;
        bool overBudget = false;
    };

    void Schedule();
    void Run();
    std::optional<Result> Decode(const Job& job);
    // Takes in the decodes that ended (on this object's thread).
    void Collect();
    void Finished(const Job& job, const Result& result);
    bool Wanted(const QByteArray& path) const;
    std::int64_t Room() const;

    const std::int64_t budget_;
    Decoder decoder_;
    std::int64_t shown_ = 0;
    std::vector<QByteArray> wanted_;
    std::map<QByteArray, Entry> entries_;
    std::optional<Job> assigned_; // given to the thread, not yet finished

    // Shared with the thread.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> mailbox_;
    std::optional<QByteArray> running_;
    std::vector<std::pair<Job, Result>> done_;
    std::condition_variable doneCv_;
    bool stop_ = false;
    std::atomic<unsigned> latest_{0}; // a job of another generation stops
    std::thread thread_;
};
