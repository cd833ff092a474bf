#include "ImgDisp.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "DisplaySink.h"
#include "Methods.h"
#include "Render.h"
#include "State.h"
#include "UserCoefFile.h"

void ImgDisp()
{
    if (!DisplayTarget) return;
    const int W = DisplayTarget->ImageWidth();
    const int H = DisplayTarget->ImageHeight();
    StartTime();
    if (ZoomMethod == UserZoomMethod) ReadUserCoef();
    const ViewSettings settings = CurrentViewSettings();
    if (std::unique_ptr<ViewFrame> frame = DisplayTarget->LendFrame()) {
        RenderView(*bmp0, W, H, settings, *frame);
        DisplayTarget->ShowFrame(std::move(frame));
    } else {
        Bitmap24 view;
        RenderView(*bmp0, W, H, settings, view);
        DisplayTarget->SetImage(std::move(view));
    }
    DisplayTarget->SetCoefLabels(FormatCoefY(settings.CoefY), FormatCoefE(settings.CoefE));
    StopTime();
}

ViewSettings CurrentViewSettings()
{
    ViewSettings s;
    s.ratio = ratio;
    s.dX = dX;
    s.dY = dY;
    s.CoefY = CoefY;
    s.SigmaY = SigmaY;
    s.CoefE = CoefE;
    s.ZoomMethod = ZoomMethod;
    s.SmoothMethod = SmoothMethod;
    s.EdgeMethod = EdgeMethod;
    s.UserCoef = UserCoef;
    return s;
}

void SetCurrentViewSettings(const ViewSettings& s)
{
    ratio = s.ratio;
    dX = s.dX;
    dY = s.dY;
    CoefY = s.CoefY;
    SigmaY = s.SigmaY;
    CoefE = s.CoefE;
    ZoomMethod = s.ZoomMethod;
    SmoothMethod = s.SmoothMethod;
    EdgeMethod = s.EdgeMethod;
    if (s.UserCoef && s.UserCoef != UserCoef) std::copy(s.UserCoef, s.UserCoef + 1000, UserCoef);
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
