#include "MatrixExpect.h"

#include "core/ChromaticAdaptation.h"

#include <Iex.h>

#include <string>

using namespace quorallix;
using quorallix::test::ColumnForm;
using quorallix::test::expectColumnForm;

TEST(ChromaticAdaptation, AdaptedMatrices)
{
    struct Case {
        RgbSpace space;
        AdaptationTarget adaptation;
        int32_t temperature;
        ColumnForm expected;
    };
    const Case cases[] = {
        {SPACE_SRGB, ADAPT_NONE, 0,
         {0.4124f, 0.3576f, 0.1805f, 0.2126f, 0.7152f, 0.0722f, 0.0193f, 0.1192f, 0.9505f}},
        {SPACE_SRGB, ADAPT_D50, 0,
         {0.436076f, 0.385169f, 0.143101f, 0.222455f, 0.716918f, 0.060628f, 0.013900f, 0.097086f, 0.714075f}},
        {SPACE_SRGB, ADAPT_TEMPERATURE, 5900,
         {0.420128f, 0.366350f, 0.166538f, 0.215855f, 0.716249f, 0.067896f, 0.017308f, 0.111072f, 0.862707f}},
        {SPACE_PROPHOTO, ADAPT_NONE, 0,
         {0.797636f, 0.135178f, 0.031336f, 0.288021f, 0.711854f, 0.000103f, 0, 0, 0.824878f}},
        {SPACE_DCI_P3, ADAPT_D65, 0,
         {0.459252f, 0.295792f, 0.195413f, 0.215150f, 0.709133f, 0.075716f, 0.000272f, 0.046940f, 1.041847f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "space " << c.space << " adaptation " << c.adaptation);
        expectColumnForm(adaptedRgbToXyz(c.space, c.adaptation, c.temperature), c.expected, 1e-5f);
    }
}

// Every adapted matrix keeps Y of white at 1 and sends white to the target white.
TEST(ChromaticAdaptation, WhiteMapsToTheDestinationWhite)
{
    struct Case {
        AdaptationTarget adaptation;
        V3f white;
    };
    const Case cases[] = {
        {ADAPT_D50, whiteFromChromaticity(0.3457f, 0.3585f)},
        {ADAPT_D55, whiteFromChromaticity(0.3324f, 0.3474f)},
        {ADAPT_D65, whiteFromChromaticity(0.3127f, 0.329f)},
        {ADAPT_TEMPERATURE, daylightWhite(6500)},
    };
    for (int space = SPACE_SRGB; space <= SPACE_DCI_P3; ++space) {
        for (const Case& c : cases) {
            const V3f w = V3f(1, 1, 1) * adaptedRgbToXyz(static_cast<RgbSpace>(space), c.adaptation, 6500);
            // The source tables are rounded to four decimals, so white is only
            // close to the destination.
            EXPECT_NEAR(w.x, c.white.x, 2e-3f) << space << " " << c.adaptation;
            EXPECT_NEAR(w.y, c.white.y, 2e-3f) << space << " " << c.adaptation;
            EXPECT_NEAR(w.z, c.white.z, 2e-3f) << space << " " << c.adaptation;
        }
    }
}

TEST(ChromaticAdaptation, DaylightWhites)
{
    struct Case {
        int32_t kelvin;
        V3f expected;
    };
    const Case cases[] = {
        {4000, V3f(0.996293f, 1, 0.609460f)},
        {5900, V3f(0.952968f, 1, 0.991138f)},
        {25000, V3f(0.980589f, 1, 1.944066f)},
    };
    for (const Case& c : cases) {
        const V3f w = daylightWhite(c.kelvin);
        EXPECT_NEAR(w.x, c.expected.x, 1e-5f) << c.kelvin;
        EXPECT_EQ(w.y, 1.0f) << c.kelvin;
        EXPECT_NEAR(w.z, c.expected.z, 1e-5f) << c.kelvin;
    }
}

// 7000 K belongs to the lower formula, 7001 K to the upper one; the two
// formulas do not meet exactly, so each side is checked against its own.
TEST(ChromaticAdaptation, DaylightFormulaChangesAbove7000K)
{
    auto whiteFromX = [](double x) {
        const double y = 2.87 * x - 3.0 * x * x - 0.275;
        return V3f(float(x * (1.0 / y)), 1.0f, float((1.0 - x - y) * (1.0 / y)));
    };
    auto lower = [](double t) {
        return (1e6 / (t * t)) * 2.9678 - (1e9 / (t * t * t)) * 4.607 + (1e3 / t) * 0.09911 + 0.244063;
    };
    auto upper = [](double t) {
        return (1e6 / (t * t)) * 1.9018 - (1e9 / (t * t * t)) * 2.0064 + (1e3 / t) * 0.24748 + 0.23704;
    };
    EXPECT_EQ(daylightWhite(7000), whiteFromX(lower(7000)));
    EXPECT_EQ(daylightWhite(7001), whiteFromX(upper(7001)));
    EXPECT_NE(whiteFromX(lower(7001)), whiteFromX(upper(7001)));
}

TEST(ChromaticAdaptation, TemperatureOutsideTheRangeIsRejected)
{
    for (int32_t kelvin : {3999, 25001, 0, -5900, INT32_MIN, INT32_MAX}) {
        try {
            daylightWhite(kelvin);
            ADD_FAILURE() << kelvin << " K was accepted";
        } catch (const Iex::LogicExc& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid temperature") << kelvin;
        }
        EXPECT_THROW(adaptedRgbToXyz(SPACE_SRGB, ADAPT_TEMPERATURE, kelvin), Iex::LogicExc);
        EXPECT_NO_THROW(adaptedRgbToXyz(SPACE_SRGB, ADAPT_D65, kelvin)); // read only for daylight
    }
}
