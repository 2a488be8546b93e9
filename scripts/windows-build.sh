#!/usr/bin/env bash
# The Windows cross-build from start to finish, on Debian 12 as root:
#   1. installs the packages it needs (scripts/install-windows-packages.sh);
#   2. builds Imath and Iex for Windows from Debian's source packages
#      (scripts/build-windows-deps.sh; cached);
#   3. configures and builds the `windows` preset;
#   4. runs its tests under wine with ctest.
# Wine is set up (scripts/wine-env.sh) before the build, because the build
# itself runs Windows programs: test discovery and the resource generator.
# Any arguments are passed on to ctest. Prints how long each step took.
#
# Settings, from the environment (see the scripts above):
#   QUORALLIX_WINDOWS_CACHE, QUORALLIX_WINDOWS_PREFIX, QUORALLIX_WINEPREFIX
set -euo pipefail
cd "$(dirname "$0")/.."

export QUORALLIX_WINDOWS_CACHE=${QUORALLIX_WINDOWS_CACHE:-$PWD/.cache-windows}
export QUORALLIX_WINDOWS_PREFIX=${QUORALLIX_WINDOWS_PREFIX:-$QUORALLIX_WINDOWS_CACHE/prefix}

timings=()
step() {
  local name=$1
  shift
  echo "== windows-build: $name"
  local start=$SECONDS
  "$@"
  timings+=("$(printf '%-28s %4ds' "$name" $((SECONDS - start)))")
}
report() {
  echo "== windows-build: step times"
  printf '   %s\n' "${timings[@]}"
}

wine_setup() {
  # shellcheck source=wine-env.sh
  . scripts/wine-env.sh
  trap 'quorallix_wine_stop; report' EXIT
}

trap report EXIT
step "packages" scripts/install-windows-packages.sh
step "dependencies (Imath, Iex)" scripts/build-windows-deps.sh
step "configure" cmake --preset windows -DCMAKE_FIND_ROOT_PATH="$QUORALLIX_WINDOWS_PREFIX"
step "wine prefix and server" wine_setup
step "build" cmake --build --preset windows
# Now and then wine fails to start one of the many short test processes under
# parallel load: the test then ends at once with no output at all. Such a test
# runs once more; the tests are deterministic, so a real failure fails again.
step "test" ctest --preset windows --repeat until-pass:2 "$@"
