// The converters: one pixel's three channels RGB -> X'Y'Z' (ForwardQuorallix)
// or back (ReverseQuorallix). Built once per render from the effect's
// settings; `convert` is const and safe to call from many threads at once.
#pragma once

#include "core/ChromaticAdaptation.h"
#include "core/ResponseCurve.h"

namespace quorallix {

// The digital-cinema normalising factor 48/52.37 and its inverse.
constexpr float NORMALIZE_FORWARD = 0.9165553f;
constexpr float NORMALIZE_REVERSE = 1.0910417f;

class QuorallixBase {
public:
    virtual ~QuorallixBase() = default;
    virtual V3f convert(const V3f& in) const = 0;

protected:
    // Throws Iex::LogicExc for an invalid temperature with ADAPT_TEMPERATURE.
    QuorallixBase(RgbSpace space, AdaptationTarget adaptation, int32_t temperature);

    QuorallixBase(const QuorallixBase&) = delete;
    QuorallixBase& operator=(const QuorallixBase&) = delete;

    M33f matrix; // adapted RGB->XYZ, row form
    ResponseCurve curve = CURVE_LINEAR;
    float gamma = 1.0f;
    float xyzGamma = 1.0f;
    bool normalize = false;
    M33f convMatrix; // the matrix convert() applies
};

// RGB -> X'Y'Z': decode, matrix, normalise, XYZ gamma.
class ForwardQuorallix final : public QuorallixBase {
public:
    ForwardQuorallix(ResponseCurve curve, float gamma, RgbSpace space, AdaptationTarget adaptation,
                     int32_t temperature, bool normalize, float xyzGamma);
    V3f convert(const V3f& rgb) const override;
};

// X'Y'Z' -> RGB: the exact reverse chain, with the inverse matrix.
class ReverseQuorallix final : public QuorallixBase {
public:
    ReverseQuorallix(ResponseCurve curve, float gamma, RgbSpace space, AdaptationTarget adaptation,
                     int32_t temperature, bool normalize, float xyzGamma);
    V3f convert(const V3f& xyz) const override;
};

} // namespace quorallix
