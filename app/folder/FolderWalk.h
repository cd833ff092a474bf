// The walk through the folder of the picture opened last: the keys and mouse
// buttons that step through it, the note at its ends, and which pictures the
// loader should decode ahead. Every step opens its picture by the window's
// own open road.
#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "PictureFolder.h"
#include "PictureLoader.h"

class QLabel;
class QTimer;
class QWidget;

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
    FolderWalk(WalkHost& host, PictureLoader& loader);
    ~FolderWalk() override;

    // An open of any road has begun, and has ended (its picture shown, or
    // refused, or cancelled): the steps asked for meanwhile go on from there.
    void OpenBegins() { opening_ = true; }
    void OpenEnded();
    // The open got past a cancel (PictureLoader::Loaded::reached): the walk
    // goes on from this file, opened or not, so that the next step goes
    // past a picture that failed.
    void Reached(const QByteArray& nativePath, bool failed);
    // A new picture is shown: its neighbours are asked for, once the
    // window is free.
    void AskAhead();
    // A picture from elsewhere (the clipboard): no folder until the next open.
    void Leave();
    // The shown picture's file has left the folder (trash, deleted): where
    // the walk goes on, the next picture or else the previous one; nothing
    // when none is left.
    std::optional<QByteArray> AfterLeaving();
    // A short note over the picture.
    void ShowNote(const QString& text);

    // A step asked for by a key or button. While a picture opens, the
    // request follows it: each one a step, and a picture still being
    // decoded is passed (its decode stopped) instead of waited for.
    void Request(PictureFolder::Step step);

    // For tests and measurements.
    DecodeAhead& Ahead() { return loader_.Ahead(); }
    PictureFolder& Folder() { return folder_; }
    // The note at an end, and whether it is up.
    QString NoteText() const;
    bool NoteShown() const;
    // Nothing left to decode ahead for the position, nor about to be asked.
    bool AheadIdle() const { return !askPending_ && loader_.Ahead().Idle(); }
    // Steps that found their picture decoded ahead.
    int StepsFromAhead() const { return loader_.FromAhead(); }

    static const char* const FirstNote; // "最初の画像です。"
    static const char* const LastNote;  // "最後の画像です。"

private:
    void BindKeys();
    // The steps asked for, one after another; the last one opens its picture.
    void RunSteps();
    bool eventFilter(QObject* watched, QEvent* event) override;

    WalkHost& host_;
    PictureLoader& loader_;
    PictureFolder folder_;
    QLabel* note_;
    QTimer* noteTimer_;
    bool askPending_ = false;
    bool opening_ = false; // a picture opens
    std::vector<PictureFolder::Step> pending_;
};
