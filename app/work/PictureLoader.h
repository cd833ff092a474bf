// The one way a picture file becomes the picture shown: taken from the
// pictures decoded ahead when its file is unchanged, else decoded now as long
// work (its first view drawn from its top rows on the way); and the stamp of
// the file shown, so that the picture it gives way to can be kept as decoded
// ahead while that file is unchanged.
#pragma once
#include <QByteArray>
#include <QObject>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Bitmap24.h"
#include "DecodeAhead.h"
#include "LongWork.h"
#include "RegularFile.h"
#include "State.h"

class FirstViewAhead;
class Progress;
class StartDecode;
class QWidget;

class PictureLoader : public QObject {
public:
    // The decode's progress is shown over `window`, which owns the loader.
    explicit PictureLoader(QWidget* window);

    // What a load gave: a picture, nothing (cancelled) or a failure
    // (PictureError and the like).
    struct Loaded {
        PictureSnapshot picture;
        std::exception_ptr failure;
        // It got past a cancel: opened, failed, or passed by a step; the
        // walk goes on from this file.
        bool reached = false;
    };
    // Loads a file whose stamp, taken before it is read, is `stamp`. A
    // decode done now reports its rows to `rows` (which passes the steps
    // on), when one is given. `then` gets the outcome on the GUI thread.
    void Load(const QByteArray& nativePath, int type, const std::optional<FileStamp>& stamp, FirstViewAhead* rows,
              std::function<void(Loaded&&)> then);
    // The decode of the file named at start, begun before the window: a load
    // of that file, unchanged since, takes it rather than reading the file
    // again. A load of another file drops it.
    void Adopt(std::unique_ptr<StartDecode> decode);
    // The first view of the load under way is on the screen: a decode begun
    // at start that waits for it goes on.
    void ViewOnScreen();
    // A step passes the picture being loaded: its decode stops, and its end
    // says the file was reached. False when no decode runs.
    bool Pass();

    // The shown picture is about to become the one loaded last (or one
    // from elsewhere); the old one is kept as decoded ahead when `keep`
    // and its file is unchanged.
    void Replacing(const PictureSnapshot& shown, const Bitmap24& incoming, bool keep);
    // The shown picture no longer is what its file gives (turned), or its
    // file has gone: it is not kept as decoded ahead.
    void ShownAltered() { shownStamp_.reset(); }
    void Forget(const QByteArray& nativePath)
    {
        if (shownPath_ == nativePath) shownStamp_.reset();
    }
    // The pictures worth decoding ahead, most wanted first.
    void Want(std::vector<QByteArray> nativePaths) { ahead_.Want(std::move(nativePaths)); }
    // No folder any more: nothing decoded ahead, and a picture that comes
    // next is from elsewhere.
    void Leave();

    // For tests and measurements.
    DecodeAhead& Ahead() { return ahead_; }
    // Loads that found their picture decoded ahead.
    int FromAhead() const { return fromAhead_; }

private:
    // The decode as long work; `then` learns how it ended.
    void RunDecode(std::function<void(Progress&)> work, std::function<void(const LongWork::Ended&)> then);
    void Decode(const QByteArray& nativePath, int type, FirstViewAhead* rows, std::optional<FileStamp> stamp,
                std::function<void(Loaded&&)> then);
    // A decode that gives the picture on the worker, its rows reported to
    // `rows` when one is given (and the steps through it), and its end.
    void DecodeBy(std::function<Bitmap24(Progress&)> decode, FirstViewAhead* rows, const QByteArray& nativePath,
                  std::optional<FileStamp> stamp, std::function<void(Loaded&&)> then);
    void Cancelled(const std::function<void(Loaded&&)>& then);
    void Accept(const QByteArray& nativePath, const std::optional<FileStamp>& stamp, PictureSnapshot picture,
                const std::function<void(Loaded&&)>& then);

    QWidget* window_;
    DecodeAhead ahead_;
    std::shared_ptr<StartDecode> start_;
    std::weak_ptr<StartDecode> joined_; // the one a load under way takes
    // The file of the picture shown, and of the one loaded last, as they
    // were when read.
    QByteArray shownPath_;
    std::optional<FileStamp> shownStamp_;
    QByteArray loadedPath_;
    std::optional<FileStamp> loadedStamp_;
    int fromAhead_ = 0;
    bool decoding_ = false;
    bool passed_ = false; // the decode was stopped by a step
};
