// The display pass, the picture statistics and the stopwatch.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Bitmap24.h"
#include "ViewFrame.h"
#include "ViewSettings.h"

class DisplaySink;
class Renderer;

// One redraw in three steps. Prepare and Publish run where the sink lives
// (the window's GUI thread); Render may run on any thread and reads only what
// Prepare copied, so nothing it reads is written meanwhile.
struct Redraw {
    Redraw() = default;
    Redraw(const Redraw&) = delete; // settings.UserCoef points into this object
    Redraw& operator=(const Redraw&) = delete;

    int W = 0, H = 0;
    ViewSettings settings;
    double userCoef[1000] = {};
    std::shared_ptr<const Bitmap24> picture; // the picture as it was when prepared
    std::unique_ptr<ViewFrame> frame;  // lent by the sink; null: into view
    Bitmap24 view;
};
// Starts the clock, reads the user kernel when it is in use (its message
// through the sink, at once), and copies the settings, the kernel, the
// picture's snapshot and the sink's spare frame. W x H: the view to make.
void PrepareRedraw(Redraw& r, DisplaySink& sink, int W, int H);
// The passes alone; null renderer: the process's shared one.
void RenderRedraw(Redraw& r, Renderer* renderer = nullptr);
// Hands the view, the coefficient labels and the time to the sink.
void PublishRedraw(Redraw& r, DisplaySink& sink);

// Whether a redraw made with r's settings and picture at W x H still shows
// what the window's state asks for now.
bool RedrawIsCurrent(const Redraw& r, int W, int H);

// The three steps in a row on DisplayTarget, at its viewport size.
void ImgDisp();
void InitAve(); // LumaStatistics.cpp
void CalcAve();
// What CalcAve computes, for any picture and into any variables, on the
// calling thread alone: it may run beside a display pass on another thread.
void CalcAveOf(const Bitmap24& picture, double& ave, double& sigma);
void StartTime();

// What a redraw reads of the window's state: ratio, dX, dY, CoefY, SigmaY,
// CoefE, the three methods and UserCoef.
ViewSettings CurrentViewSettings();
// Sets that state, as the window would have it before a redraw. A table other
// than UserCoef itself is copied into UserCoef; null leaves UserCoef as it is.
void SetCurrentViewSettings(const ViewSettings& s);

// Label texts, as the display pass writes them.
std::string FormatCoefY(double coefY);              // " 0.0", " -0.3"
std::string FormatCoefE(double coefE);              // " 1", " -3"
std::string FormatElapsed(std::int64_t ticks100ns); // "Time: 00:00:00.0312345"
