// The six row processors, one per pixel layout, in the shape of the host's
// iterate pixel function: (refcon = RowJob*, x, y, first input pixel of the
// row, first output pixel of the row) -> error code, always 0.
#pragma once

#include "pixels/RowJob.h"

#include <cstdint>

namespace quorallix {

using RowProcessorFn = int32_t (*)(void* refcon, int32_t x, int32_t y, void* in, void* out);

int32_t processRowARGB8(void* refcon, int32_t x, int32_t y, void* in, void* out);
int32_t processRowARGB16(void* refcon, int32_t x, int32_t y, void* in, void* out);
int32_t processRowARGBFloat(void* refcon, int32_t x, int32_t y, void* in, void* out);
int32_t processRowBGRA8(void* refcon, int32_t x, int32_t y, void* in, void* out);
int32_t processRowBGRA16(void* refcon, int32_t x, int32_t y, void* in, void* out);
int32_t processRowBGRAFloat(void* refcon, int32_t x, int32_t y, void* in, void* out);

} // namespace quorallix
