#include "UserCoefFile.h"

#include <cstdio>
#include <cstdlib>

#include "DisplaySink.h"
#include "State.h"

namespace {
std::string DefaultPath()
{
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/Pelmora/userdef.txt";
}

std::FILE* OpenWithCLibrary(const char* path) { return std::fopen(path, "r"); }
} // namespace

std::string UserCoefPath = DefaultPath();
std::FILE* (*OpenUserCoefFile)(const char* path) = OpenWithCLibrary;

bool ReadUserCoefFrom(const std::string& path, double (&coef)[1000])
{
    std::FILE* f = OpenUserCoefFile(path.c_str());
    if (!f) return false;
    for (double& c : coef) c = 0;
    for (int k = 0; k < 1000; ++k) {
        double v;
        // Stops at the end and at the first text that is not a number, which
        // "%lf" does not consume: every later read would fail at the same place.
        if (std::fscanf(f, "%lf", &v) != 1) break;
        coef[k] = v;
    }
    std::fclose(f);
    return true;
}

bool ReadUserCoef(DisplaySink& sink)
{
    if (ReadUserCoefFrom(UserCoefPath, UserCoef)) return true;
    sink.ShowMessage(UserCoefPath + "がありません。");
    return false;
}

bool ReadUserCoef()
{
    if (DisplayTarget) return ReadUserCoef(*DisplayTarget);
    return ReadUserCoefFrom(UserCoefPath, UserCoef);
}
