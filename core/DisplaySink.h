// The one door through which the display pass reaches the image control and
// its labels. The window, the headless renderer and the tests each provide it.
#pragma once
#include <string>

#include "Bitmap24.h"

class DisplaySink {
public:
    virtual ~DisplaySink() = default;
    virtual int ImageWidth() const = 0;   // viewport size, set by the callers before ImgDisp
    virtual int ImageHeight() const = 0;
    virtual void SetImage(Bitmap24&& view) = 0;              // the finished view; the sink keeps it
    virtual void SetCoefLabels(const std::string& yc, const std::string& ec) = 0;
    virtual void SetTimeLabel(const std::string& text) = 0;
    virtual void ShowMessage(const std::string& text) = 0;  // modal box, title "確認", one OK button
};

// Where ImgDisp renders to. Null means nowhere: ImgDisp then does nothing.
extern DisplaySink* DisplayTarget;
