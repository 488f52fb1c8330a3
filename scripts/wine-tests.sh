#!/usr/bin/env bash
# Runs the Windows build's tests under wine, in a throw-away prefix.
set -euo pipefail
BUILD_WIN=$1
export WINEDEBUG=-all
export WINEPREFIX=$(mktemp -d /tmp/tovik-wine-XXXXXX)
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
# Bring the prefix up once, so the test processes do not race to create it.
/usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 || true
ctest --test-dir "$BUILD_WIN" -j "${TOVIK_JOBS:-$(nproc)}" --output-on-failure --timeout 900
