#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer in their
# own directory (build-fuzz) and runs one of them for a given time.
#
#   bash scripts/fuzz.sh session 600          # run fuzz_session for 600 s on one core
#   JOBS=3 bash scripts/fuzz.sh host 900      # build with 3 jobs
#   bash scripts/fuzz.sh xml 600 -max_len=4096   # extra arguments go to libFuzzer
#   bash scripts/fuzz.sh --list               # the targets
#   bash scripts/fuzz.sh --check              # only compile what the targets compile of ours
#
# Each target is tests/fuzz/fuzz_<name>.cpp (built as fuzz_<name>) with its seeds in
# tests/fuzz/corpus/<name>/. A run works on a copy of the seeds in build-fuzz/corpus/<name>/, so
# the committed corpus only changes by hand; what it finds goes to build-fuzz/findings/<name>/.
# Adding a target: its source and seed folder, and one line in TARGETS below.
#
# --check is the test command's guard: the everyday build is GCC's, and clang refuses some code
# that GCC accepts, so the project's own sources and the targets' are compiled here as the
# targets compile them (without the framework's modules, linking or running anything).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

TARGETS=(
  "session  65536"   # session blocks into a fresh processor (XML-aware mutator)
  "host     4096"    # MIDI bytes, host values, odd blocks, channels and rates
  "xml      65536"   # any text through SafeXml (XML-aware mutator)
  "presets  65536"   # siren, echo and reverb preset files through the panels' readers (XML-aware)
)

usage() {
  echo "usage: bash scripts/fuzz.sh <target> <seconds> [libFuzzer arguments...]" >&2
  echo "       bash scripts/fuzz.sh --check | --list" >&2
  echo "targets: $(for t in "${TARGETS[@]}"; do read -r n _ <<<"$t"; printf '%s ' "$n"; done)" >&2
  exit 2
}

if [ "${1:-}" = "--list" ]; then
  for t in "${TARGETS[@]}"; do read -r n _ <<<"$t"; echo "$n"; done
  exit 0
fi
CHECK_ONLY=0
if [ "${1:-}" = "--check" ] && [ $# -eq 1 ]; then
  CHECK_ONLY=1
  BUILD_TARGET="fuzz_compile_check"
else
  [ $# -ge 2 ] || usage
  NAME="$1"
  SECONDS_TO_RUN="$2"
  shift 2
  [[ "$SECONDS_TO_RUN" =~ ^[0-9]+$ ]] || usage

  MAX_LEN=""
  for t in "${TARGETS[@]}"; do
    read -r n len <<<"$t"
    if [ "$n" = "$NAME" ]; then MAX_LEN="$len"; fi
  done
  [ -n "$MAX_LEN" ] || usage
  BUILD_TARGET="fuzz_$NAME"
fi

# Debian 12 names: the compiler, and the compiler-rt package that carries libFuzzer and the
# sanitizer runtimes.
install_missing_packages clang libclang-rt-14-dev

BUILD_DIR="${BUILD_DIR:-$PROJECT_ROOT/build-fuzz}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Several targets may run side by side: their builds take turns on the shared directory.
mkdir -p "$BUILD_DIR"
(
  flock 9
  cmake -S "$PROJECT_ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTOLVANE_FUZZ=ON -DTOLVANE_TESTS=OFF -DTOLVANE_BENCH=OFF "${launcher[@]}"
  cmake --build "$BUILD_DIR" --parallel "${JOBS:-3}" --target "$BUILD_TARGET"
) 9>"$BUILD_DIR/.build-lock"
if [ "$CHECK_ONLY" = 1 ]; then
  exit 0
fi

CORPUS="$BUILD_DIR/corpus/$NAME"
FINDINGS="$BUILD_DIR/findings/$NAME"
mkdir -p "$CORPUS" "$FINDINGS"
cp -n "$PROJECT_ROOT/tests/fuzz/corpus/$NAME/"* "$CORPUS/" 2>/dev/null || true

# The targets run without a display. The panels they build open windows on any display that
# answers, and the framework tries ":0" when DISPLAY is unset: on someone's desktop or another
# run's virtual display, which may also go away in mid-run and take the target with it. "none"
# names no display at all, so the panels are built as on a machine that has none.
export DISPLAY=none

# A hang is a finding: any input that takes longer than -timeout seconds is kept as one.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
exec "$BUILD_DIR/fuzz_$NAME" -max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=4096 \
  -max_len="$MAX_LEN" -artifact_prefix="$FINDINGS/" -print_final_stats=1 "$@" "$CORPUS"
