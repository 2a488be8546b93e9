// Adaptation targets and white points, and the adapted RGB->XYZ matrix the
// converters are built from.
#pragma once

#include "core/RgbSpace.h"

namespace quorallix {

// Internal values are the "Chromatic Adaptation" popup items minus one.
enum AdaptationTarget : int32_t {
    ADAPT_NONE = 0,
    ADAPT_D50 = 1,
    ADAPT_D55 = 2,
    ADAPT_D65 = 3,
    ADAPT_TEMPERATURE = 4, // CIE daylight at a colour temperature in kelvin
};

// XYZ white with Y = 1 from a chromaticity, in single precision.
V3f whiteFromChromaticity(float x, float y);

// CIE daylight white at `temperature` kelvin, Y = 1, computed in double.
// Throws Iex::LogicExc "Invalid temperature" outside 4000..25000.
V3f daylightWhite(int32_t temperature);

// Row-form RGB->XYZ matrix of `space` adapted to `adaptation`; `temperature`
// is read only for ADAPT_TEMPERATURE. May throw as daylightWhite does.
M33f adaptedRgbToXyz(RgbSpace space, AdaptationTarget adaptation, int32_t temperature);

} // namespace quorallix
