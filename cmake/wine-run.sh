#!/usr/bin/env bash
# Runs a command with Wine set up in the build tree's own prefix: the server is
# started once and kept for the whole command, the prefix is booted first, and
# the server is stopped when the command ends.
# Usage: wine-run.sh PREFIX-DIR COMMAND [ARGS...]
set -euo pipefail

export WINEPREFIX="$(mkdir -p "$1" && cd "$1" && pwd)"
shift
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree=;mshtml='

trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot </dev/null >/dev/null 2>&1
"$@"
