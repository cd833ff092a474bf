// Plays a picture that moves: the frame due is decoded on a worker, one job
// at a time, and handed to the GUI thread as one queued call; a frame whose
// time passed while another was at work is skipped, never queued. While the
// window is not seen no frame is decoded, and when it is seen again the
// frame due then comes. The window decides what a frame becomes on the
// screen (its view passes) in `show`.
#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "Animation.h"
#include "PlaybackSchedule.h"

class Playback : public QObject {
public:
    // show: on the GUI thread, frame k as the canvas shows it.
    using Show = std::function<void(int k, Bitmap24&& frame)>;
    // failed: on the GUI thread, when a frame cannot be decoded; playing stops.
    using Failed = std::function<void(const QString& message)>;
    Playback(std::unique_ptr<Animation> animation, Show show, Failed failed, QObject* parent = nullptr);
    // Stops; waits for a frame being decoded (one frame's work at most).
    ~Playback() override;

    // Frame 0 is on the screen already (the picture as opened): the play
    // starts from it now.
    void Start();
    void SetSeen(bool seen);
    // P: pause and resume.
    void TogglePause();
    bool Paused() const { return schedule_.Paused(); }
    // `,` and `.` while paused: one frame back or on.
    void Step(int by);
    int Frames() const { return schedule_.Frames(); }
    int ShownFrame() const { return shown_; }
    int Skipped() const { return skipped_; }
    // Nothing at work and nothing waiting for its time.
    bool Idle() const { return !working_ && !timer_.isActive(); }

private:
    void Tick();
    void Decode(int k);
    void Done(int k, Bitmap24&& frame, const QString& error);
    void Arm();

    std::unique_ptr<Animation> animation_; // the worker's while it works
    PlaybackSchedule schedule_;
    Show show_;
    Failed failed_;
    QElapsedTimer clock_;
    QTimer timer_;
    std::thread worker_;
    bool working_ = false;
    bool seen_ = true;
    bool stopped_ = false;
    int shown_ = 0;
    int skipped_ = 0;
};
