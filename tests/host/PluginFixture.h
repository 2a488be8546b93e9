// A freshly loaded plug-in in an emulated host, for tests that drive it
// through PluginMain only.
#pragma once

#include "emulator/EffectHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorallix::test {

inline std::unique_ptr<emulator::EffectHost> loadPlugin(emulator::HostKind kind = emulator::HostKind::AfterEffects)
{
    return std::make_unique<emulator::EffectHost>(QUORALLIX_PLUGIN_PATH, kind);
}

} // namespace quorallix::test
