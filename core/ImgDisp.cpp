#include "ImgDisp.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "Color.h"
#include "DisplaySink.h"
#include "Kernels.h"
#include "Methods.h"
#include "Render.h"
#include "RenderFast.h"
#include "State.h"
#include "UserCoefFile.h"

void ImgDisp()
{
    if (!DisplayTarget) return;
    const int W = DisplayTarget->ImageWidth();
    const int H = DisplayTarget->ImageHeight();
    StartTime();
    if (ZoomMethod == UserZoomMethod) ReadUserCoef();
    Bitmap24 view;
    RenderView(*bmp0, W, H, view);
    DisplayTarget->SetImage(std::move(view));
    DisplayTarget->SetCoefLabels(FormatCoefY(CoefY), FormatCoefE(CoefE));
    StopTime();
}

void InitAve()
{
    AveY = 0;
    SigmaY = 0;
    CoefY = 0;
    CoefE = 1.0;
}

void CalcAve()
{
    // Rows in parallel for the luma sum, the squared deviations in pixel order.
    renderfast::LumaStatistics(*bmp0, AveY, SigmaY);
}

void CalcAveOf(const Bitmap24& picture, double& ave, double& sigma)
{
    renderfast::LumaStatistics(picture, ave, sigma, true);
}

void StartTime()
{
    sw.Reset();
    sw.Start();
}

void StopTime()
{
    sw.Stop();
    if (DisplayTarget) DisplayTarget->SetTimeLabel(FormatElapsed(sw.ElapsedTicks()));
}

std::string FormatCoefY(double coefY)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", coefY);
    std::string s = buf;
    if (s == "-0.0") s = "0.0"; // a sum that is zero to one decimal carries no sign
    return " " + s;
}

std::string FormatCoefE(double coefE)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", coefE);
    std::string s = buf;
    if (s == "-0") s = "0";
    return " " + s;
}

std::string FormatElapsed(std::int64_t ticks)
{
    if (ticks < 0) ticks = 0;
    const std::int64_t perSecond = 10000000;
    const std::int64_t fraction = ticks % perSecond;
    std::int64_t seconds = ticks / perSecond;
    const std::int64_t days = seconds / 86400;
    seconds %= 86400;
    char buf[96];
    int len = 0;
    if (days > 0) len = std::snprintf(buf, sizeof buf, "%lld.", static_cast<long long>(days));
    len += std::snprintf(buf + len, sizeof buf - len, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                         static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    if (fraction != 0) std::snprintf(buf + len, sizeof buf - len, ".%07lld", static_cast<long long>(fraction));
    return std::string("Time: ") + buf;
}
