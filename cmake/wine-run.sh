#!/usr/bin/env bash
# Runs a command with Wine set up in a prefix of its own (in the build tree):
# the server is started once and kept for the whole command, the prefix is
# booted first, and the server is stopped when the command ends. The prefix is
# a 32-bit Windows, or with --win64 a 64-bit one where 32-bit programs run
# under WoW64.
# Usage: wine-run.sh [--win64] PREFIX-DIR COMMAND [ARGS...]
set -euo pipefail

export WINEARCH=win32
if [ "${1:-}" = --win64 ]; then
    WINEARCH=win64
    shift
fi
export WINEPREFIX="$(mkdir -p "$1" && cd "$1" && pwd)"
shift
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree=;mshtml='

trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot </dev/null >/dev/null 2>&1
"$@"
