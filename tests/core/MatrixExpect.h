// Compares a row-form matrix with a table written in column form.
#pragma once

#include "core/RgbSpace.h"

#include <gtest/gtest.h>

#include <array>

namespace quorallix::test {

using ColumnForm = std::array<float, 9>;

inline void expectColumnForm(const M33f& rowForm, const ColumnForm& expected, float tolerance)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(rowForm[c][r], expected[r * 3 + c], tolerance) << "column-form [" << r << "][" << c << "]";
}

} // namespace quorallix::test
