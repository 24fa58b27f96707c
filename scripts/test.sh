#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with CTest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages
BUILD_DIR="${BUILD_DIR:-$PROJECT_ROOT/build}"
configure_and_build "$BUILD_DIR"

# Tests that open windows need a display: run the whole suite inside a virtual one.
cd "$BUILD_DIR"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
