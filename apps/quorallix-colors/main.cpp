// Prints the forward and reverse conversion of a few reference colours with
// the effect's default settings: Rec. 709 curve, sRGB / Rec. 709 primaries,
// adapted to a 5900 K daylight white, normalised, XYZ gamma 2.6.
#include "core/Converter.h"

#include <cstdio>

using namespace quorallix;

int main()
{
    const ForwardQuorallix forward(CURVE_REC709, 2.2f, SPACE_SRGB, ADAPT_TEMPERATURE, 5900, true, 2.6f);
    const ReverseQuorallix reverse(CURVE_REC709, 2.2f, SPACE_SRGB, ADAPT_TEMPERATURE, 5900, true, 2.6f);

    struct Reference {
        const char* name;
        V3f rgb;
    };
    const Reference colours[] = {
        {"white", V3f(1, 1, 1)},      {"50% grey", V3f(0.5f, 0.5f, 0.5f)},
        {"18% grey", V3f(0.18f, 0.18f, 0.18f)}, {"black", V3f(0, 0, 0)},
        {"red", V3f(1, 0, 0)},        {"green", V3f(0, 1, 0)},
        {"blue", V3f(0, 0, 1)},       {"skin", V3f(0.8f, 0.6f, 0.5f)},
    };

    std::printf("Rec. 709 RGB -> X'Y'Z' (5900 K, normalised, XYZ gamma 2.6) -> RGB\n");
    std::printf("%-10s %-26s %-26s %s\n", "colour", "RGB", "X'Y'Z'", "RGB again");
    for (const Reference& c : colours) {
        const V3f xyz = forward.convert(c.rgb);
        const V3f back = reverse.convert(xyz);
        std::printf("%-10s %.6f %.6f %.6f   %.6f %.6f %.6f   %.6f %.6f %.6f\n", c.name, c.rgb.x,
                    c.rgb.y, c.rgb.z, xyz.x, xyz.y, xyz.z, back.x, back.y, back.z);
    }
    return 0;
}
