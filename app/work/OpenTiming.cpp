#include "OpenTiming.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace OpenTiming {
namespace {

std::atomic<bool> armed{false};
double startMs = 0;              // the process's start, CLOCK_BOOTTIME
std::atomic<double> decodeMs{-1};
int firstView = 0;               // 0: not known yet
double viewMs = -1;
double screenMs = -1;
bool whole = false;

double NowMs()
{
    timespec t{};
    clock_gettime(CLOCK_BOOTTIME, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The kernel keeps a process's start in ticks since boot; the start lies in
// the tick, and before main. The middle of what remains of both.
double ProcessStartMs(double mainMs)
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return mainMs;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // Fields from the third on; the start is the 22nd.
    for (int k = 3; k <= 22 && fields >> field; ++k) {
    }
    const long hz = 100; // USER_HZ, fixed for /proc on Linux
    const double tickMs = 1000.0 / hz;
    double ticks = 0;
    try {
        ticks = std::stod(field);
    } catch (...) {
        return mainMs;
    }
    const double tickStart = ticks * tickMs;
    const double latest = std::min(tickStart + tickMs, mainMs);
    return latest < tickStart ? mainMs : (tickStart + latest) / 2;
}

void PrintWhenWhole()
{
    const double d = decodeMs.load();
    if (!armed.load() || d < 0 || screenMs < 0 || !whole) return;
    armed = false;
    std::fprintf(stderr, "timing: first-view-ms=%.1f decode-end-ms=%.1f on-screen-ms=%.1f\n", viewMs - startMs,
                 d - startMs, screenMs - startMs);
    std::fflush(stderr);
}

} // namespace

void Start(bool on)
{
    const double mainMs = NowMs();
    if (!on) return;
    startMs = ProcessStartMs(mainMs);
    armed = true;
}

bool Armed() { return armed.load(); }

void DecodeEnded()
{
    if (!armed.load()) return;
    double expected = -1;
    decodeMs.compare_exchange_strong(expected, NowMs());
}

void PictureWhole()
{
    whole = true;
    PrintWhenWhole();
}

void FirstView(int view)
{
    if (!armed.load() || firstView > 0) return;
    firstView = view;
}

bool Painted(int view)
{
    if (!armed.load() || firstView == 0 || view < firstView || viewMs >= 0) return false;
    viewMs = NowMs();
    return true;
}

void OnScreen()
{
    if (!armed.load() || viewMs < 0 || screenMs >= 0) return;
    screenMs = NowMs();
    PrintWhenWhole();
}

void Disarm() { armed = false; }

} // namespace OpenTiming
