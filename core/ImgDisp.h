// The display pass, the picture statistics and the stopwatch.
#pragma once
#include <cstdint>
#include <string>

#include "Bitmap24.h"
#include "ViewSettings.h"

void ImgDisp();
void InitAve(); // LumaStatistics.cpp
void CalcAve();
// What CalcAve computes, for any picture and into any variables, on the
// calling thread alone: it may run beside a display pass on another thread.
void CalcAveOf(const Bitmap24& picture, double& ave, double& sigma);
void StartTime();
void StopTime();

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
