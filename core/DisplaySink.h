// The one door through which the display pass reaches the image control and
// its labels. The window, the headless renderer and the tests each provide it.
#pragma once
#include <memory>
#include <string>

#include "Bitmap24.h"
#include "ViewFrame.h"

class DisplaySink {
public:
    virtual ~DisplaySink() = default;
    virtual int ImageWidth() const = 0;   // viewport size, set by the callers before ImgDisp
    virtual int ImageHeight() const = 0;
    virtual void SetImage(Bitmap24&& view) = 0;              // the finished view; the sink keeps it
    // A sink that puts the view on a screen may lend a frame in the screen's
    // layout instead: the pass draws into it and hands it back finished
    // through ShowFrame, in place of SetImage. By default none is lent.
    virtual std::unique_ptr<ViewFrame> LendFrame() { return nullptr; }
    virtual void ShowFrame(std::unique_ptr<ViewFrame> frame) { SetImage(frame->ToBitmap24()); }
    virtual void SetCoefLabels(const std::string& yc, const std::string& ec) = 0;
    virtual void SetTimeLabel(const std::string& text) = 0;
    virtual void ShowMessage(const std::string& text) = 0;  // modal box, title "確認", one OK button
};

// Where ImgDisp renders to. Null means nowhere: ImgDisp then does nothing.
extern DisplaySink* DisplayTarget;
