// The user-defined interpolation kernel, read from a text file of weights.
#pragma once
#include <string>

// Where the display pass looks for the file: "Pelmora/userdef.txt" in the home
// folder (the platform has no drive C:). Tests and the renderer may change it.
extern std::string UserCoefPath;

// Reads UserCoefPath into UserCoef. When the file cannot be opened, shows
// "<path>がありません。" through the display sink, leaves UserCoef as it was
// and returns false.
bool ReadUserCoef();
// The reading itself: up to 1000 "%lf" numbers; stops at the first non-number.
bool ReadUserCoefFrom(const std::string& path, double (&coef)[1000]);
