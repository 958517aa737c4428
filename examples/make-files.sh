#!/usr/bin/env bash
# Creates the demo's product files in $WINEPREFIX at sizes the library knows:
# the codec library (680960 bytes: codec 5.1.1, free edition) and the tool's
# executable (404480 bytes: release 1.0.2p). Only their sizes matter.
set -euo pipefail
drive="$WINEPREFIX/drive_c"
truncate -s 680960 "$drive/windows/system32/Zelto.dll"
mkdir -p "$drive/Program Files/Ostrabel/Zelto Forge"
truncate -s 404480 "$drive/Program Files/Ostrabel/Zelto Forge/ZeltoForge.exe"
