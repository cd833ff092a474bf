// The window's side of a picture that moves (its methods are the window's,
// in PlaybackView.cpp): what the play of the shown picture holds between the
// frames the engine hands over and the window's own redraws of them.
#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "Bitmap24.h"
#include "Playback.h"

class PlaybackView : public QObject {
public:
    // seenChanged: the window may have been hidden, minimised, covered or
    // shown again.
    explicit PlaybackView(std::function<void()> seenChanged) : seenChanged_(std::move(seenChanged)) {}
    // Waits for the readers still opening an animation.
    ~PlaybackView() override;

    // Follows the window's showing and hiding, and its surface's exposure.
    void Watch(QWidget* window);

    std::unique_ptr<Playback> playback;
    // The newest frame handed over and not yet in bmp0: a redraw or other
    // work reads bmp0 meanwhile. A newer frame takes its place.
    std::optional<Bitmap24> pending;
    int pendingFrame = 0;
    bool applyAsked = false;
    int onScreen = 0;      // the frame bmp0 holds
    int quarters = 0;      // turns of the view since the picture opened
    int frameW = 0, frameH = 0; // the frames' size, unturned
    unsigned generation = 0;    // counts the plays stopped: older hand-overs are dropped
    QString suffix;        // the caption's frame number, while paused
    int applied = 0;       // frames that became bmp0, for tests and measurements

    // The readers opening an animation on a thread each, by number; one is
    // joined when its result arrives (it has nothing left to do then).
    std::map<unsigned, std::thread> openers;
    unsigned openerCount = 0;
    std::mutex handOver; // an opener's result, which the thread checker can follow

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::function<void()> seenChanged_;
    QObject* watched_ = nullptr;
};
