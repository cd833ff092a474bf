// Pictures that move: frames decoded one after another as they are needed,
// each as the canvas shows it after that frame (disposal and blending done),
// over white and in sRGB like a still picture. Only the canvas the decoding
// needs is held, never every frame: going back decodes again from the start.
#pragma once
#include <QByteArray>
#include <QString>
#include <memory>

#include "Bitmap24.h"
#include "PictureIO.h"

// Asked for a frame that the picture does not have. what() names the frame
// and the number of frames.
class FramePastEnd : public PictureError {
public:
    FramePastEnd(int frame, int frames);
};

// Shorter delays play as this, as browsers do: many files say 0 or 10 ms and
// mean "as fast as is usual".
constexpr int DefaultFrameDelayMs = 100;
constexpr int ShortestFrameDelayMs = 10;
inline int PlayedDelayMs(int delayMs) { return delayMs <= ShortestFrameDelayMs ? DefaultFrameDelayMs : delayMs; }

struct AnimFrame {
    Bitmap24 picture; // the canvas as shown, upright, 24-bit
    int delayMs = DefaultFrameDelayMs; // how long it stays, short delays already made longer
};

class Animation {
public:
    virtual ~Animation() = default;
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    // More than one frame. A still picture (any format) has frame 0 only.
    bool Animated() { return FrameCount() > 1; }
    // How many times the frames play; 0 for ever. The last frame stays after.
    int Plays() const { return plays_; }
    // Frames of the picture; a format that does not say reads the file's
    // frame headers once to count them.
    virtual int FrameCount() = 0;
    // How long frame k stays, short delays made longer, from the file's
    // headers without decoding it: the schedule of a whole play is known at
    // the start. Throws FramePastEnd for a frame the picture does not have.
    int DelayMs(int k);
    // Frame k as shown. Forward from the frame before, else from the start.
    // Throws FramePastEnd for a frame the picture does not have, PictureError
    // for damaged data.
    AnimFrame Frame(int k);

protected:
    Animation() = default;
    // Frame k's delay as the file gives it, for 0 <= k < FrameCount().
    virtual int RawDelayMs(int k) = 0;
    // Back to before frame 0.
    virtual void Rewind() = 0;
    // Decodes the next frame onto the canvas; with `show`, also makes `out`
    // from it. False when there is no next frame.
    virtual bool Next(bool show, AnimFrame& out) = 0;

    int plays_ = 1;

private:
    int next_ = 0; // the frame Next decodes
};

// Whether pictures of an open type code can move (a still of such a type
// opens as an animation of one frame).
bool MayMove(int type);

// Opens a picture file (the bytes the file system names it by) of an open
// type code with the still path's rules: a regular file only, the same
// limits and messages. Throws PictureError.
std::unique_ptr<Animation> OpenAnimation(const QByteArray& nativePath, int type);
// The same for bytes in memory (fuzzing, tests).
std::unique_ptr<Animation> AnimationFromData(const QByteArray& data, int type);
