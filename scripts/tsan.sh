#!/usr/bin/env bash
# Builds the test program with ThreadSanitizer in its own directory (build-tsan) and runs the
# tests that drive the engine from two threads at once. Any reported race fails the run.
#
#   bash scripts/tsan.sh                 # build, then run the concurrent tests
#   JOBS=2 bash scripts/tsan.sh          # limit the parallel build jobs
#   bash scripts/tsan.sh --gtest_filter='Soak*'   # extra arguments go to the test program
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages
BUILD_DIR="${BUILD_DIR:-$PROJECT_ROOT/build-tsan}"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$PROJECT_ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVANE_TSAN=ON -DTOLVANE_BENCH=OFF "${launcher[@]}"
cmake --build "$BUILD_DIR" --parallel "${JOBS:-$(nproc)}" --target tolvane_tests

# Every test that runs the audio path and another thread at the same time, and the background
# writer's own (its thread and the caller's).
CONCURRENT_TESTS='Soak*:*RaceFree*:*Racing*:*AnyThread*:*HandOverIsNeverTorn*:*LoadingWhilePlaying*:*AcrossThreads*:*WhileTheAudioThreadRenders*:BackgroundWriting.*'

export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 report_signal_unsafe=0}"
mkdir -p "$BUILD_DIR/test-tmp"
export TOLVANE_TEST_TMP="$BUILD_DIR/test-tmp"

filter_given=0
for arg in "$@"; do
  case "$arg" in --gtest_filter=*) filter_given=1 ;; esac
done
if [ "$filter_given" -eq 1 ]; then
  exec "$BUILD_DIR/tolvane_tests" "$@"
fi
exec "$BUILD_DIR/tolvane_tests" --gtest_filter="$CONCURRENT_TESTS" "$@"
