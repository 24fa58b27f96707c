#!/usr/bin/env bash
# Installs what is missing, builds the standalone app in Release and starts it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages
BUILD_DIR="${BUILD_DIR:-$PROJECT_ROOT/build}"
configure_and_build "$BUILD_DIR" -DTOLVANE_TESTS=OFF -DTOLVANE_BENCH=OFF

APP="$BUILD_DIR/TolvaneSiren_artefacts/Release/Standalone/Tolvane Siren"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Tolvane Siren needs a graphical display (DISPLAY is not set); built at: $APP"
  exit 1
fi
exec "$APP" "$@"
