#include "core/ResponseCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace quorallix;

namespace {

float nextUp(float v) { return std::nextafter(v, std::numeric_limits<float>::infinity()); }
float nextDown(float v) { return std::nextafter(v, -std::numeric_limits<float>::infinity()); }

struct CurveCase {
    ResponseCurve curve;
    float in;
    float expected;
    float tolerance;
};

} // namespace

TEST(ResponseCurve, DecodeReferenceValues)
{
    const CurveCase cases[] = {
        {CURVE_SRGB, 0.5f, 0.214041f, 1e-6f},
        {CURVE_REC709, 0.5f, 0.259589f, 1e-6f},
        {CURVE_PROPHOTO, 0.5f, 0.287175f, 1e-6f},
        {CURVE_DCI_P3, 0.5f, 0.164938f, 1e-6f},
        {CURVE_SRGB, -0.5f, -0.5f / 12.92f, 0.0f},       // linear side, not mirrored
        {CURVE_REC709, -0.5f, -0.5f / 4.5f, 0.0f},
        {CURVE_PROPHOTO, -0.5f, -0.5f * 0.0625f, 0.0f},
        {CURVE_DCI_P3, -0.5f, -0.164938f, 1e-6f},         // mirrored power
        {CURVE_SRGB, 2.0f, std::pow((2.0f + 0.055f) / 1.055f, 2.4f), 0.0f}, // no clamp
    };
    for (const CurveCase& c : cases)
        EXPECT_NEAR(decodeCurve(c.curve, c.in, 2.2f), c.expected, c.tolerance)
            << "curve " << c.curve << " at " << c.in;
}

TEST(ResponseCurve, ZeroAndOneAreFixedPoints)
{
    for (int c = CURVE_SRGB; c <= CURVE_GAMMA; ++c) {
        const auto curve = static_cast<ResponseCurve>(c);
        EXPECT_EQ(decodeCurve(curve, 0.0f, 2.2f), 0.0f) << c;
        EXPECT_EQ(encodeCurve(curve, 0.0f, 2.2f), 0.0f) << c;
        if (curve != CURVE_GAMMA) {
            EXPECT_NEAR(decodeCurve(curve, 1.0f, 2.2f), 1.0f, 1e-6f) << c;
            EXPECT_NEAR(encodeCurve(curve, 1.0f, 2.2f), 1.0f, 1e-6f) << c;
        }
    }
}

// Each threshold value lies on the side its comparison puts it: at or below
// for sRGB and Rec. 709, strictly below for ProPhoto.
TEST(ResponseCurve, ThresholdsFallOnTheTabledSide)
{
    EXPECT_EQ(decodeCurve(CURVE_SRGB, 0.04045f, 0), 0.04045f / 12.92f);
    EXPECT_EQ(decodeCurve(CURVE_SRGB, nextUp(0.04045f), 0),
              std::pow((nextUp(0.04045f) + 0.055f) / 1.055f, 2.4f));
    EXPECT_EQ(encodeCurve(CURVE_SRGB, 0.0031308f, 0), 0.0031308f * 12.92f);
    EXPECT_EQ(encodeCurve(CURVE_SRGB, nextUp(0.0031308f), 0),
              1.055f * std::pow(nextUp(0.0031308f), 0.41666666f) - 0.055f);

    EXPECT_EQ(decodeCurve(CURVE_REC709, 0.081f, 0), 0.081f / 4.5f);
    EXPECT_EQ(encodeCurve(CURVE_REC709, 0.018f, 0), 0.018f * 4.5f);

    EXPECT_EQ(decodeCurve(CURVE_PROPHOTO, 0.031248f, 0), std::pow(0.031248f, 1.8f));
    EXPECT_EQ(decodeCurve(CURVE_PROPHOTO, nextDown(0.031248f), 0), nextDown(0.031248f) * 0.0625f);
    EXPECT_EQ(encodeCurve(CURVE_PROPHOTO, 0.001953f, 0), std::pow(0.001953f, 0.5555556f));
    EXPECT_EQ(encodeCurve(CURVE_PROPHOTO, nextDown(0.001953f), 0), nextDown(0.001953f) * 16.0f);
}

// With its published constants Rec. 709 jumps at the threshold; the jump is
// part of the curve and must not be smoothed away.
TEST(ResponseCurve, Rec709IsDiscontinuousAtItsThreshold)
{
    EXPECT_NEAR(decodeCurve(CURVE_REC709, 0.081f, 0), 0.018f, 1e-7f);
    EXPECT_NEAR(decodeCurve(CURVE_REC709, nextUp(0.081f), 0), 0.017945f, 1e-6f);
    EXPECT_NEAR(encodeCurve(CURVE_REC709, 0.018f, 0), 0.081f, 1e-7f);
    EXPECT_NEAR(encodeCurve(CURVE_REC709, nextUp(0.018f), 0), 0.081248f, 1e-6f);
    const float back = encodeCurve(CURVE_REC709, decodeCurve(CURVE_REC709, 0.0811f, 0), 0);
    EXPECT_NEAR(back, 0.080852f, 1e-6f);
}

TEST(ResponseCurve, OnlyPurePowerCurvesMirrorNegatives)
{
    for (float v : {0.25f, 0.5f, 0.9f, 1.5f}) {
        EXPECT_EQ(decodeCurve(CURVE_DCI_P3, -v, 0), -decodeCurve(CURVE_DCI_P3, v, 0));
        EXPECT_EQ(encodeCurve(CURVE_DCI_P3, -v, 0), -encodeCurve(CURVE_DCI_P3, v, 0));
        EXPECT_EQ(decodeCurve(CURVE_GAMMA, -v, 1.7f), -decodeCurve(CURVE_GAMMA, v, 1.7f));
        EXPECT_EQ(encodeCurve(CURVE_GAMMA, -v, 1.7f), -encodeCurve(CURVE_GAMMA, v, 1.7f));
        // The piecewise curves keep negatives on their linear segment.
        EXPECT_EQ(decodeCurve(CURVE_SRGB, -v, 0), -v / 12.92f);
        EXPECT_EQ(encodeCurve(CURVE_REC709, -v, 0), -v * 4.5f);
        EXPECT_EQ(encodeCurve(CURVE_PROPHOTO, -v, 0), -v * 16.0f);
    }
    EXPECT_EQ(encodeCurve(CURVE_GAMMA, -0.25f, 2.0f), -0.5f);
    EXPECT_EQ(encodeCurve(CURVE_GAMMA, 0.3f, 2.0f), signedPow(0.3f, 0.5f));
    EXPECT_EQ(signedPow(-8.0f, 1.0f / 3.0f), -std::pow(8.0f, 1.0f / 3.0f));
}

TEST(ResponseCurve, LinearAndUnknownCurvesReturnTheirInputBitForBit)
{
    const float values[] = {-3.5f, -0.0f, 0.0f, 0.081f, 1.0f, 7.25f,
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::denorm_min()};
    for (auto curve : {CURVE_LINEAR, static_cast<ResponseCurve>(6), static_cast<ResponseCurve>(-1)}) {
        for (float v : values) {
            const float d = decodeCurve(curve, v, 2.2f), e = encodeCurve(curve, v, 2.2f);
            EXPECT_EQ(std::memcmp(&d, &v, sizeof v), 0) << curve << " " << v;
            EXPECT_EQ(std::memcmp(&e, &v, sizeof v), 0) << curve << " " << v;
        }
    }
}

TEST(ResponseCurve, EncodeInvertsDecodeAwayFromThresholds)
{
    for (int c = CURVE_SRGB; c <= CURVE_GAMMA; ++c) {
        const auto curve = static_cast<ResponseCurve>(c);
        for (float v = 0.1f; v < 1.5f; v += 0.05f)
            EXPECT_NEAR(encodeCurve(curve, decodeCurve(curve, v, 1.8f), 1.8f), v, 2e-6f)
                << c << " " << v;
    }
}
