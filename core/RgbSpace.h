// RGB colour spaces and their RGB->XYZ matrices, optionally adapted with the
// Bradford method to another white.
//
// Matrices are Imath M33f used with row vectors: XYZ = rgb * M ("row form").
#pragma once

#include <Imath/ImathMatrix.h>
#include <Imath/ImathVec.h>

#include <cstdint>
#include <optional>

namespace quorallix {

using Imath::M33f;
using Imath::V3f;

// Internal values are the "RGB Color Space" popup items minus one.
enum RgbSpace : int32_t {
    SPACE_SRGB = 0,     // sRGB / Rec. 709, D65 white
    SPACE_PROPHOTO = 1, // ProPhoto RGB / ROMM RGB, D50 white
    SPACE_DCI_P3 = 2,   // DCI P3, DCI white
};

// Row-form RGB->XYZ matrix of a space (anything unknown is sRGB), adapted to
// destWhite (an XYZ white with Y = 1) when one is given.
M33f rgbToXyzMatrix(RgbSpace space, const std::optional<V3f>& destWhite = std::nullopt);

} // namespace quorallix
