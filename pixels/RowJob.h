// The record every row-processor call receives for one render.
#pragma once

#include <cstdint>

namespace quorallix {

class QuorallixBase;

struct RowJob {
    int32_t width = 0;                          // pixels to convert per row
    const QuorallixBase* converter = nullptr;   // not owned
};

} // namespace quorallix
