/*
 * Gets the picture of one file to its caller from the cheapest source there is: a decode begun at
 * start, a picture already decoded ahead, one still being decoded ahead, or a decode of its own.
 * Whatever has to wait runs as LongWork, so its continuation arrives on the GUI thread, and a load
 * must not begin while other long work runs. Success, failure and cancel all end in one Loaded
 * handed to the caller. An accepted picture's path and stamp are held as loaded until Replacing
 * makes them those of the shown picture, or Leave drops them.
 */
#include "PictureLoader.h"

#include <QString>
#include <QWidget>
#include <memory>

#include "FirstViewAhead.h"
#include "OpenTiming.h"
#include "PictureIO.h"
#include "StartDecode.h"

PictureLoader::PictureLoader(QWidget* window)
    : QObject(window), window_(window), ahead_(DecodeAheadBudget(PhysicalMemoryBytes()))
{
}

// Only asks the decode to stop; the outcome comes later through Cancelled, where passed_ makes
// this picture count as reached.
bool PictureLoader::Pass()
{
    if (!decoding_) return false;
    passed_ = true;
    LongWork::Cancel();
    return true;
}

void PictureLoader::RunDecode(std::function<void(Progress&)> work, std::function<void(const LongWork::Ended&)> then)
{
    decoding_ = true;
    LongWork::Start(window_, QStringLiteral("画像を開いています…"), LongWork::OnCancel::Discard, std::move(work),
                    [this, then = std::move(then)](const LongWork::Ended& ended) {
                        // Cleared before the continuation, which may start a further decode at
                        // once (Load does, when the wait brought no picture); cleared after it,
                        // that decode's mark would be lost.
                        decoding_ = false;
                        then(ended);
                    });
}

void PictureLoader::Cancelled(const std::function<void(Loaded&&)>& then)
{
    // A cancel by the user changes nothing; a picture passed by a step is
    // where the walk goes on from, and its decode ahead stops.
    Loaded l;
    if (passed_) {
        ahead_.Want({});
        l.reached = true;
    }
    then(std::move(l));
}

void PictureLoader::Adopt(std::unique_ptr<StartDecode> decode) { start_ = std::move(decode); }

void PictureLoader::ViewOnScreen()
{
    if (const std::shared_ptr<StartDecode> start = joined_.lock()) start->ViewOnScreen();
}

void PictureLoader::Load(const QByteArray& nativePath, int type, const std::optional<FileStamp>& stamp,
                         FirstViewAhead* rows, std::function<void(Loaded&&)> then)
{
    passed_ = false;
    // Moved out whatever the outcome, so the start decode is considered by one load only. Without
    // a stamp it is never joined.
    if (const std::shared_ptr<StartDecode> start = std::move(start_)) {
        if (start->Path() == nativePath && stamp && Untouched(stamp, start->Stamp())) {
            joined_ = start;
            DecodeBy([start, rows](Progress& p) { return start->Join(p, rows); }, rows, nativePath, stamp,
                     std::move(then));
            return;
        }
        // Another file, or this one changed: that decode stops here.
    }
    // No work is started here: the continuation runs before Load returns.
    if (PictureSnapshot picture = ahead_.Take(nativePath, stamp)) {
        ++fromAhead_;
        Accept(nativePath, stamp, std::move(picture), then);
        return;
    }
    if (!ahead_.Decoding(nativePath)) {
        Decode(nativePath, type, rows, stamp, std::move(then));
        return;
    }
    // Being decoded ahead: waited for, not read a second time.
    DecodeAhead* ahead = &ahead_;
    RunDecode(
        [ahead, nativePath](Progress& p) {
            // Step(0, 0) reports no total, so the bar stays indeterminate; it is called for its
            // answer, false after a cancel.
            if (!ahead->Await(nativePath, [&p] { return p.Step(0, 0); })) throw PictureCancelled();
        },
        [this, nativePath, type, rows, stamp, then](const LongWork::Ended& ended) {
            if (!ended.completed) return Cancelled(then);
            // Taken again on the GUI thread. If nothing comes of it, the file is decoded the
            // ordinary way, and a failure is then reported from there.
            if (PictureSnapshot picture = ahead_.Take(nativePath, stamp)) {
                ++fromAhead_;
                Accept(nativePath, stamp, std::move(picture), then);
            } else {
                Decode(nativePath, type, rows, stamp, then);
            }
        });
}

void PictureLoader::Decode(const QByteArray& nativePath, int type, FirstViewAhead* rows,
                           std::optional<FileStamp> stamp, std::function<void(Loaded&&)> then)
{
    DecodeBy(
        [nativePath, type](Progress& p) {
            Bitmap24 picture = DecodePictureFile(nativePath, type, &p);
            OpenTiming::DecodeEnded();
            return picture;
        },
        rows, nativePath, std::move(stamp), std::move(then));
}

void PictureLoader::DecodeBy(std::function<Bitmap24(Progress&)> decode, FirstViewAhead* rows,
                             const QByteArray& nativePath, std::optional<FileStamp> stamp,
                             std::function<void(Loaded&&)> then)
{
    // Shared by both closures: the worker fills it, and the continuation reads it only after the
    // worker has been joined.
    const auto picture = std::make_shared<Bitmap24>();
    RunDecode(
        [decode = std::move(decode), rows, picture](Progress& p) {
            // A cancel that came before the worker got this far stops it before the file is read.
            if (!p.Step(0, 0)) throw PictureCancelled();
            if (rows) rows->Attach(p);
            *picture = decode(rows ? static_cast<Progress&>(*rows) : p);
        },
        [this, nativePath, stamp, picture, then](const LongWork::Ended& ended) mutable {
            // Asked first, because completed is false after a failure too.
            if (ended.failure) {
                // Failed: the walk goes on from here, past this picture.
                Loaded l;
                l.failure = ended.failure;
                l.reached = true;
                then(std::move(l));
                return;
            }
            if (!ended.completed) return Cancelled(then);
            // Changed while it was read: not to be kept for later as it is.
            if (!Untouched(stamp, StampOfFile(nativePath))) stamp.reset();
            Accept(nativePath, stamp, std::make_shared<const Bitmap24>(std::move(*picture)), then);
        });
}

void PictureLoader::Accept(const QByteArray& nativePath, const std::optional<FileStamp>& stamp, PictureSnapshot picture,
                           const std::function<void(Loaded&&)>& then)
{
    // Set before the continuation runs, so that a Replacing called from it finds them.
    loadedPath_ = nativePath;
    loadedStamp_ = stamp;
    Loaded l;
    l.picture = std::move(picture);
    l.reached = true;
    then(std::move(l));
}

void PictureLoader::Replacing(const PictureSnapshot& shown, const Bitmap24& incoming, bool keep)
{
    ahead_.SetShown(static_cast<std::int64_t>(incoming.ByteSize()));
    // The shown fields still describe the old picture here. With A shown and B loaded, A is kept
    // under its own path, then B's path and stamp move up. A picture whose stamp was dropped is
    // not kept.
    if (keep && shownStamp_ && shown && !shown->Empty()) ahead_.Keep(shownPath_, *shownStamp_, shown);
    shownPath_ = loadedPath_;
    shownStamp_ = loadedStamp_;
    loadedPath_.clear();
    loadedStamp_.reset();
}

void PictureLoader::Leave()
{
    ahead_.Want({});
    loadedPath_.clear();
    loadedStamp_.reset();
}
