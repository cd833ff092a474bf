// The user-defined interpolation kernel, read from a text file of weights.
#pragma once
#include <cstdio>
#include <string>

class DisplaySink;

// Where the display pass looks for the file: "Pelmora/userdef.txt" in the home
// folder (the platform has no drive C:). Tests and the renderer may change it.
extern std::string UserCoefPath;

// Opens the file for reading in text mode, or gives nullptr when it cannot
// be read. The default is the C library's fopen, which waits forever on a
// FIFO and opens a directory; the programs install one that takes regular
// files only (OpenRegularFile).
extern std::FILE* (*OpenUserCoefFile)(const char* path);

// Reads UserCoefPath into UserCoef, once. When the file cannot be opened,
// shows "<path>がありません。" through the display sink, leaves UserCoef as it
// was and returns false.
bool ReadUserCoef();
// The same with the message through a given sink.
bool ReadUserCoef(DisplaySink& sink);
// The reading itself: up to 1000 "%lf" numbers; stops at the first non-number.
bool ReadUserCoefFrom(const std::string& path, double (&coef)[1000]);
