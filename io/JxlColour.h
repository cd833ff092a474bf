// A JPEG XL colour encoding as the numbers the colour code converts from;
// shared by the still and the frame readers.
#pragma once
#include <jxl/color_encoding.h>

#include "ColorProfile.h"

namespace decode {
CodedColour JxlCodedColour(const JxlColorEncoding& e);
}
