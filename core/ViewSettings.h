// Everything a redraw depends on besides the picture: the window's state at
// the moment of the redraw, copied once, so that the passes read no globals.
#pragma once
#include <string>

#include "Methods.h"

struct ViewSettings {
    int ratio = 100;           // percent, 1..10000
    int dX = 0, dY = 0;        // offset in source pixels
    double CoefY = 0;          // brightness, multiples of SigmaY
    double SigmaY = 0;
    double CoefE = 1.0;        // edge strength; 0 switches the edge pass off
    std::string ZoomMethod = DefaultZoomMethod;
    std::string SmoothMethod = DefaultSmoothMethod;
    std::string EdgeMethod = DefaultEdgeMethod;
    const double* UserCoef = nullptr; // the user kernel's 1000 weights; null reads as all 0
    bool operator==(const ViewSettings&) const = default;
};
