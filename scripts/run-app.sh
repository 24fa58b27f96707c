#!/usr/bin/env bash
# Installs what is missing, builds the standalone app in Release and starts it.
# BUILD_ONLY=1 builds and stops there.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages
# A tree of its own: turning the tests off in the one scripts/test.sh uses would leave that tree
# building and running no tests at all.
BUILD_DIR="${BUILD_DIR:-$PROJECT_ROOT/build-app}"
configure_and_build "$BUILD_DIR" -DTOLVANE_TESTS=OFF -DTOLVANE_BENCH=OFF

APP="$BUILD_DIR/TolvaneSiren_artefacts/Release/Standalone/Tolvane Siren"
if [ "${BUILD_ONLY:-0}" = "1" ]; then
  echo "Built: $APP"
  exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Tolvane Siren needs a graphical display (DISPLAY is not set); built at: $APP"
  exit 1
fi
exec "$APP" "$@"
