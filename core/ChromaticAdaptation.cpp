#include "core/ChromaticAdaptation.h"

#include <Iex.h>

namespace quorallix {

V3f whiteFromChromaticity(float x, float y)
{
    const float inverseY = 1.0f / y;
    return V3f(x * inverseY, 1.0f, (1.0f - x - y) * inverseY);
}

V3f daylightWhite(int32_t temperature)
{
    const double t = temperature;
    double x;
    if (t >= 4000.0 && t <= 7000.0)
        x = (1e6 / (t * t)) * 2.9678 - (1e9 / (t * t * t)) * 4.607 + (1e3 / t) * 0.09911 + 0.244063;
    else if (t > 7000.0 && t <= 25000.0)
        x = (1e6 / (t * t)) * 1.9018 - (1e9 / (t * t * t)) * 2.0064 + (1e3 / t) * 0.24748 + 0.23704;
    else
        throw Iex::LogicExc("Invalid temperature");

    const double y = 2.87 * x - 3.0 * x * x - 0.275;
    return V3f(float(x * (1.0 / y)), 1.0f, float((1.0 - x - y) * (1.0 / y)));
}

M33f adaptedRgbToXyz(RgbSpace space, AdaptationTarget adaptation, int32_t temperature)
{
    switch (adaptation) {
    case ADAPT_NONE:
        return rgbToXyzMatrix(space);
    case ADAPT_D50:
        return rgbToXyzMatrix(space, whiteFromChromaticity(0.3457f, 0.3585f));
    case ADAPT_D55:
        return rgbToXyzMatrix(space, whiteFromChromaticity(0.3324f, 0.3474f));
    case ADAPT_D65:
        return rgbToXyzMatrix(space, whiteFromChromaticity(0.3127f, 0.329f));
    case ADAPT_TEMPERATURE:
    default:
        return rgbToXyzMatrix(space, daylightWhite(temperature));
    }
}

} // namespace quorallix
