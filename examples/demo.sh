#!/usr/bin/env bash
# Populates the demo prefix (run inside it) and scans it, as a table and as JSON.
# Usage: demo.sh KZRSCAN-EXE
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
wine regedit /S "Z:${here//\//\\}\\demo.reg" </dev/null >/dev/null 2>&1
"$here/make-files.sh"
wine "$1" </dev/null
echo
wine "$1" --json </dev/null
