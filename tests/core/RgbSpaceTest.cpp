#include "MatrixExpect.h"

#include "core/RgbSpace.h"

#include <thread>
#include <vector>

using namespace quorallix;
using quorallix::test::ColumnForm;
using quorallix::test::expectColumnForm;

namespace {

const ColumnForm SRGB = {0.4124f, 0.3576f, 0.1805f, 0.2126f, 0.7152f, 0.0722f, 0.0193f, 0.1192f, 0.9505f};
const ColumnForm PROPHOTO = {0.797636f, 0.135178f, 0.031336f, 0.288021f, 0.711854f, 0.000103f, 0, 0, 0.824878f};
const ColumnForm DCI_P3 = {0.4451698f, 0.2771344f, 0.1722827f, 0.2094917f, 0.7215953f,
                           0.0689131f, 0,          0.0470606f, 0.9073554f};

} // namespace

TEST(RgbSpace, UnadaptedMatrices)
{
    struct Case {
        int space;
        ColumnForm expected;
    };
    const Case cases[] = {{SPACE_SRGB, SRGB}, {SPACE_PROPHOTO, PROPHOTO}, {SPACE_DCI_P3, DCI_P3},
                          {3, SRGB}, {-1, SRGB}}; // unknown spaces fall back to sRGB
    for (const Case& c : cases) {
        SCOPED_TRACE(c.space);
        expectColumnForm(rgbToXyzMatrix(static_cast<RgbSpace>(c.space)), c.expected, 1e-5f);
    }
}

TEST(RgbSpace, SrgbTableIsKeptExactly)
{
    const M33f m = rgbToXyzMatrix(SPACE_SRGB);
    EXPECT_EQ(m[0][0], 0.4124f);
    EXPECT_EQ(m[1][0], 0.3576f);
    EXPECT_EQ(m[2][2], 0.9505f);
    const V3f white = V3f(1, 1, 1) * m;
    EXPECT_NEAR(white.x, 0.9505f, 1e-6f);
    EXPECT_NEAR(white.y, 1.0f, 1e-6f);
    EXPECT_NEAR(white.z, 1.089f, 1e-6f);
}

// Adapting to the source's own white leaves the matrix as it was, up to the
// rounding of the Bradford tables.
TEST(RgbSpace, AdaptingToTheSourceWhiteIsNearlyIdentity)
{
    const V3f d65(0.3127f / 0.329f, 1.0f, (1.0f - 0.3127f - 0.329f) / 0.329f);
    expectColumnForm(rgbToXyzMatrix(SPACE_SRGB, d65), SRGB, 2e-5f);
}

TEST(RgbSpace, TablesBuildOnceUnderConcurrentFirstUse)
{
    std::vector<std::thread> threads;
    std::vector<M33f> results(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&results, i] { results[i] = rgbToXyzMatrix(static_cast<RgbSpace>(i % 3)); });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(results[i], rgbToXyzMatrix(static_cast<RgbSpace>(i % 3)));
}
