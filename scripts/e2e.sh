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

E2E_PACKAGES=(jackd2 jack-capture xdotool imagemagick sox python3)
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
WIN=""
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

STEPS_PASSED=0
step() {
  # Reaching the next step means the one before it passed.
  [ "$step_name" = "setting up" ] || STEPS_PASSED=$((STEPS_PASSED + 1))
  step_name="$1"
  echo "== $step_name"
}

forget_pid() {
  local keep=() pid
  for pid in "${PIDS[@]}"; do [ "$pid" = "$1" ] || keep+=("$pid"); done
  PIDS=("${keep[@]}")
}

# --- the display ---------------------------------------------------------------------------------
# Starts Xvfb on the first display number that is free. Another server (in another root, say)
# may hold a number whose lock file this root cannot see: then Xvfb exits at once and the next
# number is tried.
start_display() {
  local n pid
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 2560x1440x24 -nolisten tcp -noreset > "$OUT/xvfb.log" 2>&1 &
    pid=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
      PIDS+=("$pid")
      export DISPLAY=":$n"
      sleep 0.2
      return 0
    fi
    kill "$pid" 2>/dev/null || true
  done
  fail "Xvfb did not start on any display from :90 to :140 (see xvfb.log)"
}

# The app's window when it is up, else the whole screen.
screenshot() {
  [ -n "${DISPLAY:-}" ] || return 0
  if [ -n "${WIN:-}" ] && kill -0 "${APP_PID:-0}" 2>/dev/null; then
    import -window "$WIN" "$OUT/$1.png" 2>/dev/null || true
  else
    import -window root "$OUT/$1.png" 2>/dev/null || true
  fi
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
# Returns once the recorder hears the app: on a loaded machine jack_capture can take a while to
# connect, and what is played before that is lost.
record_start() {
  local name="$1" seconds="$2"
  ( record "$name" "$seconds" ) &
  REC_PID=$!
  for _ in $(seq 100); do
    jack_lsp -c 2>/dev/null | grep -A1 '^jack_capture:input2$' | grep -q 'Tolvane Siren:out_2' && return 0
    kill -0 "$REC_PID" 2>/dev/null || break
    sleep 0.05
  done
  fail "the recorder did not connect to the app's outputs"
}
record_wait() {
  wait "$REC_PID" || fail "recording failed"
}

# Loudest frame level in dB of a recording's frame table between two times.
peak_db() { awk -v a="$2" -v b="$3" '$1>=a && $1<b { if (!s || $2>m) { m=$2; s=1 } } END { print (s ? m : -200) }' "$OUT/$1.frames"; }
# Lowest and highest pitch over frames louder than -40 dB between two times. Frames where the echo
# and the springs blur the period find none or lock onto a slow beat; below 150 Hz is taken as that.
pitch_range() { awk -v a="$2" -v b="$3" '$1>=a && $1<b && $2>-40 && $3>=150 { if (!s) { lo=$3; hi=$3; s=1 } if ($3<lo) lo=$3; if ($3>hi) hi=$3 } END { if (s) print lo, hi; else print 0, 0 }' "$OUT/$1.frames"; }
# Time and pitch of the first frame louder than -30 dB: the sweep starts from its bottom, and
# nothing but the dry voice sounds until the first echo comes back.
onset() { awk '$2 > -30 { print $1, $3; exit }' "$OUT/$1.frames"; }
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

# Waits up to 5 s for the editor to take the given size inside the window's frame.
wait_for_editor_size() {
  for _ in $(seq 50); do
    locate_editor "$1" "$2"
    [ "$BORDER" -ge 0 ] && [ "$BORDER" -le 4 ] && [ "$((WIN_H - BORDER - TOP))" -eq "$2" ] \
      && [ "$((TOP - BORDER))" -le 40 ] && return 0
    sleep 0.1
  done
  return 1
}

# Waits up to 10 s for the editor to be drawn: a just-started app on a loaded machine shows its
# window before it has painted (and takes input) there.
wait_until_drawn() {
  local px py
  for _ in $(seq 50); do
    px=$((BORDER + PAD_TRIGGER_X)); py=$((TOP + PAD_Y))
    import -window "$WIN" "$OUT/drawn.png" 2>/dev/null || true
    [ "$(convert "$OUT/drawn.png" -format "%[fx:int(255*p{$px,$py}.r)]" info: 2>/dev/null || echo 0)" -gt 10 ] && return 0
    sleep 0.2
  done
  return 1
}

# CPU seconds the app has used so far (user + system), from /proc.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$APP_PID/stat"
}

# With no window manager the server lacks the atoms one would register; the framework needs them
# to create its window.
register_wm_atoms() {
  python3 - <<'PY'
import ctypes
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
d = ctypes.c_void_p(x.XOpenDisplay(None))
for name in ["WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
             "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"]:
    x.XInternAtom(d, name.encode(), 0)
x.XSync(d, 0)
x.XCloseDisplay(d)
PY
}

# --- positions -----------------------------------------------------------------------------------
# The editor sits at the bottom of the window inside an equal border, under the title bar. Design
# units equal pixels at 100 %.
BORDER=0
TOP=0
locate_editor() {
  local x y w h
  read -r x y w h <<< "$(window_geometry)"
  BORDER=$(( (w - $1) / 2 ))
  TOP=$(( h - BORDER - $2 ))
  WIN_W=$w
  WIN_H=$h
}
at() { xdotool mousemove --window "$WIN" $((BORDER + $1)) $((TOP + $2)); }
click_at() { at "$1" "$2"; sleep 0.1; xdotool click 1; }
hold_at() { at "$1" "$2"; xdotool mousedown 1; sleep "$3"; xdotool mouseup 1; }

# Pads: the pad row starts at (8, 258) below an expanded siren panel, its pads 19 down and 59 high.
PAD_Y=307
PAD_S1_X=62
PAD_TRIGGER_X=498
PAD_HOLD_X=618
# Top bar, in window coordinates of the editor.
SCALE_BUTTON=(1362 19)
HELP_BUTTON=(1408 19)
# The siren panel's DELAY and REVERB send buttons.
DELAY_SEND_BUTTON=(1027 131)
REVERB_SEND_BUTTON=(1097 131)
# The LEVEL dial of the level strip beside the siren panel.
LEVEL_DIAL=(1476 202)
# The delay panel's expand marker in the effect row below the pads (collapsed row at y 346).
FX_MARKER=(730 353)

# --- measuring -----------------------------------------------------------------------------------
measure_cpu() {
  local seconds="$1" before after
  before=$(cpu_seconds)
  sleep "$seconds"
  after=$(cpu_seconds)
  awk -v a="$before" -v b="$after" -v s="$seconds" 'BEGIN { printf "%.1f", 100 * (b - a) / s }'
}

above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
between() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v >= lo && v <= hi) }'; }

# --- the performance -----------------------------------------------------------------------------
SUMMARY=()
note() { SUMMARY+=("$*"); echo "   $*"; }

step "start a virtual display and a private JACK server"
seed_settings
start_display
register_wm_atoms
start_jack

step "start the app"
start_app first
locate_editor 1524 408
wait_until_drawn || fail "the window was never drawn"
screenshot "start-100"
[ "$BORDER" -ge 0 ] && [ "$BORDER" -le 4 ] || fail "the window is ${WIN_W}x${WIN_H}, not the instrument's 1524-wide editor"
note "window ${WIN_W}x${WIN_H}, editor at ($BORDER, $TOP)"

step "idle CPU with the window shown"
IDLE_CPU=$(measure_cpu "${E2E_CPU_SECONDS:-20}")
note "idle: ${IDLE_CPU}% of one core over ${E2E_CPU_SECONDS:-20} s"

step "SPACE held sounds the transistor siren's default sweep"
# The siren panel's DELAY and REVERB send buttons mute the sends, so the recording is the dry
# voice alone: echoes of an earlier part of the sweep would blur its period.
click_at "${DELAY_SEND_BUTTON[@]}"
click_at "${REVERB_SEND_BUTTON[@]}"
sleep 0.5
record_start space 7
sleep 0.5
xdotool keydown space
sleep 3.5
xdotool keyup space
record_wait
read -r ONSET _ <<< "$(onset space)"
[ -n "${ONSET:-}" ] || fail "holding SPACE gave no sound"
read -r LO HI <<< "$(pitch_range space "$ONSET" "$(awk -v t="$ONSET" 'BEGIN { print t + 3.2 }')")"
note "SPACE: the pitch sweeps from $LO to $HI Hz"
# A 40 ms frame averages the quick turn at the bottom of the sweep, so its lowest frames read a
# little above the 276 Hz the voice reaches.
between "$LO" 255 310 || fail "the lowest pitch while SPACE was held was $LO Hz (expected about 276)"
between "$HI" 640 720 || fail "the highest pitch while SPACE was held was $HI Hz (expected about 680)"
LOUD_END=$(awk '$2 > -20 { t = $1 } END { print t + 0 }' "$OUT/space.frames")
QUIET_AT=$(silent_after space "$LOUD_END")
above "$QUIET_AT" 0 || fail "the sound did not fall below -60 dB after SPACE was released"
RELEASE=$(awk -v a="$LOUD_END" -v b="$QUIET_AT" 'BEGIN { printf "%.2f", b - a }')
note "release: the dry voice is below -60 dB ${RELEASE} s after its last loud frame"
above 1.5 "$RELEASE" || fail "the dry voice took $RELEASE s to fall silent after SPACE was released"
click_at "${DELAY_SEND_BUTTON[@]}"
click_at "${REVERB_SEND_BUTTON[@]}"
sleep 0.5

step "the TRIGGER pad with the mouse"
record_start trigger 3
sleep 0.5
hold_at "$PAD_TRIGGER_X" "$PAD_Y" 1.2
record_wait
read -r TRIGGER_ONSET _ <<< "$(onset trigger)"
[ -n "${TRIGGER_ONSET:-}" ] || fail "holding the TRIGGER pad gave no sound"
FIRST_PEAK=$(peak_db trigger "$TRIGGER_ONSET" "$(awk -v t="$TRIGGER_ONSET" 'BEGIN { print t + 1 }')")
note "TRIGGER pad: peak $FIRST_PEAK dB while held"
sleep 6

step "the HOLD pad latches and unlatches"
click_at "$PAD_HOLD_X" "$PAD_Y"
sleep 1
record_start hold 2
record_wait
PEAK=$(peak_db hold 0 2)
above "$PEAK" -30 || fail "a latched HOLD pad gave a peak of $PEAK dB"
click_at "$PAD_HOLD_X" "$PAD_Y"
sleep 8
record_start hold-off 1
record_wait
PEAK=$(peak_db hold-off 0 1)
above -50 "$PEAK" || fail "after HOLD was released the output still peaks at $PEAK dB"
note "HOLD pad: sounding while latched, $PEAK dB 8 s after release"

step "C crashes the springs while the siren is silent"
record_start crash 3
sleep 0.5
xdotool keydown c; sleep 0.15; xdotool keyup c
record_wait
PEAK=$(peak_db crash 0 3)
above "$PEAK" -35 || fail "C gave no burst (peak $PEAK dB)"
note "crash: burst peaking at $PEAK dB"
sleep 6

step "1 plays slot S1"
record_start slot 3
sleep 0.5
xdotool keydown 1
sleep 1.5
xdotool keyup 1
record_wait
read -r LO HI <<< "$(pitch_range slot 0.8 1.9)"
[ "$LO" != 0 ] || fail "holding 1 gave no pitched sound"
note "slot S1: pitch from $LO to $HI Hz"
sleep 6

step "the quick guide"
screenshot "help-before"
click_at "${HELP_BUTTON[@]}"
# A loaded machine may take a moment to draw it.
for _ in $(seq 25); do
  sleep 0.2
  screenshot "help-shown"
  CHANGED=$(compare -metric AE "$OUT/help-before.png" "$OUT/help-shown.png" null: 2>&1 || true)
  above "${CHANGED%% *}" 200000 && break
done
above "${CHANGED%% *}" 200000 || fail "the quick guide did not appear ($CHANGED pixels changed)"
click_at "${HELP_BUTTON[@]}"
sleep 0.3
note "quick guide: $CHANGED pixels changed"

step "the scale menu at 150 % resizes the window"
click_at "${SCALE_BUTTON[@]}"
sleep 0.5
for _ in 1 2 3 4 5 6; do xdotool key Down; sleep 0.05; done
xdotool key Return
wait_for_editor_size 2286 612 || fail "at 150 % the window is ${WIN_W}x${WIN_H}"
sleep 0.5
screenshot "scale-150"
note "150 %: window ${WIN_W}x${WIN_H}"
click_at $((SCALE_BUTTON[0] * 3 / 2)) $((SCALE_BUTTON[1] * 3 / 2))
sleep 0.5
for _ in 1 2 3; do xdotool key Down; sleep 0.05; done
xdotool key Return
wait_for_editor_size 1524 408 || fail "back at 100 % the window is ${WIN_W}x${WIN_H}"

step "sounding CPU with every panel expanded"
click_at "${FX_MARKER[@]}"
wait_for_editor_size 1524 538 || fail "the effect panels did not expand (window ${WIN_W}x${WIN_H})"
sleep 0.5
screenshot "expanded-100"
click_at "$PAD_HOLD_X" "$PAD_Y"
SOUNDING_CPU=$(measure_cpu "${E2E_CPU_SECONDS:-20}")
click_at "$PAD_HOLD_X" "$PAD_Y"
note "sounding, every panel expanded: ${SOUNDING_CPU}% of one core over ${E2E_CPU_SECONDS:-20} s"
click_at "${FX_MARKER[@]}"
wait_for_editor_size 1524 408 || fail "the effect panels did not fold (window ${WIN_W}x${WIN_H})"

step "turn the LEVEL dial down with the mouse"
at "${LEVEL_DIAL[@]}"
xdotool mousedown 1
for i in $(seq 1 30); do at "${LEVEL_DIAL[0]}" $((LEVEL_DIAL[1] + 4 * i)); sleep 0.02; done
xdotool mouseup 1
sleep 0.5
screenshot "level-down"

step "close the app with its close button"
click_at $((1524 - 13)) $((-13))
for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && fail "the app did not quit when its close button was clicked"
forget_pid "$APP_PID"
grep -q 'filterState' "$OUT/home/.config/Tolvane Siren.settings" || fail "the app saved no session on close"

step "start again: the quieter level came back"
start_app second
locate_editor 1524 408
wait_until_drawn || fail "the window was never drawn after the restart"
screenshot "restart-100"
record_start again 3
sleep 0.5
hold_at "$PAD_TRIGGER_X" "$PAD_Y" 1.2
record_wait
read -r AGAIN_ONSET _ <<< "$(awk '$2 > -60 { print $1, $3; exit }' "$OUT/again.frames")"
if [ -z "${AGAIN_ONSET:-}" ]; then
  # On a loaded machine the restarted app can show its window and ports a while before its
  # audio runs; a second press after a pause tells that apart from a pad that does not play.
  note "after the restart the first TRIGGER press was silent; pressing again after 3 s"
  sleep 3
  record_start again 3
  sleep 0.5
  hold_at "$PAD_TRIGGER_X" "$PAD_Y" 1.2
  record_wait
  read -r AGAIN_ONSET _ <<< "$(awk '$2 > -60 { print $1, $3; exit }' "$OUT/again.frames")"
fi
[ -n "${AGAIN_ONSET:-}" ] || fail "after the restart the TRIGGER pad gave no sound"
SECOND_PEAK=$(peak_db again "$AGAIN_ONSET" "$(awk -v t="$AGAIN_ONSET" 'BEGIN { print t + 1 }')")
DROP=$(awk -v a="$FIRST_PEAK" -v b="$SECOND_PEAK" 'BEGIN { printf "%.1f", a - b }')
note "level after restart: peak $SECOND_PEAK dB against $FIRST_PEAK dB before ($DROP dB quieter)"
above "$DROP" 3 || fail "the level turned down before closing did not come back ($DROP dB)"

step "done"
echo
echo "End-to-end run passed:"
printf '  %s\n' "${SUMMARY[@]}" | tee "$OUT/summary.txt"
echo "e2e: $STEPS_PASSED passed, 0 failed"
