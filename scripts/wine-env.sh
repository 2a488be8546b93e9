# Wine environment for running the Windows test programs, headless.
#
# Source it from bash:   . scripts/wine-env.sh [--idle-exit SECONDS]
#
# It exports WINEPREFIX (a prefix of the project's own, created on first use
# with `wineboot -i`), WINEDEBUG=-all and DLL overrides that keep wine from
# offering to install Mono or Gecko and from starting winedbg when a program
# crashes (a crash then just fails the test). It then starts a wineserver for
# the prefix, unless one runs already, so that the many short test processes
# ctest starts do not each pay for a server start-up. The server stays until
# quorallix_wine_stop (or `wineserver -k` with the same WINEPREFIX) ends it,
# or, with --idle-exit, until it has been idle that many seconds.
#
# Wine's own background processes (services.exe and the rest) are started
# here too, with their standard streams on /dev/null. Otherwise the first
# test program would start them, they would inherit its stdout and stderr,
# and ctest, which reads a test's output until the last writer closes it,
# would wait for as long as the server lives.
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

# Creates the prefix unless a complete one is there, and starts the server
# and wine's background processes unless a server runs. $1: seconds the
# server stays when idle, empty for ever. Serialised with a lock, as the
# test programs of a parallel build or test run may all ask at once.
quorallix_wine_start() {
  mkdir -p "$(dirname "$WINEPREFIX")" || return
  (
    flock 9 || exit
    if [ ! -f "$WINEPREFIX/.quorallix-ready" ]; then
      # A prefix without the marker is a half-made one: start again.
      if [ -d "$WINEPREFIX" ]; then
        wineserver -k >/dev/null 2>&1 9>&- || true
        rm -rf "$WINEPREFIX"
      fi
      env -u DISPLAY -u WAYLAND_DISPLAY wineboot -i </dev/null >/dev/null 2>&1 9>&- || exit
      # wineboot returns before the server has written the registry out.
      wineserver -w || exit
      touch "$WINEPREFIX/.quorallix-ready"
    fi
    # Fails (status 2) when a server for the prefix runs already. What is
    # started here outlives the lock, so it must not hold the lock's file.
    if wineserver "-p$1" </dev/null >/dev/null 2>&1 9>&-; then
      env -u DISPLAY -u WAYLAND_DISPLAY wineboot </dev/null >/dev/null 2>&1 9>&- || exit
    fi
  ) 9>"$WINEPREFIX.lock"
}

# Ends the prefix's wineserver and any wine process still using it.
quorallix_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
}

if [ "${1:-}" = "--idle-exit" ]; then
  _quorallix_idle=${2:?--idle-exit needs a number of seconds}
else
  _quorallix_idle=
fi
if ! quorallix_wine_start "$_quorallix_idle"; then
  echo "wine-env.sh: could not set up wine in $WINEPREFIX" >&2
  unset _quorallix_idle
  return 1 2>/dev/null || exit 1
fi
unset _quorallix_idle
