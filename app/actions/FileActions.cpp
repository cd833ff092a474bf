/*
 * Moves the shown file to the trash, deletes it or turns it, and undoes turns and trash moves from
 * a stack. The slow file work runs on a worker thread through Start, which hands its result to a
 * callback on the GUI thread; that callback updates the undo stack, the view and the messages.
 * While a job runs, new requests wait in a queue and go on in order afterwards. A job gets copies
 * of the shown path and stamp, and its callback checks whether that path is still shown, since
 * another picture may have been opened meanwhile.
 */
#include "FileActions.h"

#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <exception>

#include "AppHooks.h"
#include "QuarterTurn.h"
#include "Reason.h"
#include "State.h"

const char* const FileActions::DeleteQuestion = "完全に削除しますか？";
const char* const FileActions::NoTrashQuestion = "このファイルはごみ箱に移動できません。";
const char* const FileActions::ChangedMessage =
    "ファイルが表示したときから変更されているか、なくなっています。ファイルには何もしていません。";
const char* const FileActions::NotFromFileNote = "ファイルから開いた画像ではありません。";
const char* const FileActions::ViewOnlyNote = "表示だけを回転しました。ファイルの向きは変わりません。";
const char* const FileActions::NothingToUndoNote = "元に戻す操作はありません。";
// %1 is the name that is taken and %2 the free one offered. Both go in through one arg call, so a
// file name that itself contains "%2" is not filled in again.
const char* const FileActions::NameTakenQuestion =
    "「%1」という名前のファイルがすでにあります。\n「%2」という名前で元に戻しますか？\n"
    "「いいえ」ではファイルはごみ箱に残ります。";
const char* const FileActions::GoneFromTrashMessage = "ファイルがごみ箱にもうないため、元に戻せません。";

namespace {
const char* const TrashFailedMessage = "ごみ箱に移動できません。";
const char* const DeleteFailedMessage = "ファイルを削除できません。";
const char* const TurnFailedMessage = "ファイルを回転して保存できません。表示だけを回転しました。";
const char* const RestoreFailedMessage = "ファイルを元に戻せません。";
const char* const TurnChangedMessage =
    "ファイルが回転したときから変更されているため、元に戻せません。ファイルには何もしていません。";

std::string Native(const QByteArray& path) { return std::string(path.constData(), static_cast<std::size_t>(path.size())); }
QByteArray NativeOf(const std::string& path) { return QByteArray(path.data(), static_cast<qsizetype>(path.size())); }
// For display only: the file operations keep the path as raw bytes, so a name that does not decode
// still reaches them unchanged.
QString NameOf(const QByteArray& path) { return QFileInfo(QFile::decodeName(path)).fileName(); }
} // namespace

FileActions::FileActions(FileActionsHost& host) : QObject(host.HostWindow()), host_(host) {}

FileActions::~FileActions()
{
    // The job's lambda uses this object, and destroying a joinable std::thread ends the program.
    // Closing therefore waits for a running job; its queued result is dropped with the object.
    if (worker_.joinable()) worker_.join();
}

void FileActions::Opened(const QByteArray& nativePath, const std::optional<FileStamp>& stamp)
{
    // Turns of the view belong to the picture they turned.
    std::erase_if(undo_, [](const Undo& u) { return u.kind == Undo::TurnedView; });
    // An empty path means a picture that did not come from a file; the stamp is then dropped too,
    // so no old one can be paired with it.
    shown_ = !nativePath.isEmpty();
    shownPath_ = nativePath;
    shownStamp_ = shown_ ? stamp : std::nullopt;
}

void FileActions::Request(std::function<void()> body)
{
    // The queue counts as well as busy_, to keep the order. If B waits behind a job whose result
    // has just been handled, busy_ is already false but B has not run yet; a new request C must
    // still line up behind B.
    if (busy_ || !waiting_.empty()) {
        waiting_.push_back(std::move(body));
        return;
    }
    body();
}

// Runs job on the worker and done on the GUI thread. Call it on the GUI thread with no job
// outstanding: from a request's body, or from the done of the job before.
template <typename R>
void FileActions::Start(std::function<R()> job, std::function<void(R&)> done)
{
    busy_ = true;
    // One job at a time: the one before has handed its result back. A thread
    // of our own, which the thread checker follows from start to join.
    if (worker_.joinable()) worker_.join();
    // Assigning to a thread that is still joinable would end the program, so the join above must
    // come first.
    worker_ = std::thread([this, job = std::move(job), done = std::move(done)] {
        // Shared, so copies of the callback copy a pointer and not the result. The optional lets R
        // go without a default constructor and stays empty when the job throws.
        auto result = std::make_shared<std::optional<R>>();
        std::exception_ptr error;
        try {
            result->emplace(job());
        } catch (...) {
            error = std::current_exception(); // reported on the GUI thread
        }
        // The result goes back through a lock of our own as well as Qt's
        // queue, which the thread checker cannot follow.
        { const std::lock_guard<std::mutex> handOver(handOver_); }
        QMetaObject::invokeMethod(
            this,
            [this, result, error, done] {
                { const std::lock_guard<std::mutex> handOver(handOver_); }
                // Through the gate, after long work that runs now; dropped
                // only when the window closes.
                host_.EnterRequest([this, result, error, done] {
                    // Cleared before done runs, because done may call Start for a follow-up job,
                    // which sets it again. Clearing it afterwards would hide that second job.
                    busy_ = false;
                    // The requests that waited go on afterwards, whatever
                    // this result throws.
                    struct Next {
                        FileActions* actions;
                        // A destructor runs on a normal return and on a throw alike, and here
                        // after done, so it sees whether done has started another job.
                        ~Next() { actions->ResumeLater(); }
                    } next{this};
                    if (error) std::rethrow_exception(error);
                    // Reached only without an error, so the optional holds a value.
                    done(**result);
                });
            },
            Qt::QueuedConnection);
    });
}

void FileActions::ResumeLater()
{
    if (waiting_.empty()) return;
    // Queued rather than called directly, so the current result handler has returned or unwound
    // before the next request starts.
    QMetaObject::invokeMethod(
        this, [this] { host_.EnterRequest([this] { Finished(); }); },
        Qt::QueuedConnection);
}

void FileActions::Finished()
{
    // A request that starts a job sets busy_ and ends the loop; the rest stay queued until that
    // job's result calls ResumeLater. Requests that need no job run one after another here.
    while (!busy_ && !waiting_.empty()) {
        std::function<void()> next = std::move(waiting_.front());
        waiting_.pop_front();
        RunHandler(next);
    }
}

void FileActions::Note(const QString& text) { host_.ShowNote(text); }

void FileActions::Show(const QByteArray& path)
{
    // The path is captured by value because the opening may run after the caller's reference is
    // gone.
    host_.EnterRequest([this, path] { host_.OpenPictureFile(path); });
}

// ---------------------------------------------------------------- trash and delete

void FileActions::MoveToTrashExecute()
{
    if (!shown_) {
        Note(QString::fromUtf8(NotFromFileNote));
        return;
    }
    const QByteArray path = shownPath_;
    const std::optional<FileStamp> stamp = shownStamp_;
    Start<TrashOutcome>([path, stamp] { return MoveToTrash(Native(path), stamp); },
                        [this, path, stamp](TrashOutcome& o) {
                            switch (o.status) {
                            case TrashOutcome::Moved:
                                // Pushed only after the move has succeeded; o.file is what
                                // RestoreFromTrash later needs to find the file again.
                                undo_.push_back({Undo::Trashed, path, o.file, 0, {}, {}, {}});
                                if (Shows(path)) AfterLeaving(path);
                                return;
                            case TrashOutcome::NoTrash:
                                // Without a trash the user is asked about deleting for good
                                // instead. The stamp from the start of the request goes along, so
                                // the file is still compared with the one that was shown.
                                DeleteFile(path, stamp,
                                           WithReason(QString::fromUtf8(NoTrashQuestion), QString::fromStdString(o.detail)) +
                                               QStringLiteral("\n") + QString::fromUtf8(DeleteQuestion));
                                return;
                            case TrashOutcome::Changed:
                                Hooks.message(QString::fromUtf8(ChangedMessage));
                                return;
                            case TrashOutcome::Failed:
                                Hooks.message(WithReason(QString::fromUtf8(TrashFailedMessage), QString::fromStdString(o.detail)));
                                return;
                            }
                        });
}

void FileActions::DeleteExecute()
{
    if (!shown_) {
        Note(QString::fromUtf8(NotFromFileNote));
        return;
    }
    DeleteFile(shownPath_, shownStamp_, QString::fromUtf8(DeleteQuestion));
}

void FileActions::DeleteFile(const QByteArray& path, const std::optional<FileStamp>& stamp, const QString& question)
{
    // Nothing goes for good without a Yes; No is the default.
    if (!Hooks.ask(host_.HostWindow(), question)) return;
    Start<std::string>([path, stamp] { return DeleteForGood(Native(path), stamp); },
                       [this, path](std::string& e) {
                           // An empty string means success, "changed" is a fixed marker, and other
                           // text is the reason shown to the user. No undo step is pushed for a
                           // deletion.
                           if (e == "changed") Hooks.message(QString::fromUtf8(ChangedMessage));
                           else if (!e.empty())
                               Hooks.message(WithReason(QString::fromUtf8(DeleteFailedMessage), QString::fromStdString(e)));
                           else if (Shows(path)) AfterLeaving(path);
                       });
}

void FileActions::AfterLeaving(const QByteArray& path)
{
    // The picture stays on the screen until the next one is there, but no
    // longer stands for a file.
    Opened({});
    if (const std::optional<QByteArray> next = host_.AfterLeaving(path)) Show(*next);
    else host_.ShowNoPicture();
}

// ---------------------------------------------------------------- turns

void FileActions::TurnExecute(int quarters)
{
    if (bmp0->Empty()) return;
    // The view turns at once, before the file is written, so the failure branches below have a
    // turned view to account for.
    host_.TurnView(quarters);
    if (!shown_) {
        undo_.push_back({Undo::TurnedView, {}, {}, quarters, {}, {}, {}});
        return;
    }
    const QByteArray path = shownPath_;
    const std::optional<FileStamp> stamp = shownStamp_;
    // The bytes before go out of memory on the worker, for the undo.
    struct Turned {
        TurnOutcome outcome;
        KeptBytes original;
    };
    Start<Turned>(
        [path, quarters, stamp] {
            Turned t;
            t.outcome = TurnJpegFile(Native(path), quarters, stamp);
            if (t.outcome.status == TurnOutcome::Written) t.original = KeptBytes(std::move(t.outcome.original));
            return t;
        },
        [this, path, quarters](Turned& t) {
            TurnOutcome& o = t.outcome;
            if (o.status == TurnOutcome::Written) {
                undo_.push_back({Undo::TurnedFile, path, {}, quarters, std::move(t.original), o.before, o.after});
                // The file was just rewritten, so the old stamp no longer describes it. Left in
                // place, it would make the next operation take our own write for a foreign change.
                if (Shows(path)) shownStamp_ = o.after;
                return;
            }
            // The view has turned all the same: its undo turns it back.
            if (Shows(path)) undo_.push_back({Undo::TurnedView, path, {}, quarters, {}, {}, {}});
            if (o.status == TurnOutcome::NotJpeg) Note(QString::fromUtf8(ViewOnlyNote));
            else if (o.status == TurnOutcome::Changed) Hooks.message(QString::fromUtf8(ChangedMessage));
            else Hooks.message(WithReason(QString::fromUtf8(TurnFailedMessage), QString::fromStdString(o.detail)));
        });
}

// ---------------------------------------------------------------- undo

void FileActions::UndoExecute()
{
    if (undo_.empty()) {
        Note(QString::fromUtf8(NothingToUndoNote));
        return;
    }
    // Taken off the stack before the work starts, and no branch below puts it back: after a failed
    // undo the next one reaches the step before.
    Undo u = std::move(undo_.back());
    undo_.pop_back();
    switch (u.kind) {
    case Undo::TurnedView:
        // Opened removes the view turns of the picture before, so this one belongs to the picture
        // on the screen. A turn of 1 is undone with -1.
        host_.TurnView(-u.quarters);
        return;
    case Undo::TurnedFile: {
        // The job is stored in a std::function, which must be copyable; the shared pointer lets
        // its copies use one KeptBytes.
        auto original = std::make_shared<KeptBytes>(std::move(u.original));
        const QByteArray path = u.path;
        const FileStamp after = u.after;
        const std::int64_t mtime = u.before.mtimeNs;
        const int quarters = u.quarters;
        struct Result {
            std::string error;
            FileStamp written;
        };
        Start<Result>(
            [path, original, after, mtime] {
                Result r;
                JpegBytes bytes;
                try {
                    bytes = original->Read();
                } catch (const std::exception& e) {
                    // Caught here so that unreadable kept bytes end in the restore message below,
                    // instead of being rethrown on the GUI thread.
                    r.error = e.what();
                    return r;
                }
                r.error = ReplaceFileBytes(Native(path), bytes, after, mtime, &r.written);
                return r;
            },
            [this, path, quarters](Result& r) {
                if (r.error == "changed") {
                    Hooks.message(QString::fromUtf8(TurnChangedMessage));
                    return;
                }
                if (!r.error.empty()) {
                    Hooks.message(WithReason(QString::fromUtf8(RestoreFailedMessage), QString::fromStdString(r.error)));
                    return;
                }
                // The file now holds what the turn before wrote, as a new file.
                for (auto it = undo_.rbegin(); it != undo_.rend(); ++it)
                    if (it->kind == Undo::TurnedFile && it->path == path) {
                        // Say two turns took the file from stamp A to B and from B to C. Undoing
                        // the second writes a new file with stamp D, while the first entry still
                        // expects B. Searching from the newest entry finds it and sets D;
                        // otherwise the next undo would report a changed file.
                        it->after = r.written;
                        break;
                    }
                if (Shows(path)) {
                    // The picture the file gives is the shown one turned back exactly.
                    host_.TurnView(-quarters);
                    shownStamp_ = r.written;
                } else {
                    // Another picture is on the screen, so its view must not turn; the restored
                    // file is opened instead.
                    Show(path);
                }
            });
        return;
    }
    case Undo::Trashed: {
        const TrashedFile file = u.trashed;
        Start<RestoreOutcome>([file] { return RestoreFromTrash(file); }, [this, file](RestoreOutcome& o) {
            switch (o.status) {
            case RestoreOutcome::Restored:
                Show(NativeOf(o.restoredPath));
                return;
            case RestoreOutcome::NameTaken: {
                // Never over the file that has the name now: another name, or
                // the file stays in the trash.
                const std::string other = FreeNameBeside(file.originalPath);
                // With no free name the question is skipped, and the file stays in the trash just
                // as after a No.
                if (other.empty() ||
                    !Hooks.ask(host_.HostWindow(), QString::fromUtf8(NameTakenQuestion)
                                          .arg(NameOf(NativeOf(file.originalPath)), NameOf(NativeOf(other)))))
                    return;
                Start<RestoreOutcome>([file, other] { return RestoreFromTrash(file, other); },
                                      [this](RestoreOutcome& again) {
                                          // Another status than Restored, a name taken once more
                                          // included, ends in the failure message; the question is
                                          // not asked a second time.
                                          if (again.status == RestoreOutcome::Restored) Show(NativeOf(again.restoredPath));
                                          else Hooks.message(WithReason(QString::fromUtf8(RestoreFailedMessage),
                                                                        QString::fromStdString(again.detail)));
                                      });
                return;
            }
            case RestoreOutcome::Gone:
                Hooks.message(QString::fromUtf8(GoneFromTrashMessage));
                return;
            case RestoreOutcome::Failed:
                Hooks.message(WithReason(QString::fromUtf8(RestoreFailedMessage), QString::fromStdString(o.detail)));
                return;
            }
        });
        return;
    }
    }
}
