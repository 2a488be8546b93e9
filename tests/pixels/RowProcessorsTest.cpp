#include "pixels/RowProcessors.h"

#include "core/Converter.h"
#include "pixels/ChannelCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace quorallix;

namespace {

// A converter that hands back what it is given and records the last input.
class PassThrough final : public QuorallixBase {
public:
    PassThrough() : QuorallixBase(SPACE_SRGB, ADAPT_NONE, 0) {}
    V3f convert(const V3f& in) const override
    {
        last = in;
        return in;
    }
    mutable V3f last;
};

// A converter that always returns the same triple.
class Constant final : public QuorallixBase {
public:
    explicit Constant(V3f value) : QuorallixBase(SPACE_SRGB, ADAPT_NONE, 0), value(value) {}
    V3f convert(const V3f&) const override { return value; }
    V3f value;
};

// Moves each channel into another position, to show which result lands where.
class Rotate final : public QuorallixBase {
public:
    Rotate() : QuorallixBase(SPACE_SRGB, ADAPT_NONE, 0) {}
    V3f convert(const V3f& in) const override { return V3f(in.y, in.z, in.x * 0.5f); }
};

template <typename ChannelT, typename CodecT, int RPos, int GPos, int BPos, int APos>
struct Layout {
    using Channel = ChannelT;
    using Codec = CodecT;
    static constexpr int R = RPos, G = GPos, B = BPos, A = APos;
};

struct ARGB8 : Layout<uint8_t, Codec8, 1, 2, 3, 0> {
    static constexpr RowProcessorFn process = processRowARGB8;
};
struct ARGB16 : Layout<uint16_t, Codec16, 1, 2, 3, 0> {
    static constexpr RowProcessorFn process = processRowARGB16;
};
struct ARGBFloat : Layout<float, CodecFloat, 1, 2, 3, 0> {
    static constexpr RowProcessorFn process = processRowARGBFloat;
};
struct BGRA8 : Layout<uint8_t, Codec8, 2, 1, 0, 3> {
    static constexpr RowProcessorFn process = processRowBGRA8;
};
struct BGRA16 : Layout<uint16_t, Codec16, 2, 1, 0, 3> {
    static constexpr RowProcessorFn process = processRowBGRA16;
};
struct BGRAFloat : Layout<float, CodecFloat, 2, 1, 0, 3> {
    static constexpr RowProcessorFn process = processRowBGRAFloat;
};

template <typename L>
class RowProcessorTest : public testing::Test {
protected:
    using Channel = typename L::Channel;

    // A row of `width` pixels with a guard pixel on each side.
    struct Row {
        explicit Row(int width, Channel fill) : data(size_t(width + 2) * 4, fill) {}
        Channel* pixels() { return data.data() + 4; }
        Channel* pixel(int i) { return pixels() + i * 4; }
        std::vector<Channel> data;
    };

    static int32_t run(const QuorallixBase& converter, int32_t width, void* in, void* out)
    {
        RowJob job;
        job.width = width;
        job.converter = &converter;
        return L::process(&job, 7, 11, in, out);
    }

    static void set(Channel* px, Channel r, Channel g, Channel b, Channel a)
    {
        px[L::R] = r;
        px[L::G] = g;
        px[L::B] = b;
        px[L::A] = a;
    }
};

using Layouts = testing::Types<ARGB8, ARGB16, ARGBFloat, BGRA8, BGRA16, BGRAFloat>;
TYPED_TEST_SUITE(RowProcessorTest, Layouts);

TYPED_TEST(RowProcessorTest, WidthZeroOrLessTouchesNothing)
{
    using Row = typename TestFixture::Row;
    using Channel = typename TypeParam::Channel;
    PassThrough identity;
    for (int32_t width : {0, -1, -1000, std::numeric_limits<int32_t>::min()}) {
        Row in(1, Channel(3)), out(1, Channel(9));
        EXPECT_EQ(this->run(identity, width, in.pixels(), out.pixels()), 0);
        for (Channel c : out.data)
            EXPECT_EQ(c, Channel(9));
    }
}

// Each result goes to its own channel position, alpha is copied, and nothing
// beyond the row's width pixels is written.
TYPED_TEST(RowProcessorTest, WritesResultsToTheirChannelsWithinTheRow)
{
    using Row = typename TestFixture::Row;
    using Channel = typename TypeParam::Channel;
    const float full = std::is_same_v<Channel, float> ? 1.0f : std::is_same_v<Channel, uint8_t> ? 255.0f : 32768.0f;
    Rotate rotate;
    const int width = 5;
    Row in(width, Channel(0)), out(width, Channel(7));
    for (int i = 0; i < width; ++i)
        this->set(in.pixel(i), Channel(full * 0.2f), Channel(full * 0.4f), Channel(full * 0.8f), Channel(full * 0.5f + i));
    EXPECT_EQ(this->run(rotate, width, in.pixels(), out.pixels()), 0);
    for (int i = 0; i < width; ++i) {
        const Channel* px = out.pixel(i);
        EXPECT_NEAR(float(px[TypeParam::R]), float(in.pixel(i)[TypeParam::G]), 1.0f);
        EXPECT_NEAR(float(px[TypeParam::G]), float(in.pixel(i)[TypeParam::B]), 1.0f);
        EXPECT_NEAR(float(px[TypeParam::B]), float(in.pixel(i)[TypeParam::R]) * 0.5f, 1.0f);
        EXPECT_EQ(px[TypeParam::A], in.pixel(i)[TypeParam::A]);
    }
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(out.data[c], Channel(7)) << "guard before the row";
        EXPECT_EQ(out.data[(width + 1) * 4 + c], Channel(7)) << "guard after the row";
    }
}

// Converting in place gives the same pixels as converting into another row.
TYPED_TEST(RowProcessorTest, InAndOutMayBeTheSameRow)
{
    using Row = typename TestFixture::Row;
    using Channel = typename TypeParam::Channel;
    const ForwardQuorallix converter(CURVE_SRGB, 2.2f, SPACE_DCI_P3, ADAPT_D65, 0, true, 2.6f);
    const int width = 16;
    Row row(width, Channel(0));
    for (int i = 0; i < width; ++i) {
        Channel* px = row.pixels() + i * 4;
        for (int c = 0; c < 4; ++c)
            px[c] = std::is_same_v<Channel, float> ? Channel(i * 0.06f + c * 0.1f) : Channel(i * 13 + c * 40);
    }
    Row separate(width, Channel(0));
    this->run(converter, width, row.pixels(), separate.pixels());
    this->run(converter, width, row.pixels(), row.pixels());
    EXPECT_EQ(std::memcmp(row.data.data(), separate.data.data(), row.data.size() * sizeof(Channel)), 0);
}

TYPED_TEST(RowProcessorTest, AlphaIsNeverAlteredWhereColoursClip)
{
    using Row = typename TestFixture::Row;
    using Channel = typename TypeParam::Channel;
    const Channel alphas[] = {Channel(0), Channel(1), Channel(77), std::numeric_limits<Channel>::max()};
    for (const V3f& result : {V3f(-5, -5, -5), V3f(5, 5, 5), V3f(NAN, NAN, NAN)}) {
        Constant converter(result);
        Row in(4, Channel(0)), out(4, Channel(0));
        for (int i = 0; i < 4; ++i)
            in.pixel(i)[TypeParam::A] = alphas[i];
        this->run(converter, 4, in.pixels(), out.pixels());
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(std::memcmp(&out.pixel(i)[TypeParam::A], &alphas[i], sizeof(Channel)), 0);
        }
    }
}

// Same pixel values, same colour results, in both channel orders of a depth.
TEST(RowProcessors, ArgbAndBgraOfOneDepthAgree)
{
    const ReverseQuorallix converter(CURVE_PROPHOTO, 2.2f, SPACE_PROPHOTO, ADAPT_TEMPERATURE, 4500, false, 2.2f);
    RowJob job{64, &converter};
    auto compare = [&](auto channel, RowProcessorFn argb, RowProcessorFn bgra, auto value) {
        using Channel = decltype(channel);
        std::vector<Channel> a(64 * 4), b(64 * 4), aOut(64 * 4), bOut(64 * 4);
        for (int i = 0; i < 64; ++i) {
            const Channel r = value(i), g = value(i * 5 + 1), bl = value(i * 11 + 2), al = value(i + 3);
            a[i * 4 + 0] = al, a[i * 4 + 1] = r, a[i * 4 + 2] = g, a[i * 4 + 3] = bl;
            b[i * 4 + 0] = bl, b[i * 4 + 1] = g, b[i * 4 + 2] = r, b[i * 4 + 3] = al;
        }
        argb(&job, 0, 0, a.data(), aOut.data());
        bgra(&job, 0, 0, b.data(), bOut.data());
        for (int i = 0; i < 64; ++i) {
            EXPECT_EQ(aOut[i * 4 + 0], bOut[i * 4 + 3]);
            EXPECT_EQ(aOut[i * 4 + 1], bOut[i * 4 + 2]);
            EXPECT_EQ(aOut[i * 4 + 2], bOut[i * 4 + 1]);
            EXPECT_EQ(aOut[i * 4 + 3], bOut[i * 4 + 0]);
        }
    };
    compare(uint8_t{}, processRowARGB8, processRowBGRA8, [](int i) { return uint8_t(i * 37 % 256); });
    compare(uint16_t{}, processRowARGB16, processRowBGRA16, [](int i) { return uint16_t(i * 1031 % 40000); });
    compare(float{}, processRowARGBFloat, processRowBGRAFloat, [](int i) { return float(i % 17) / 12.0f - 0.2f; });
}

// With an identity converter every in-range integer code value survives, and
// 16-bit values above full scale come back clamped.
TEST(RowProcessors, IdentityKeepsEveryIntegerCodeValue)
{
    PassThrough identity;
    RowJob job{256, &identity};
    std::vector<uint8_t> in8(256 * 4), out8(256 * 4);
    for (int v = 0; v < 256; ++v)
        in8[v * 4 + 1] = in8[v * 4 + 2] = in8[v * 4 + 3] = uint8_t(v);
    processRowARGB8(&job, 0, 0, in8.data(), out8.data());
    EXPECT_EQ(in8, out8);

    const int count = 65536;
    job.width = count;
    std::vector<uint16_t> in16(count * 4), out16(count * 4);
    for (int v = 0; v < count; ++v)
        in16[v * 4] = in16[v * 4 + 1] = in16[v * 4 + 2] = uint16_t(v);
    processRowBGRA16(&job, 0, 0, in16.data(), out16.data());
    for (int v = 0; v < count; ++v) {
        const uint16_t expected = uint16_t(v <= 32768 ? v : 32768);
        ASSERT_EQ(out16[v * 4], expected) << v;
        ASSERT_EQ(out16[v * 4 + 2], expected) << v;
    }
    EXPECT_NEAR(identity.last.x, 65535.0f / 32768.0f, 0.0f); // read unclamped: 1.999969
    EXPECT_NEAR(identity.last.x, 1.999969f, 1e-6f);
}

TEST(RowProcessors, FloatValuesPassBitForBit)
{
    PassThrough identity;
    const float specials[] = {-0.0f, -2.5f, 0.5f, 7.0f, std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::denorm_min()};
    const int n = sizeof specials / sizeof specials[0];
    std::vector<float> in(n * 4), out(n * 4);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            in[i * 4 + c] = specials[(i + c) % n];
    RowJob job{n, &identity};
    processRowARGBFloat(&job, 0, 0, in.data(), out.data());
    EXPECT_EQ(std::memcmp(in.data(), out.data(), in.size() * sizeof(float)), 0);
    std::fill(out.begin(), out.end(), 0.0f);
    processRowBGRAFloat(&job, 0, 0, in.data(), out.data());
    EXPECT_EQ(std::memcmp(in.data(), out.data(), in.size() * sizeof(float)), 0);
}

// Storing a result: clamp to [0, 1], scale, add 0.5, truncate; NaN becomes 0.
TEST(ChannelCodec, StoresScaledClampedAndRounded)
{
    struct Case {
        float f;
        uint8_t eight;
        uint16_t sixteen;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.5f, 128, 16384},  {1.0f, 255, 32768},     {1.5f, 255, 32768},  {inf, 255, 32768},
        {0.0f, 0, 0},        {-0.25f, 0, 0},         {-inf, 0, 0},        {nan, 0, 0},
        {1.0f / 255.0f, 1, 129}, {0.4999f / 255.0f, 0, 64}, {0.5f / 32768.0f, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Codec8::floatToChannel(c.f), c.eight) << c.f;
        EXPECT_EQ(Codec16::floatToChannel(c.f), c.sixteen) << c.f;
    }
    EXPECT_EQ(Codec8::channelToFloat(255), 1.0f);
    EXPECT_EQ(Codec8::channelToFloat(51), 51.0f / 255.0f);
    EXPECT_EQ(Codec16::channelToFloat(16384), 0.5f);
    EXPECT_EQ(Codec16::channelToFloat(65535), 65535.0f / 32768.0f);
}

// NaN and infinities from the converter become 0 or full scale in integer
// layouts and pass unchanged in float layouts.
TEST(RowProcessors, NonFiniteResults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Constant converter(V3f(nan, inf, -inf));
    RowJob job{1, &converter};
    uint8_t in8[4] = {9, 9, 9, 9}, out8[4] = {};
    processRowARGB8(&job, 0, 0, in8, out8);
    EXPECT_EQ(out8[1], 0);
    EXPECT_EQ(out8[2], 255);
    EXPECT_EQ(out8[3], 0);
    uint16_t in16[4] = {9, 9, 9, 9}, out16[4] = {};
    processRowBGRA16(&job, 0, 0, in16, out16);
    EXPECT_EQ(out16[2], 0);
    EXPECT_EQ(out16[1], 32768);
    EXPECT_EQ(out16[0], 0);
    float inF[4] = {}, outF[4] = {};
    processRowARGBFloat(&job, 0, 0, inF, outF);
    EXPECT_TRUE(std::isnan(outF[1]));
    EXPECT_EQ(outF[2], inf);
    EXPECT_EQ(outF[3], -inf);
}

} // namespace
