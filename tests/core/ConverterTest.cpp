#include "core/Converter.h"

#include <Iex.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace quorallix;

namespace {

struct Settings {
    ResponseCurve curve = CURVE_REC709;
    float gamma = 2.2f;
    RgbSpace space = SPACE_SRGB;
    AdaptationTarget adaptation = ADAPT_TEMPERATURE;
    int32_t temperature = 5900;
    bool normalize = true;
    float xyzGamma = 2.6f;
};

ForwardQuorallix forward(const Settings& s)
{
    return {s.curve, s.gamma, s.space, s.adaptation, s.temperature, s.normalize, s.xyzGamma};
}

ReverseQuorallix reverse(const Settings& s)
{
    return {s.curve, s.gamma, s.space, s.adaptation, s.temperature, s.normalize, s.xyzGamma};
}

void expectNear(const V3f& actual, const V3f& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace

TEST(Converter, ForwardReferenceValues)
{
    Settings linear;
    linear.curve = CURVE_LINEAR;
    linear.adaptation = ADAPT_NONE;
    linear.normalize = false;
    linear.xyzGamma = 1.0f;
    Settings linearNormalized = linear;
    linearNormalized.normalize = true;
    linearNormalized.xyzGamma = 2.6f;
    Settings dci;
    dci.curve = CURVE_DCI_P3;
    dci.space = SPACE_DCI_P3;
    dci.adaptation = ADAPT_NONE;

    struct Case {
        const char* name;
        Settings settings;
        V3f in, expected;
    };
    const Case cases[] = {
        {"defaults white", Settings{}, V3f(1, 1, 1), V3f(0.949308f, 0.967043f, 0.963718f)},
        {"defaults grey", Settings{}, V3f(0.5f, 0.5f, 0.5f), V3f(0.565110f, 0.575667f, 0.573688f)},
        {"linear red", linear, V3f(1, 0, 0), V3f(0.4124f, 0.2126f, 0.0193f)},
        {"linear white", linear, V3f(1, 1, 1), V3f(0.9505f, 1.0f, 1.089f)},
        {"normalized white", linearNormalized, V3f(1, 1, 1), V3f(0.948344f, 0.967043f, 0.999280f)},
        {"DCI white", dci, V3f(1, 1, 1), V3f(0.926486f, 0.967043f, 0.949844f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectNear(forward(c.settings).convert(c.in), c.expected, 1e-5f);
    }
}

TEST(Converter, ReverseUndoesForwardWithTheDefaults)
{
    const Settings defaults;
    const ForwardQuorallix fwd = forward(defaults);
    const ReverseQuorallix rev = reverse(defaults);
    expectNear(rev.convert(V3f(0.949308f, 0.967043f, 0.963718f)), V3f(1, 1, 1), 1e-5f);
    for (float v : {1.0f, 0.5f})
        expectNear(rev.convert(fwd.convert(V3f(v, v, v))), V3f(v, v, v), 1e-6f);
}

// Round trips return every channel to within 1e-5, except values at and just
// above the Rec. 709 threshold, where the curve's own discontinuity costs up to
// 2.5e-4 (0.081 itself decodes to 0.018, and the matrix round trip may lift
// that a hair onto the power segment on the way back).
TEST(Converter, RoundTripAcrossTheRange)
{
    const Settings defaults;
    const ForwardQuorallix fwd = forward(defaults);
    const ReverseQuorallix rev = reverse(defaults);
    for (float r = 0.0f; r <= 1.0f; r += 1.0f / 64) {
        for (float g : {0.0f, 0.081f, 0.0811f, 0.3f, 0.75f, 1.0f}) {
            const V3f in(r, g, 1.0f - r);
            const V3f back = rev.convert(fwd.convert(in));
            for (int i = 0; i < 3; ++i) {
                const bool nearThreshold = in[i] >= 0.081f && in[i] <= 0.081248f;
                EXPECT_NEAR(back[i], in[i], nearThreshold ? 2.5e-4f : 1e-5f) << in << " channel " << i;
            }
        }
    }
    const V3f back = rev.convert(fwd.convert(V3f(0.0811f, 0.0811f, 0.0811f)));
    EXPECT_NEAR(back.x, 0.080852f, 1e-5f);
}

// Every curve, space and adaptation goes there and back.
TEST(Converter, RoundTripForEverySetting)
{
    for (int curve = CURVE_SRGB; curve <= CURVE_GAMMA; ++curve) {
        for (int space = SPACE_SRGB; space <= SPACE_DCI_P3; ++space) {
            for (int adaptation = ADAPT_NONE; adaptation <= ADAPT_TEMPERATURE; ++adaptation) {
                for (bool normalize : {false, true}) {
                    Settings s;
                    s.curve = static_cast<ResponseCurve>(curve);
                    s.gamma = 1.8f;
                    s.space = static_cast<RgbSpace>(space);
                    s.adaptation = static_cast<AdaptationTarget>(adaptation);
                    s.temperature = 9300;
                    s.normalize = normalize;
                    s.xyzGamma = 2.2f;
                    const V3f in(0.7f, 0.4f, 0.2f);
                    SCOPED_TRACE(testing::Message() << curve << " " << space << " " << adaptation << " " << normalize);
                    expectNear(reverse(s).convert(forward(s).convert(in)), in, 2e-5f);
                }
            }
        }
    }
}

// Negative XYZ stays negative through the mirrored XYZ gamma, and nothing
// clamps on the way, so the round trip restores values outside [0, 1].
TEST(Converter, OutOfRangeValuesPassThroughWithoutClamping)
{
    Settings s;
    s.curve = CURVE_LINEAR;
    s.adaptation = ADAPT_NONE;
    s.normalize = false;
    const ReverseQuorallix rev = reverse(s);
    const V3f rgb = rev.convert(V3f(-0.5f, 0.0f, 0.0f));
    const M33f inverse = rgbToXyzMatrix(SPACE_SRGB).inverse(false);
    expectNear(rgb, V3f(-std::pow(0.5f, 2.6f) * inverse[0][0], -std::pow(0.5f, 2.6f) * inverse[0][1],
                        -std::pow(0.5f, 2.6f) * inverse[0][2]),
               1e-6f);
    for (const V3f& in : {V3f(-0.5f, 0.2f, 0.3f), V3f(2.0f, 1.5f, -0.25f)})
        expectNear(forward(s).convert(rev.convert(in)), in, 1e-5f);
}

TEST(Converter, InvalidTemperatureThrowsFromTheConstructorWithoutLeaking)
{
    EXPECT_THROW(std::unique_ptr<QuorallixBase>(new ReverseQuorallix(
                     CURVE_REC709, 2.2f, SPACE_SRGB, ADAPT_TEMPERATURE, 3999, true, 2.6f)),
                 Iex::LogicExc);
    EXPECT_THROW(std::unique_ptr<QuorallixBase>(new ForwardQuorallix(
                     CURVE_REC709, 2.2f, SPACE_SRGB, ADAPT_TEMPERATURE, 25001, true, 2.6f)),
                 Iex::LogicExc);
}
