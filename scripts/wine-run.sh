#!/usr/bin/env bash
# Runs one Windows program under wine, headless, in the project's wine prefix
# (see wine-env.sh). This is the CMAKE_CROSSCOMPILING_EMULATOR of the Windows
# toolchain, so the build (test discovery, generators) and ctest call it for
# every Windows program they run. Where no wineserver runs yet for the prefix
# it starts one that ends after a minute without clients.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh" --idle-exit 60
exec env -u DISPLAY -u WAYLAND_DISPLAY wine "$@"
