// Sorting while looking: the shown picture's file to the trash or deleted for
// good, quarter turns (written to a JPEG file without recompression, the
// view only for other pictures), and an undo for each, most recent first.
//
// File work runs on a worker of its own, one job at a time; its result comes
// back as one queued call that enters the window's gate as a delivery. A key
// pressed while a job is out waits for it and then runs, in order.
#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "KeptBytes.h"
#include "LosslessTurn.h"
#include "Trash.h"

class QWidget;

// What the file actions need of the window that shows the picture.
class FileActionsHost {
public:
    virtual ~FileActionsHost() = default;
    // The window: the owner of the questions.
    virtual QWidget* HostWindow() = 0;
    // Runs body as a request through the window's gate: now, or after the
    // work that runs.
    virtual void EnterRequest(std::function<void()> body) = 0;
    // A short note over the picture.
    virtual void ShowNote(const QString& text) = 0;
    // The shown picture's file has left its folder: the picture to show
    // next, if any is left.
    virtual std::optional<QByteArray> AfterLeaving(const QByteArray& nativePath) = 0;
    virtual void OpenPictureFile(const QByteArray& nativePath) = 0;
    // An empty window: no picture is left.
    virtual void ShowNoPicture() = 0;
    // The picture shown turned by quarters (clockwise positive).
    virtual void TurnView(int quarters) = 0;
};

class FileActions : public QObject {
public:
    // The window binds its actions to the handlers below; each runs through
    // Request when it arrives.
    explicit FileActions(FileActionsHost& host);
    ~FileActions() override;

    // The window shows a picture read from this file now (bytes of the file
    // system), which looked so before it was read; empty: a picture from
    // elsewhere, or none.
    void Opened(const QByteArray& nativePath, const std::optional<FileStamp>& stamp = std::nullopt);

    // A request runs now, or after the job that is out.
    void Request(std::function<void()> body);
    // The handlers of Delete, Shift+Delete, Ctrl+Z, R and L.
    void MoveToTrashExecute();
    void DeleteExecute();
    void UndoExecute();
    void TurnExecute(int quarters);

    // For tests: no job out and none waiting; undo steps kept.
    bool Idle() const { return !busy_ && waiting_.empty(); }
    int UndoSteps() const { return static_cast<int>(undo_.size()); }

    static const char* const DeleteQuestion;      // "完全に削除しますか？"
    static const char* const NoTrashQuestion;     // no trash takes the file; then the question above
    static const char* const ChangedMessage;      // the file is not the one shown
    static const char* const NotFromFileNote;     // nothing shown came from a file
    static const char* const ViewOnlyNote;        // the file keeps its orientation
    static const char* const NothingToUndoNote;
    static const char* const NameTakenQuestion;   // %1 taken, %2 offered
    static const char* const GoneFromTrashMessage;

private:
    struct Undo {
        enum Kind { Trashed, TurnedFile, TurnedView } kind;
        QByteArray path;            // the file (Trashed, TurnedFile; TurnedView: the file shown, or empty)
        TrashedFile trashed;        // Trashed
        int quarters = 0;           // TurnedFile, TurnedView
        KeptBytes original;         // TurnedFile: the bytes before, out of memory
        FileStamp before, after;    // TurnedFile
    };

    // Runs job on the worker; done gets its result on the GUI thread, through
    // the gate. The next waiting request runs after done.
    template <typename R>
    void Start(std::function<R()> job, std::function<void(R&)> done);
    void Finished();
    void ResumeLater();

    bool Shows(const QByteArray& path) const { return shown_ && shownPath_ == path; }
    void AfterLeaving(const QByteArray& path);
    void DeleteFile(const QByteArray& path, const std::optional<FileStamp>& stamp, const QString& question);
    void Show(const QByteArray& path);
    void Note(const QString& text);

    FileActionsHost& host_;
    std::thread worker_;
    std::mutex handOver_; // the results' hand-over, which the thread checker can follow
    bool busy_ = false;
    std::deque<std::function<void()>> waiting_;
    std::vector<Undo> undo_;
    // The file of the picture shown, as it was when read.
    bool shown_ = false;
    QByteArray shownPath_;
    std::optional<FileStamp> shownStamp_;
};
