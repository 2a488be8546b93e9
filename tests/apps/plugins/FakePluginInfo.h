// What the stand-in plug-ins report at global setup, shared with the
// generator of their registration resources so that the two agree.
#pragma once

#include "host/HostApi.h"

namespace quorallix::test {

constexpr A_u_long FAKE_PLUGIN_VERSION = PF_VERSION(1, 0, 0, PF_Stage_DEVELOP, 0);
constexpr A_long FAKE_PLUGIN_OUT_FLAGS = PF_OutFlag_DEEP_COLOR_AWARE;
constexpr A_long FAKE_PLUGIN_OUT_FLAGS2 = PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE;

} // namespace quorallix::test
