#!/usr/bin/env bash
# Runs the tests under clang's real-time sanitizer alone (the test command runs them with the
# rest): the test program's own objects linked with the sanitizer's runtime, every processBlock
# inside a real-time context, where any lock, sleep, allocation or system call ends the test with
# the sanitizer's report (the call and the stack that made it).
#
#   bash scripts/rtsan.sh                        # build what is missing, then run every test
#   JOBS=2 bash scripts/rtsan.sh                 # limit the parallel build jobs and test processes
#   bash scripts/rtsan.sh -R FullChain           # further arguments go to ctest
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages "${REALTIME_SANITIZER_PACKAGES[@]}"
BUILD_DIR="${BUILD_DIR:-$PROJECT_ROOT/build}"
JOBS="${JOBS:-$(nproc)}"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$PROJECT_ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
  -DTOLVANE_REALTIME_SANITIZER=ON
cmake --build "$BUILD_DIR" --parallel "$JOBS" --target tolvane_realtime_tests

cd "$BUILD_DIR"
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
  ctest -L realtime --output-on-failure --parallel "$JOBS" --timeout 600 "$@"
