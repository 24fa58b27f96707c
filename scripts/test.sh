#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with CTest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages "${REALTIME_SANITIZER_PACKAGES[@]}"
BUILD_DIR="${BUILD_DIR:-$PROJECT_ROOT/build}"
# With the tests once more under the real-time sanitizer (label "realtime"): every processBlock
# inside a real-time context, where a lock, a sleep or an allocation fails the test.
configure_and_build "$BUILD_DIR" -DTOLVANE_REALTIME_SANITIZER=ON

# The fuzz targets are built with clang, which refuses some code that GCC accepts (the lane
# values of wider instruction sets): our sources must keep compiling there. Compiled only,
# beside the build (build -> build-fuzz).
BUILD_DIR="$BUILD_DIR-fuzz" JOBS="$(nproc)" bash "$PROJECT_ROOT/scripts/fuzz.sh" --check

# Tests that open windows need a display: run the whole suite inside a virtual one. Many short
# test processes connect and leave; -noreset keeps the server from resetting (and breaking the
# connections of processes that are just starting) each time the last one leaves.
# The end-to-end scenarios (label e2e) start displays of their own and run after the rest; the
# real-time sanitizer's run (label realtime) is part of the rest.
cd "$BUILD_DIR"
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
  ctest -LE e2e --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"

# Then the built app itself, played end to end as a performer would (virtual display, private
# JACK server, keys and clicks, the output recorded and measured), scenario by scenario.
if [ "${TOLVANE_SKIP_E2E:-0}" != "1" ]; then
  BUILD_DIR="$BUILD_DIR" bash "$PROJECT_ROOT/scripts/e2e.sh"
fi
