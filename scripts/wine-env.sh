# Wine environment for running the Windows test programs, headless.
#
# Source it from bash:   . scripts/wine-env.sh [--no-server]
#
# It exports WINEPREFIX (a prefix of the project's own, created on first use
# with `wineboot -i`), WINEDEBUG=-all and DLL overrides that keep wine from
# offering to install Mono or Gecko and from starting winedbg when a program
# crashes (a crash then just fails the test). Unless --no-server is given it
# also starts a persistent wineserver for the prefix, so that the many short
# test processes that ctest starts do not each pay for a server start-up;
# call quorallix_wine_stop (or `wineserver -k` with the same WINEPREFIX) to
# end it.
#
# Settings, from the environment:
#   QUORALLIX_WINDOWS_CACHE  cache directory (default: <repo>/.cache-windows)
#   QUORALLIX_WINEPREFIX     wine prefix (default: $QUORALLIX_WINDOWS_CACHE/wineprefix)

_quorallix_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export QUORALLIX_WINDOWS_CACHE=${QUORALLIX_WINDOWS_CACHE:-$_quorallix_repo/.cache-windows}
export WINEPREFIX=${QUORALLIX_WINEPREFIX:-$QUORALLIX_WINDOWS_CACHE/wineprefix}
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset _quorallix_repo

# Creates the prefix unless a complete one is there. Serialised with a lock:
# the first test programs of a parallel build may ask for it at the same time.
quorallix_wine_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")" || return
  (
    flock 9 || exit
    [ -f "$WINEPREFIX/.quorallix-ready" ] && exit 0
    # A prefix without the marker is a half-made one: start again.
    if [ -d "$WINEPREFIX" ]; then
      wineserver -k >/dev/null 2>&1 || true
      rm -rf "$WINEPREFIX"
    fi
    env -u DISPLAY -u WAYLAND_DISPLAY wineboot -i </dev/null >/dev/null 2>&1 || exit
    # wineboot returns before the server has written the registry out.
    wineserver -w || exit
    touch "$WINEPREFIX/.quorallix-ready"
  ) 9>"$WINEPREFIX.lock"
}

# Starts a persistent wineserver for the prefix; does nothing if one runs.
quorallix_wine_start() {
  wineserver -p </dev/null >/dev/null 2>&1 || true
}

# Ends the prefix's wineserver and any wine process still using it.
quorallix_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
}

if quorallix_wine_prefix; then
  if [ "${1:-}" != "--no-server" ]; then
    quorallix_wine_start
  fi
else
  echo "wine-env.sh: could not create the wine prefix $WINEPREFIX" >&2
  return 1 2>/dev/null || exit 1
fi
