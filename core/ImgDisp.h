// The display pass, the picture statistics and the stopwatch.
#pragma once
#include <cstdint>
#include <string>

#include "Bitmap24.h"

void ImgDisp();
void InitAve();
void CalcAve();
// What CalcAve computes, for any picture and into any variables, on the
// calling thread alone: it may run beside a display pass on another thread.
void CalcAveOf(const Bitmap24& picture, double& ave, double& sigma);
void StartTime();
void StopTime();

// Label texts, as the display pass writes them.
std::string FormatCoefY(double coefY);              // " 0.0", " -0.3"
std::string FormatCoefE(double coefE);              // " 1", " -3"
std::string FormatElapsed(std::int64_t ticks100ns); // "Time: 00:00:00.0312345"
