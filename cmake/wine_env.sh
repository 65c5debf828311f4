#!/bin/sh
# Runs a command with a build's own 32-bit Wine prefix.
#   wine_env.sh PREFIX_DIR COMMAND...          runs the command
#   wine_env.sh PREFIX_DIR --quiet COMMAND...  runs it with no output, and succeeds
#   wine_env.sh PREFIX_DIR --start-server      starts a persistent wineserver
set -u
export WINEPREFIX="$1" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
shift
# The server and Wine's own services start here and not with the first test:
# they outlive it and would hold CTest's output pipe open.
if [ "${1-}" = --start-server ]; then
  wineserver -p >/dev/null 2>&1 </dev/null
  wineboot >/dev/null 2>&1 </dev/null
  exit 0
fi
if [ "${1-}" = --quiet ]; then
  shift
  "$@" >/dev/null 2>&1 </dev/null
  exit 0
fi
exec "$@"
