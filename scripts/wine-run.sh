#!/usr/bin/env bash
# Runs one Windows program under wine, headless, in the project's wine prefix
# (see wine-env.sh). This is the CMAKE_CROSSCOMPILING_EMULATOR of the Windows
# toolchain, so gtest_discover_tests and ctest call it for every test program.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh" --no-server
exec env -u DISPLAY -u WAYLAND_DISPLAY wine "$@"
