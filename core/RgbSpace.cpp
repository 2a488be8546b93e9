#include "core/RgbSpace.h"

namespace quorallix {
namespace {

// Column-form constant tables (XYZ = T * rgb), exactly these decimals.
const M33f SRGB_TO_XYZ(0.4124f, 0.3576f, 0.1805f,
                       0.2126f, 0.7152f, 0.0722f,
                       0.0193f, 0.1192f, 0.9505f);

const M33f XYZ_TO_ROMM(1.346f, -0.2556f, -0.0511f,
                       -0.5446f, 1.5082f, 0.0205f,
                       0.0f, 0.0f, 1.2123f);

// Bradford cone response matrix and its published inverse (not computed).
const M33f BRADFORD(0.8951f, 0.2664f, -0.1614f,
                    -0.7502f, 1.7135f, 0.0367f,
                    0.0389f, -0.0685f, 1.0296f);

const M33f BRADFORD_INVERSE(0.986993f, -0.147054f, 0.159963f,
                            0.432305f, 0.51836f, 0.049291f,
                            -0.008529f, 0.040043f, 0.968487f);

// DCI P3 from its primaries' (x, y, z) and the DCI white.
M33f dciP3RowForm()
{
    const M33f primaries(0.68f, 0.32f, 0.0f,
                         0.265f, 0.69f, 0.045000017f,
                         0.15f, 0.06f, 0.79f);
    // (0.314 / 0.351, 1, 0.335 / 0.351) with the quotients as float constants.
    const V3f white(0.8945869f, 1.0f, 0.33499998f * 2.8490028f);
    const V3f scale = white * primaries.inverse(false);

    // diag(scale) * primaries: each primary's row scaled by its weight.
    M33f m = primaries;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = scale[i] * primaries[i][j];
    return m;
}

// Everything derived from the constants, built once per process.
struct DerivedTables {
    M33f srgb = SRGB_TO_XYZ.transposed();
    M33f prophoto = XYZ_TO_ROMM.inverse(false).transposed();
    M33f dciP3 = dciP3RowForm();
    M33f bradford = BRADFORD.transposed();
    M33f bradfordInverse = BRADFORD_INVERSE.transposed();
};

// A function-local static is initialised exactly once, even when several
// threads build converters at the same time; it is never rebuilt or freed.
const DerivedTables& derivedTables()
{
    static const DerivedTables tables;
    return tables;
}

struct Chromaticity {
    double x, y;
};

Chromaticity sourceWhite(RgbSpace space)
{
    switch (space) {
    case SPACE_PROPHOTO:
        return {0.3457, 0.3585}; // D50
    case SPACE_DCI_P3:
        return {double(0.314f), double(0.351f)}; // DCI white, stored as float
    default:
        return {0.3127, 0.329}; // D65
    }
}

// One row of the column-form Bradford matrix dotted with a white.
V3f coneResponse(const V3f& white)
{
    V3f cone;
    for (int i = 0; i < 3; ++i)
        cone[i] = BRADFORD[i][0] * white.x + BRADFORD[i][1] * white.y + BRADFORD[i][2] * white.z;
    return cone;
}

} // namespace

M33f rgbToXyzMatrix(RgbSpace space, const std::optional<V3f>& destWhite)
{
    const DerivedTables& tables = derivedTables();
    const M33f& n = space == SPACE_PROPHOTO ? tables.prophoto
                    : space == SPACE_DCI_P3 ? tables.dciP3
                                            : tables.srgb;
    if (!destWhite)
        return n;

    const Chromaticity ws = sourceWhite(space);
    const V3f source(float(ws.x * (1.0 / ws.y)), 1.0f, float((1.0 - ws.x - ws.y) * (1.0 / ws.y)));
    const V3f src = coneResponse(source);
    const V3f dst = coneResponse(*destWhite);

    M33f k; // identity
    for (int i = 0; i < 3; ++i)
        k[i][i] = dst[i] / src[i];

    const M33f a = tables.bradford * k;
    const M33f b = a * tables.bradfordInverse;
    return n * b;
}

} // namespace quorallix
