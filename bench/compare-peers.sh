#!/usr/bin/env bash
# Compares the project's chain and stages with general-purpose Linux effects a user could
# chain instead (Calf Vintage Delay, Calf Reverb, Calf Limiter, x42 dpl), at 48 kHz and
# blocks of 512, in interleaved rounds on this machine, and prints min and median per
# figure. Not part of CI: it installs Debian packages and takes a few minutes.
#
#   bash bench/compare-peers.sh [ROUNDS]     (default 5; needs a Release build/tolvane_bench)
#
# Peers run twice: under lv2bench (lilv's own benchmark, silent input) and under
# lv2_loud_host (ours, loud noise: silence flatters them). Figures are CPU ns per sample;
# "ratio" is peer / project for the peer rows (above 1: the project is faster) and
# project case / reference case for the project's own rows.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

ROUNDS="${1:-5}"
BUILD_DIR="${BUILD_DIR:-$PROJECT_ROOT/build}"
install_missing_packages calf-plugins x42-plugins lilv-utils liblilv-dev lv2-dev

if [ ! -x "$BUILD_DIR/tolvane_bench" ]; then
  configure_and_build "$BUILD_DIR"
fi
HOST="$BUILD_DIR/lv2_loud_host"
# shellcheck disable=SC2046
gcc -O2 -std=c11 -D_POSIX_C_SOURCE=200809L -Wall -Wextra "$PROJECT_ROOT/bench/peers/lv2_loud_host.c" \
  -o "$HOST" $(pkg-config --cflags --libs lilv-0) -lm

declare -A PEERS=(
  [vintage_delay]=http://calf.sourceforge.net/plugins/VintageDelay
  [calf_reverb]=http://calf.sourceforge.net/plugins/Reverb
  [calf_limiter]=http://calf.sourceforge.net/plugins/Limiter
  [x42_dpl]="http://gareus.org/oss/lv2/dpl#stereo"
)
PROJECT_CASES='BM_(FullChain/(32|512)|QuietChain/512|StageEcho/375|StageReverb/512|StageLimiter/512)$'
FRAMES=480000

RESULTS="$(mktemp)"
trap 'rm -f "$RESULTS"' EXIT
for ((round = 1; round <= ROUNDS; ++round)); do
  echo "round $round of $ROUNDS" >&2
  "$BUILD_DIR/tolvane_bench" --benchmark_filter="$PROJECT_CASES" --benchmark_min_time=0.5 2>/dev/null \
    | awk '/^BM_/ { for (i = 1; i <= NF; ++i) if ($i ~ /^sec_per_sample=/) {
                      v = substr ($i, 16); u = v; sub (/^[0-9.e+-]+/, "", u);
                      n = v + 0; if (u ~ /^us/) n *= 1000; else if (u ~ /^ms/) n *= 1e6; else if (u ~ /^s/) n *= 1e9;
                      print "project", $1, n } }' >> "$RESULTS"
  for name in "${!PEERS[@]}"; do
    uri="${PEERS[$name]}"
    echo "loud $name $("$HOST" "$uri" 512 10)" >> "$RESULTS"
    secs="$(lv2bench -b 512 -n "$FRAMES" "$uri" 2>/dev/null | awk 'NF >= 2 { print $1 }' | tail -n 1)"
    echo "silent $name $(awk -v s="$secs" -v n="$FRAMES" 'BEGIN { printf "%.3f", s / n * 1e9 }')" >> "$RESULTS"
  done
done

python3 - "$RESULTS" <<'PY'
import statistics, sys
from collections import defaultdict
runs = defaultdict(list)
with open(sys.argv[1]) as f:
    for line in f:
        kind, name, value = line.split()
        runs[(kind, name)].append(float(value))
rounds = min(len(v) for v in runs.values())
def series(key):
    return runs[key][:rounds]
def summed(keys):
    return [sum(vals) for vals in zip(*(series(k) for k in keys))]
p = lambda case: series(("project", "BM_" + case))
rows = [
    ("echo (loud)", p("StageEcho/375"), series(("loud", "vintage_delay")), "Calf Vintage Delay"),
    ("reverb (loud)", p("StageReverb/512"), series(("loud", "calf_reverb")), "Calf Reverb"),
    ("limiter (loud)", p("StageLimiter/512"), series(("loud", "calf_limiter")), "Calf Limiter"),
    ("chain, Calf Limiter (loud)", p("FullChain/512"),
     summed([("loud", "vintage_delay"), ("loud", "calf_reverb"), ("loud", "calf_limiter")]), "delay+reverb+limiter"),
    ("chain, x42 dpl (loud)", p("FullChain/512"),
     summed([("loud", "vintage_delay"), ("loud", "calf_reverb"), ("loud", "x42_dpl")]), "delay+reverb+dpl"),
    ("chain, Calf Limiter (silent peers)", p("FullChain/512"),
     summed([("silent", "vintage_delay"), ("silent", "calf_reverb"), ("silent", "calf_limiter")]), "lv2bench"),
]
own = [
    ("quiet chain / full chain", p("QuietChain/512"), p("FullChain/512")),
    ("block 32 / block 512", p("FullChain/32"), p("FullChain/512")),
]
print(f"{rounds} interleaved rounds, ns per sample at 48 kHz (min / median)")
print(f"| stage | project | peer | ratio (peer/project) |")
print(f"|---|---|---|---|")
for stage, proj, peer, label in rows:
    print(f"| {stage} | {min(proj):.1f} / {statistics.median(proj):.1f} | {label}: {min(peer):.1f} / {statistics.median(peer):.1f}"
          f" | {min(peer)/min(proj):.2f} / {statistics.median(peer)/statistics.median(proj):.2f} |")
for stage, proj, ref in own:
    print(f"| {stage} | {min(proj):.1f} / {statistics.median(proj):.1f} | reference: {min(ref):.1f} / {statistics.median(ref):.1f}"
          f" | {min(proj)/min(ref):.3f} / {statistics.median(proj)/statistics.median(ref):.3f} (project/reference) |")
PY
