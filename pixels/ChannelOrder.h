// Channel orders: the position of each channel within a four-channel pixel,
// position 0 at the lowest address.
#pragma once

namespace quorallix {

struct OrderARGB {
    static constexpr int A = 0, R = 1, G = 2, B = 3;
};

struct OrderBGRA {
    static constexpr int B = 0, G = 1, R = 2, A = 3;
};

} // namespace quorallix
