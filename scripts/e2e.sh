#!/usr/bin/env bash
# Plays the built standalone app end to end, as a performer would: a virtual display (Xvfb), a
# private JACK server on its dummy back end, the app started with a throwaway HOME, keys and clicks
# through xdotool, the output recorded with jack_capture and measured by tolvane_e2e_analyse.
#
#   bash scripts/e2e.sh            # build if needed, then play
#   E2E_KEEP=1 bash scripts/e2e.sh # also keep the work folder when every step passes
#
# Screenshots, recordings and logs go to $BUILD_DIR/e2e/ (the artefacts). Every process the script
# starts is stopped by its process id when it ends, also when a step fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

E2E_PACKAGES=(jackd2 jack-capture xdotool imagemagick sox)
if ! dpkg-query -W -f='${Status}' jackd2 2>/dev/null | grep -q "install ok installed"; then
  # Without this answer the package asks whether to raise real-time limits.
  echo "jackd2 jackd/tweak_rt_limits boolean false" | debconf-set-selections 2>/dev/null || true
fi
install_missing_packages "${E2E_PACKAGES[@]}"

BUILD_DIR="${BUILD_DIR:-$PROJECT_ROOT/build}"
APP="$BUILD_DIR/TolvaneSiren_artefacts/Release/Standalone/Tolvane Siren"
ANALYSE="$BUILD_DIR/tolvane_e2e_analyse"
if [ ! -x "$APP" ] || [ ! -x "$ANALYSE" ]; then
  configure_and_build "$BUILD_DIR"
fi

OUT="$BUILD_DIR/e2e"
rm -rf "$OUT"
mkdir -p "$OUT/home/.config"
RATE=48000
JACK_NAME="tolvane_e2e_$$"
export JACK_DEFAULT_SERVER="$JACK_NAME"
export JACK_NO_AUDIO_RESERVATION=1

PIDS=()
APP_PID=""
step_name="setting up"

stop_started() {
  local pid
  for pid in "${PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${PIDS[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  PIDS=()
}
trap stop_started EXIT

fail() {
  echo "E2E FAILED at step '$step_name': $*" >&2
  screenshot "failure" || true
  exit 1
}

step() {
  step_name="$1"
  echo "== $step_name"
}

forget_pid() {
  local keep=() pid
  for pid in "${PIDS[@]}"; do [ "$pid" = "$1" ] || keep+=("$pid"); done
  PIDS=("${keep[@]}")
}

# --- the display ---------------------------------------------------------------------------------
free_display() {
  local n
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      echo "$n"
      return 0
    fi
  done
  return 1
}

start_display() {
  local n
  n=$(free_display) || fail "no free X display number"
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset > "$OUT/xvfb.log" 2>&1 &
  PIDS+=($!)
  export DISPLAY=":$n"
  for _ in $(seq 50); do
    xdpyinfo > /dev/null 2>&1 && return 0
    [ -e "/tmp/.X11-unix/X$n" ] && sleep 0.2 && return 0
    sleep 0.1
  done
  fail "Xvfb did not start on :$n"
}

screenshot() {
  [ -n "${DISPLAY:-}" ] || return 0
  import -window root "$OUT/$1.png" 2>/dev/null || true
}

# --- audio ---------------------------------------------------------------------------------------
start_jack() {
  jackd -n "$JACK_NAME" -d dummy -r "$RATE" -p 1024 > "$OUT/jackd.log" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 50); do
    jack_lsp > /dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "the JACK server did not start"
}

# Records the app's two outputs for $2 seconds into $OUT/$1.wav and a mono float copy $1.f32.
record() {
  local name="$1" seconds="$2"
  jack_capture -d "$seconds" --channels 2 --port 'Tolvane Siren:out_1' --port 'Tolvane Siren:out_2' \
    -f wav "$OUT/$name.wav" > "$OUT/$name.capture.log" 2>&1 || fail "jack_capture failed (see $name.capture.log)"
  sox "$OUT/$name.wav" -t f32 -c 1 "$OUT/$name.f32" remix 1 2> /dev/null || fail "could not convert $name.wav"
  "$ANALYSE" "$OUT/$name.f32" "$RATE" > "$OUT/$name.frames"
}

# Starts recording in the background; wait_recording waits for it and converts.
record_start() {
  local name="$1" seconds="$2"
  ( record "$name" "$seconds" ) &
  REC_PID=$!
}
record_wait() {
  wait "$REC_PID" || fail "recording failed"
}

# Loudest frame level in dB of a recording's frame table between two times.
peak_db() { awk -v a="$2" -v b="$3" '$1>=a && $1<b { if (!s || $2>m) { m=$2; s=1 } } END { print (s ? m : -200) }' "$OUT/$1.frames"; }
# Lowest and highest pitch over frames louder than -40 dB between two times.
pitch_range() { awk -v a="$2" -v b="$3" '$1>=a && $1<b && $2>-40 && $3>0 { if (!s) { lo=$3; hi=$3; s=1 } if ($3<lo) lo=$3; if ($3>hi) hi=$3 } END { if (s) print lo, hi; else print 0, 0 }' "$OUT/$1.frames"; }
# First time after $2 at which the level stays below -60 dB.
silent_after() { awk -v a="$2" '$1>=a { if ($2 < -60) { if (t=="") t=$1 } else t="" } END { print (t=="" ? -1 : t) }' "$OUT/$1.frames"; }

# --- the app -------------------------------------------------------------------------------------
seed_settings() {
  cat > "$OUT/home/.config/Tolvane Siren.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioDeviceRate="$RATE.0"/>
  </VALUE>
</PROPERTIES>
XML
}

WIN=""
start_app() {
  HOME="$OUT/home" "$APP" > "$OUT/app-$1.log" 2>&1 &
  APP_PID=$!
  PIDS+=("$APP_PID")
  WIN=""
  for _ in $(seq 100); do
    WIN=$(xdotool search --name '^Tolvane Siren$' 2>/dev/null | head -n 1 || true)
    [ -n "$WIN" ] && break
    kill -0 "$APP_PID" 2>/dev/null || fail "the app exited at start (see app-$1.log)"
    sleep 0.1
  done
  [ -n "$WIN" ] || fail "the window 'Tolvane Siren' did not appear"
  for _ in $(seq 100); do
    jack_lsp 2>/dev/null | grep -q '^Tolvane Siren:out_1$' && break
    sleep 0.1
  done
  jack_lsp 2>/dev/null | grep -q '^Tolvane Siren:out_1$' || fail "the app did not open the JACK device"
  sleep 1
  xdotool windowfocus --sync "$WIN" 2>/dev/null || xdotool windowfocus "$WIN" || true
}

# Window geometry as "x y width height".
window_geometry() {
  xdotool getwindowgeometry --shell "$WIN" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END { print x, y, w, h }'
}

# CPU seconds the app has used so far (user + system), from /proc.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$APP_PID/stat"
}
