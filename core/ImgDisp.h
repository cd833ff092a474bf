// The display pass, the picture statistics and the stopwatch.
#pragma once
#include <cstdint>
#include <string>

void ImgDisp();
void InitAve();
void CalcAve();
void StartTime();
void StopTime();

// Label texts, as the display pass writes them.
std::string FormatCoefY(double coefY);              // " 0.0", " -0.3"
std::string FormatCoefE(double coefE);              // " 1", " -3"
std::string FormatElapsed(std::int64_t ticks100ns); // "Time: 00:00:00.0312345"
