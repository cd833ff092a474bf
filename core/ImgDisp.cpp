/*
 * Runs a redraw as three steps: copy the window's state into a Redraw, render from that copy, then
 * hand the result to the sink. ImgDisp does them in a row on one thread; a caller that renders
 * elsewhere can use RedrawIsCurrent to learn whether the state has moved on since the copy. The
 * stopwatch sw is shared, started in the first step and stopped in the last, so overlapping
 * redraws would disturb each other's time.
 */
#include "ImgDisp.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "DisplaySink.h"
#include "Methods.h"
#include "Render.h"
#include "State.h"
#include "UserCoefFile.h"

void PrepareRedraw(Redraw& r, DisplaySink& sink, int W, int H)
{
    r.W = W;
    r.H = H;
    StartTime();
    // Must come before the copies below, so that they take the table as it stands after this read.
    if (ZoomMethod == UserZoomMethod) ReadUserCoef(sink);
    r.settings = CurrentViewSettings();
    std::copy(UserCoef, UserCoef + 1000, r.userCoef);
    // CurrentViewSettings points at the global table; redirecting to the copy keeps a later change
    // of UserCoef out of a running render.
    r.settings.UserCoef = r.userCoef;
    r.picture = CurrentPicture();
    r.frame = sink.LendFrame();
}

void RenderRedraw(Redraw& r, Renderer* renderer)
{
    if (r.frame) {
        if (renderer) renderer->Render(*r.picture, r.W, r.H, r.settings, *r.frame);
        else RenderView(*r.picture, r.W, r.H, r.settings, *r.frame);
    } else {
        if (renderer) renderer->Render(*r.picture, r.W, r.H, r.settings, r.view);
        else RenderView(*r.picture, r.W, r.H, r.settings, r.view);
    }
}

void PublishRedraw(Redraw& r, DisplaySink& sink)
{
    // Moving out empties the frame or the view, so a Redraw can be published once.
    if (r.frame) sink.ShowFrame(std::move(r.frame));
    else sink.SetImage(std::move(r.view));
    sink.SetCoefLabels(FormatCoefY(r.settings.CoefY), FormatCoefE(r.settings.CoefE));
    // Stopped after the image is handed over, so the time shown includes the sink's own work in
    // ShowFrame or SetImage.
    sw.Stop();
    sink.SetTimeLabel(FormatElapsed(sw.ElapsedTicks()));
}

bool RedrawIsCurrent(const Redraw& r, int W, int H)
{
    const ViewSettings& a = r.settings;
    const ViewSettings b = CurrentViewSettings();
    // The user kernel only counts when it is in use.
    const bool kernel = a.ZoomMethod != UserZoomMethod || std::equal(r.userCoef, r.userCoef + 1000, UserCoef);
    // The picture is compared by address, not by pixels.
    return r.picture.get() == bmp0 && r.W == W && r.H == H && a.ratio == b.ratio && a.dX == b.dX && a.dY == b.dY && a.CoefY == b.CoefY &&
           a.SigmaY == b.SigmaY && a.CoefE == b.CoefE && a.ZoomMethod == b.ZoomMethod &&
           a.SmoothMethod == b.SmoothMethod && a.EdgeMethod == b.EdgeMethod && kernel;
}

void ImgDisp()
{
    if (!DisplayTarget) return;
    DisplaySink& sink = *DisplayTarget;
    Redraw r;
    PrepareRedraw(r, sink, sink.ImageWidth(), sink.ImageHeight());
    RenderRedraw(r);
    PublishRedraw(r, sink);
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
    // The self-copy is skipped because std::copy does not allow a destination that starts inside
    // its source range.
    if (s.UserCoef && s.UserCoef != UserCoef) std::copy(s.UserCoef, s.UserCoef + 1000, UserCoef);
}

void StartTime()
{
    sw.Reset();
    sw.Start();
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
    // Days appear only when there are any, and the fraction only when it is not zero: 900005000000
    // ticks are 90000.5 s, written as "1.01:00:00.5000000".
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
