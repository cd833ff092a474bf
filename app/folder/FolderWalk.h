// The walk through the folder of the picture opened last: the keys and mouse
// buttons that step through it, the note at its ends, and the pictures
// decoded ahead. Every step opens its picture by the window's own open road.
#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "Bitmap24.h"
#include "DecodeAhead.h"
#include "LongWork.h"
#include "PictureFolder.h"

class Progress;
class QLabel;
class QTimer;
class QWidget;

class FirstViewAhead;

// What the walk needs of the window it walks in.
class WalkHost {
public:
    virtual ~WalkHost() = default;
    // The window: its keys and its back and forward buttons step, and the
    // decode's progress is shown over it.
    virtual QWidget* HostWindow() = 0;
    // The view the note is shown over, a child of the window's client area.
    virtual QWidget* HostView() = 0;
    // True once the window has begun to close.
    virtual bool Closing() const = 0;
    // Runs body as a request through the window's gate: now, or after the
    // work that runs.
    virtual void EnterRequest(std::function<void()> body) = 0;
    // Opens a picture file by the window's open road.
    virtual void OpenPictureFile(const QByteArray& nativePath) = 0;
};

class FolderWalk : public QObject {
public:
    explicit FolderWalk(WalkHost& host);
    ~FolderWalk() override;

    // What the open road's decode gave: a picture, nothing (cancelled) or
    // a failure (PictureError and the like).
    struct Opened {
        std::optional<Bitmap24> picture;
        std::exception_ptr failure;
    };
    // The open road's decode: a picture decoded ahead when its file is
    // unchanged, else decoded now as long work with the usual progress and
    // cancel; `then` gets the outcome on the GUI thread. Once it got past a
    // cancel the walk follows this file, opened or not, so that the next
    // step goes past a picture that failed. A decode done now reports its
    // rows to `rows` (which passes the steps on), when one is given.
    void Open(const QByteArray& nativePath, int type, FirstViewAhead* rows, std::function<void(Opened&&)> then);
    // An open of any road has begun, and has ended (its picture shown, or
    // refused, or cancelled): the steps asked for meanwhile go on from there.
    void OpenBegins() { opening_ = true; }
    void OpenEnded();
    // The shown picture is about to become `incoming`: the old one is kept
    // as decoded ahead when it is a neighbour, and the neighbours of the new
    // position are asked for.
    void Replacing(Bitmap24& shown, const Bitmap24& incoming);
    // A picture from elsewhere (the clipboard): no folder until the next open.
    void Leave();
    // The shown picture's file has left the folder (trash, deleted): where
    // the walk goes on, the next picture or else the previous one; nothing
    // when none is left.
    std::optional<QByteArray> AfterLeaving(const QByteArray& nativePath);
    // The shown picture no longer is what its file gives (turned): it is
    // not kept as decoded ahead.
    void ShownAltered() { shownIdentity_.reset(); }
    // A short note over the picture.
    void ShowNote(const QString& text);

    // A step asked for by a key or button. While a picture opens, the
    // request follows it: each one a step, and a picture still being
    // decoded is passed (its decode stopped) instead of waited for.
    void Request(PictureFolder::Step step);

    // For tests and measurements.
    DecodeAhead& Ahead() { return ahead_; }
    PictureFolder& Folder() { return folder_; }
    // The note at an end, and whether it is up.
    QString NoteText() const;
    bool NoteShown() const;
    // Nothing left to decode ahead for the position, nor about to be asked.
    bool AheadIdle() const { return !askPending_ && ahead_.Idle(); }
    // Steps that found their picture decoded ahead.
    int StepsFromAhead() const { return fromAhead_; }

    static const char* const FirstNote; // "最初の画像です。"
    static const char* const LastNote;  // "最後の画像です。"

private:
    void BindKeys();
    // The steps asked for, one after another; the last one opens its picture.
    void RunSteps();
    // The open's decode as long work; `then` gets false when it was cancelled
    // (by the user, or by a step that passed the picture).
    void RunDecode(std::function<void(Progress&)> work, std::function<void(const LongWork::Ended&)> then);
    void Decode(const QByteArray& nativePath, int type, FirstViewAhead* rows, std::optional<FileIdentity> identity,
                std::function<void(Opened&&)> then);
    void Cancelled(const QByteArray& nativePath, const std::function<void(Opened&&)>& then);
    void Accept(const QByteArray& nativePath, const std::optional<FileIdentity>& identity, Bitmap24&& picture,
                const std::function<void(Opened&&)>& then);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Asks for the neighbours of the position once no work is waited for.
    void AskAhead();

    WalkHost& host_;
    PictureFolder folder_;
    DecodeAhead ahead_;
    // The file of the picture shown, as it was when it was read.
    QByteArray shownPath_;
    std::optional<FileIdentity> shownIdentity_;
    QByteArray openingPath_;
    std::optional<FileIdentity> openingIdentity_;
    QLabel* note_;
    QTimer* noteTimer_;
    int fromAhead_ = 0;
    bool askPending_ = false;
    bool opening_ = false;   // a picture opens
    bool decoding_ = false;  // ... and its decode runs
    bool passed_ = false;    // its decode was stopped by the next step
    std::vector<PictureFolder::Step> pending_;
};
