#!/usr/bin/env bash
# Plays the built standalone app end to end, as a performer would: a virtual display (Xvfb), a
# private JACK server on its dummy back end, the app started with a throwaway HOME, keys and clicks
# through xdotool, the output recorded with jack_capture and measured by tolvane_e2e_analyse.
#
#   bash scripts/e2e.sh                      # build if needed, then play
#   E2E_CPU_SECONDS=5 bash scripts/e2e.sh    # shorter CPU measurements (20 s each by default)
#
# Screenshots, recordings and logs go to $BUILD_DIR/e2e/ (the artefacts).
#
# The machine may be shared: runs from different build folders can go at the same time, one run
# per build folder. The JACK server is named after the build folder, so that a run that died
# leaves at most one entry in JACK's registry of servers (it has room for eight, in /dev/shm), and
# the next run from that folder takes it over. Every process the script starts is stopped by its
# process id when it ends, also when a step fails: the app first, so that it leaves the server
# like a quitting app, the server last but for the display, so that it gives back its registry
# entry. A run killed before it could stop them leaves their ids behind; the next run from the
# same folder stops those first. Nothing waits without a time limit.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# x11-utils for xwininfo and xprop, x11-xserver-utils for xset; openbox for the popup menus under
# a window manager.
E2E_PACKAGES=(jackd2 jack-capture xdotool imagemagick sox python3 x11-utils x11-xserver-utils openbox)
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
BUILD_DIR="$(cd "$BUILD_DIR" && pwd -P)"
APP="$BUILD_DIR/TolvaneSiren_artefacts/Release/Standalone/Tolvane Siren"
ANALYSE="$BUILD_DIR/tolvane_e2e_analyse"

# The processes the run starts do not inherit the lock: one left running must not hold it.
exec 9> "$BUILD_DIR/e2e.lock"
if ! flock -n 9; then
  echo "E2E FAILED: another end-to-end run is using $BUILD_DIR" >&2
  exit 1
fi

OUT="$BUILD_DIR/e2e"
SETTINGS="$OUT/home/.config/Tolvane Siren.settings"
RATE=48000
# The build folder's path and inode: two roots (a clean-machine check runs in a chroot) may each
# hold a folder of the same path.
JACK_NAME="tolvane_e2e_$(printf '%s %s' "$BUILD_DIR" "$(stat -Lc '%d:%i' "$BUILD_DIR")" | cksum | cut -d ' ' -f 1)"
export JACK_DEFAULT_SERVER="$JACK_NAME"
export JACK_NO_AUDIO_RESERVATION=1
# A client that finds no server must not start one of its own: nothing would ever stop it.
export JACK_NO_START_SERVER=1
# Every process the script starts carries this mark, by which a later run knows its own.
export TOLVANE_E2E_RUN="$JACK_NAME"
PID_FILE="$BUILD_DIR/e2e.pids"

PIDS=()
APP_PID=""
JACK_PID=""
DISPLAY_PID=""
REC_PID=""
OPENBOX_PID=""
WIN=""
step_name="setting up"

# --- processes -----------------------------------------------------------------------------------
# A process still running (a zombie has ended).
alive() {
  [ -r "/proc/$1/stat" ] || return 1
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d ' ' -f 1) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# Waits up to $2 seconds for process $1 to end.
wait_gone() {
  local i
  for i in $(seq $(( $2 * 10 ))); do alive "$1" || return 0; sleep 0.1; done
  ! alive "$1"
}

# Stops process $1 with signal $2, and after $3 seconds without effect, kills it.
stop_pid() {
  [ -n "$1" ] || return 0
  alive "$1" || return 0
  kill -s "$2" "$1" 2>/dev/null || true
  wait_gone "$1" "$3" && return 0
  kill -9 "$1" 2>/dev/null || true
  wait_gone "$1" 5 || true
}

track() {
  PIDS+=("$1")
  echo "$1" >> "$PID_FILE"
}

forget_pid() {
  local keep=() pid
  for pid in "${PIDS[@]}"; do [ "$pid" = "$1" ] || keep+=("$pid"); done
  PIDS=("${keep[@]}")
}

# Whether JACK's registry of servers still holds this run's server.
jack_registered() {
  [ -f /dev/shm/jack-shm-registry ] && grep -qaF ":$JACK_NAME:" /dev/shm/jack-shm-registry
}

# After the server ended: a server that was killed leaves its registry entry, which only a server
# of the same name can take over. One started and stopped again gives it back. The semaphores and
# segments named after the server (a client killed while connected leaves its own) go too.
release_jack() {
  if jack_registered; then
    jackd -n "$JACK_NAME" -d dummy -r "$RATE" -p 1024 >> "$OUT/jackd-release.log" 2>&1 9>&- &
    local pid=$!
    local i
    for i in $(seq 50); do timeout 5 jack_lsp > /dev/null 2>&1 && break; alive "$pid" || break; sleep 0.1; done
    stop_pid "$pid" TERM 10
  fi
  rm -f /dev/shm/jack_sem.*_"$JACK_NAME"_* /dev/shm/jack_"$JACK_NAME"_*
}

# The app first: told to quit (the framework takes SIGINT as a quit), it closes its JACK client.
# Then the recorder, the server and the display.
stop_started() {
  stop_pid "$APP_PID" INT 10
  stop_pid "$REC_PID" TERM 5
  stop_pid "$JACK_PID" TERM 10
  local pid
  for pid in "${PIDS[@]}"; do
    [ "$pid" = "$DISPLAY_PID" ] || stop_pid "$pid" TERM 5
  done
  stop_pid "$DISPLAY_PID" TERM 5
  PIDS=()
  APP_PID=""
  REC_PID=""
  JACK_PID=""
  OPENBOX_PID=""
  DISPLAY_PID=""
  : > "$PID_FILE"
  release_jack
}
trap stop_started EXIT
trap 'exit 130' INT TERM

# Processes of an earlier run from this folder that was killed before it could stop them.
stop_leftovers() {
  [ -s "$PID_FILE" ] || return 0
  local pid
  while read -r pid; do
    [ -n "$pid" ] && alive "$pid" || continue
    tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qxF "TOLVANE_E2E_RUN=$JACK_NAME" || continue
    echo "   stopping process $pid, left running by an earlier run"
    stop_pid "$pid" TERM 10
  done < "$PID_FILE"
  : > "$PID_FILE"
}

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

# --- the display ---------------------------------------------------------------------------------
# Xvfb takes the first display number that no other server holds and reports it once it accepts
# connections. A server started at the same moment by someone else can still take the number's
# lock file first; then this one exits, and a second try finds the next number.
start_display() {
  local n="" attempt
  for attempt in 1 2 3; do
    rm -f "$OUT/display"
    Xvfb -displayfd 3 -screen 0 2560x1440x24 -nolisten tcp -noreset 3> "$OUT/display" > "$OUT/xvfb.log" 2>&1 9>&- &
    DISPLAY_PID=$!
    track "$DISPLAY_PID"
    for _ in $(seq 100); do
      n=$(head -n 1 "$OUT/display" 2>/dev/null || true)
      [ -n "$n" ] && break
      alive "$DISPLAY_PID" || break
      sleep 0.1
    done
    if [ -n "$n" ] && alive "$DISPLAY_PID"; then
      export DISPLAY=":$n"
      return 0
    fi
    stop_pid "$DISPLAY_PID" TERM 5
    forget_pid "$DISPLAY_PID"
    n=""
  done
  fail "Xvfb did not start (see xvfb.log)"
}

# The app's window when it is up, else the whole screen.
screenshot() {
  [ -n "${DISPLAY:-}" ] || return 0
  if [ -n "${WIN:-}" ] && alive "${APP_PID:-0}"; then
    timeout 20 import -window "$WIN" "$OUT/$1.png" 2>/dev/null || true
  else
    timeout 20 import -window root "$OUT/$1.png" 2>/dev/null || true
  fi
}

# --- audio ---------------------------------------------------------------------------------------
start_jack() {
  jackd -n "$JACK_NAME" -d dummy -r "$RATE" -p 1024 > "$OUT/jackd.log" 2>&1 9>&- &
  JACK_PID=$!
  track "$JACK_PID"
  for _ in $(seq 100); do
    timeout 5 jack_lsp > /dev/null 2>&1 && return 0
    alive "$JACK_PID" || fail "the JACK server exited at start (see jackd.log)"
    sleep 0.1
  done
  fail "the JACK server did not answer within 10 s (see jackd.log)"
}

# Records the app's two outputs for $2 seconds into $OUT/$1.wav and returns once the recorder
# hears the app: a recorder whose ports are connected is running, so what is played from then on
# is recorded.
record_start() {
  REC_NAME="$1"
  timeout -k 5 $(( $2 + 30 )) jack_capture -d "$2" --channels 2 \
    --port 'Tolvane Siren:out_1' --port 'Tolvane Siren:out_2' \
    -f wav "$OUT/$1.wav" > "$OUT/$1.capture.log" 2>&1 9>&- &
  REC_PID=$!
  track "$REC_PID"
  for _ in $(seq 200); do
    timeout 5 jack_lsp -c 2>/dev/null | grep -A1 '^jack_capture:input2$' | grep -q 'Tolvane Siren:out_2' && return 0
    alive "$REC_PID" || break
    sleep 0.05
  done
  fail "the recorder did not connect to the app's outputs (see $1.capture.log)"
}

# Waits for the recording to end, then writes a mono float copy $1.f32 and its frame table.
record_wait() {
  wait "$REC_PID" || fail "recording failed (see $REC_NAME.capture.log)"
  forget_pid "$REC_PID"
  REC_PID=""
  timeout 60 sox "$OUT/$REC_NAME.wav" -t f32 -c 1 "$OUT/$REC_NAME.f32" remix 1 2> /dev/null \
    || fail "could not convert $REC_NAME.wav"
  timeout 60 "$ANALYSE" "$OUT/$REC_NAME.f32" "$RATE" > "$OUT/$REC_NAME.frames"
}

# Loudest frame level in dB of a recording's frame table between two times.
peak_db() { awk -v a="$2" -v b="$3" '$1>=a && $1<b { if (!s || $2>m) { m=$2; s=1 } } END { print (s ? m : -200) }' "$OUT/$1.frames"; }
# Lowest and highest pitch over frames louder than -40 dB between two times. Frames where the echo
# and the springs blur the period find none or lock onto a slow beat; below 150 Hz is taken as that.
pitch_range() { awk -v a="$2" -v b="$3" '$1>=a && $1<b && $2>-40 && $3>=150 { if (!s) { lo=$3; hi=$3; s=1 } if ($3<lo) lo=$3; if ($3>hi) hi=$3 } END { if (s) print lo, hi; else print 0, 0 }' "$OUT/$1.frames"; }
# Time and pitch of the first frame louder than -30 dB: the sweep starts from its bottom, and
# nothing but the dry voice sounds until the first echo comes back.
onset() { awk '$2 > -30 { print $1, $3; exit }' "$OUT/$1.frames"; }
# The pitch a sweep starts from, out of silence. Only its start shows the bottom of the sweep:
# each later turn snaps from the top back to the bottom, and a frame across the snap mixes both
# (it reads anywhere from 250 to 320 Hz). The 20 ms frames are too coarse for the start as well:
# the sweep rises by a sixth in 20 ms. So the first moments of the sound are measured again in
# steps of 2 ms, and of the first three frames with a clear period, which hold only the sweep's
# first periods, the middle one counts (the very first, on two periods, reads a little low).
sweep_bottom() {
  local start bytes
  start=$(awk '$2 > -60 { print $1; exit }' "$OUT/$1.frames")
  [ -n "$start" ] || { echo 0; return; }
  bytes=$(awk -v t="$start" -v r="$RATE" 'BEGIN { printf "%d", 4 * int((t + 0.14) * r) }')
  head -c "$bytes" "$OUT/$1.f32" > "$OUT/$1.start.f32"
  timeout 60 "$ANALYSE" "$OUT/$1.start.f32" "$RATE" 0.002 > "$OUT/$1.start.frames"
  awk '$3 >= 150 { f[++n] = $3; if (n == 3) exit }
       END { if (n < 3) { print 0; exit }
             a = f[1]; b = f[2]; c = f[3]
             if ((a - b) * (c - a) >= 0) print a; else if ((b - a) * (c - b) >= 0) print b; else print c }' "$OUT/$1.start.frames"
}
# First time after $2 at which the level stays below -60 dB.
silent_after() { awk -v a="$2" '$1>=a { if ($2 < -60) { if (t=="") t=$1 } else t="" } END { print (t=="" ? -1 : t) }' "$OUT/$1.frames"; }

# Waits up to $2 seconds for the app's output to fall below $1 dB (echoes and springs ringing
# out), listening in one-second recordings; the last one's peak is in QUIET_PEAK.
QUIET_N=0
wait_quiet() {
  local deadline=$(( SECONDS + $2 ))
  while :; do
    QUIET_N=$((QUIET_N + 1))
    record_start "quiet-$QUIET_N" 1
    record_wait
    QUIET_PEAK=$(peak_db "quiet-$QUIET_N" 0 1)
    above "$1" "$QUIET_PEAK" && return 0
    [ "$SECONDS" -lt "$deadline" ] || return 1
  done
}

# --- the app -------------------------------------------------------------------------------------
seed_settings() {
  cat > "$SETTINGS" <<XML
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioDeviceRate="$RATE.0"/>
  </VALUE>
</PROPERTIES>
XML
}

# Starts the app (its log named after $1) and waits until its window is shown and has the
# keyboard focus (unless $2 is "alert"), and its outputs are connected to the server's playback
# ports: the app connects them once its JACK client runs.
start_app() {
  HOME="$OUT/home" "$APP" > "$OUT/app-$1.log" 2>&1 9>&- &
  APP_PID=$!
  track "$APP_PID"
  WIN=""
  for _ in $(seq 150); do
    WIN=$(timeout 5 xdotool search --onlyvisible --name '^Tolvane Siren$' 2>/dev/null | head -n 1 || true)
    [ -n "$WIN" ] && break
    alive "$APP_PID" || fail "the app exited at start (see app-$1.log)"
    sleep 0.1
  done
  [ -n "$WIN" ] || fail "the window 'Tolvane Siren' was not shown within 15 s"
  for _ in $(seq 150); do
    timeout 5 jack_lsp -c 2>/dev/null | grep -A1 '^Tolvane Siren:out_1$' | grep -q '^ *system:playback' && break
    alive "$APP_PID" || fail "the app exited at start (see app-$1.log)"
    sleep 0.1
  done
  timeout 5 jack_lsp -c 2>/dev/null | grep -A1 '^Tolvane Siren:out_1$' | grep -q '^ *system:playback' \
    || fail "the app did not start playing on the JACK server within 15 s"
  # An app that opens with an alert keeps the focus on the alert; the caller focuses the window
  # once the alert is closed.
  [ "${2:-}" = alert ] && return 0
  timeout 10 xdotool windowfocus --sync "$WIN" 2>/dev/null || fail "the window did not take the keyboard focus"
}

# Starts the app again (its log named after $1) with its effect row folded, as it was left, and
# waits until the window is drawn.
restart_app() {
  start_app "$1"
  locate_editor 1524 408
  wait_until_drawn || fail "the window was never drawn after the restart"
}

# Ends the app with signal $1 (TERM, KILL) within 10 s and puts its exit status in APP_EXIT.
# Returns once the server has let go of its client as well: one still held would make the next
# start register under another name.
APP_EXIT=""
end_app() {
  kill -s "$1" "$APP_PID" 2>/dev/null || true
  wait_gone "$APP_PID" 10 || fail "the app did not end within 10 s of SIG$1"
  APP_EXIT=0
  wait "$APP_PID" 2>/dev/null || APP_EXIT=$?
  forget_pid "$APP_PID"
  APP_PID=""
  for _ in $(seq 100); do
    timeout 5 jack_lsp 2>/dev/null | grep -q '^Tolvane Siren:' || return 0
    sleep 0.1
  done
  fail "10 s after the app ended, the JACK server still lists its ports"
}

# The LEVEL that the settings file's saved session holds, in dB to a tenth as the dial shows it,
# or "none". The session is kept as the framework's base64 text ("<bytes>.<characters>", six bits
# a character, the lowest first) of an 8-byte header (a mark and the text's length) and its XML.
saved_level() {
  timeout 20 python3 - "$SETTINGS" <<'PY' 2>/dev/null || echo none
import math, sys, xml.etree.ElementTree as ET
try:
    state = ET.parse(sys.argv[1]).getroot().find("VALUE[@name='filterState']").get("val")
    size, chars = state.split(".", 1)
    table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    bits = 0
    for i, c in enumerate(chars):
        bits |= table.index(c) << (6 * i)
    data = bits.to_bytes(len(chars) * 6 // 8 + 1, "little")[:int(size)]
    length = int.from_bytes(data[4:8], "little")
    volume = float(ET.fromstring(data[8:8 + length]).find("Siren").get("volume"))
    print("%.1f" % (20 * math.log10(volume)) if volume > 0 else "-inf")
except Exception:
    print("none")
PY
}

# Window geometry as "x y width height".
window_geometry() {
  timeout 5 xdotool getwindowgeometry --shell "$WIN" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END { print x, y, w, h }'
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
    timeout 20 import -window "$WIN" "$OUT/drawn.png" 2>/dev/null || true
    [ "$(timeout 20 convert "$OUT/drawn.png" -format "%[fx:int(255*p{$px,$py}.r)]" info: 2>/dev/null || echo 0)" -gt 10 ] && return 0
    sleep 0.2
  done
  return 1
}

# The window's top left corner on the screen, as "x y".
window_origin() {
  timeout 5 xwininfo -id "$WIN" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }'
}

# Moves the pointer off the window (the window is never in the screen's far corner), so that
# nothing is drawn as hovered.
pointer_away() { timeout 10 xdotool mousemove 2559 1439; }

# Sets DIFFERING to the number of pixels in which two pictures of one size differ by more than a
# trace.
count_differing() {
  DIFFERING=$(timeout 20 compare -metric AE -fuzz 5% "$1" "$2" null: 2>&1 || true)
  DIFFERING="${DIFFERING%% *}"
  [[ "$DIFFERING" =~ ^[0-9.e+]+$ ]] || fail "could not compare $1 with $2: $DIFFERING"
}

# Sets DIFFERING to the number of pixels of picture $1 that differ by more than a trace from
# picture $2 where they are and one pixel up, down, left and right of it, and that lie in a patch
# of at least 3 x 3 such pixels. The framework draws a glyph whose baseline falls on half a pixel
# on the row that rounding to even gives, counted from the top of the area being painted, so the
# same text can sit a pixel apart when an area is painted alone (under a closed menu) and when the
# whole window is; over a shaded button that leaves specks along the letters. What is left of a
# menu is a patch of its body.
count_patches_differing() {
  local dir="$OUT/.shift" i=0 shift
  rm -rf "$dir"
  mkdir -p "$dir"
  for shift in +0+0 +0+1 +0-1 +1+0 -1+0; do
    timeout 20 convert "$2" -roll "$shift" "$dir/b.png" || fail "could not shift $2"
    timeout 20 compare -fuzz 5% "$1" "$dir/b.png" -compose src -highlight-color white -lowlight-color black \
      "$dir/mask$i.png" 2>/dev/null || true
    [ -f "$dir/mask$i.png" ] || fail "could not compare $1 with $2"
    i=$((i + 1))
  done
  DIFFERING=$(timeout 20 convert "$dir"/mask[0-4].png -evaluate-sequence min -colorspace gray \
    -morphology Erode Square:1 -morphology Dilate Square:1 -format '%[fx:round(mean * w * h)]' info: 2>/dev/null || true)
  rm -rf "$dir"
  [[ "$DIFFERING" =~ ^[0-9]+$ ]] || fail "could not compare $1 with $2"
}

# Cuts the area "x y width height" (window coordinates) out of the picture $1 into $2.
crop() { timeout 20 convert "$1" -crop "$5x$6+$3+$4" +repage "$2" || fail "could not cut $2 out of $1"; }

# Takes pictures of the window until the editor's area "x y width height" ($2..$5) looks the
# same in two in a row, within 5 s, and keeps that area as $1.png and the window as
# $1-window.png: what the app shows once it has drawn its latest change.
settled_area() {
  local name="$1" x=$((BORDER + $2)) y=$((TOP + $3))
  rm -f "$OUT/$name.png"
  for _ in $(seq 25); do
    screenshot "$name-window"
    crop "$OUT/$name-window.png" "$OUT/$name.next.png" "$x" "$y" "$4" "$5"
    if [ -f "$OUT/$name.png" ]; then
      count_differing "$OUT/$name.png" "$OUT/$name.next.png"
      if [ "$DIFFERING" = 0 ]; then rm -f "$OUT/$name.next.png"; return 0; fi
    fi
    mv "$OUT/$name.next.png" "$OUT/$name.png"
    sleep 0.1
  done
  return 1
}

# Waits up to 5 s for the window to look different from the picture $1 (taken as $2.png).
wait_changed_from() {
  for _ in $(seq 25); do
    screenshot "$2"
    CHANGED=$(timeout 20 compare -metric AE "$OUT/$1.png" "$OUT/$2.png" null: 2>&1 || true)
    above "${CHANGED%% *}" "${3:-0}" && return 0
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
  timeout 20 python3 - <<'PY' || fail "could not register the window manager's atoms"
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

# A window manager: openbox, with a HOME of its own. It has taken over the display once it has
# named its check window on the root window.
start_openbox() {
  mkdir -p "$OUT/openbox-home"
  HOME="$OUT/openbox-home" openbox > "$OUT/openbox.log" 2>&1 9>&- &
  OPENBOX_PID=$!
  track "$OPENBOX_PID"
  for _ in $(seq 100); do
    timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    alive "$OPENBOX_PID" || fail "openbox exited at start (see openbox.log)"
    sleep 0.1
  done
  fail "openbox did not take over the display within 10 s (see openbox.log)"
}

stop_openbox() {
  kill -s TERM "$OPENBOX_PID" 2>/dev/null || true
  wait_gone "$OPENBOX_PID" 10 || fail "openbox did not end within 10 s of SIGTERM"
  forget_pid "$OPENBOX_PID"
  OPENBOX_PID=""
}

# --- popups --------------------------------------------------------------------------------------
# The app's popup menus on the screen, one "x y width height" line each in screen coordinates.
shown_menus() {
  local id
  for id in $(timeout 10 xwininfo -root -tree 2>/dev/null | awk '$2 == "\"menu\":" { print $1 }'); do
    timeout 5 xwininfo -id "$id" 2>/dev/null | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
      /Width:/ { w = $2 } /Height:/ { h = $2 } /Map State: IsViewable/ { v = 1 } END { if (v) print x, y, w, h }' || true
  done
}

# Waits up to 5 s for a menu other than the ones in $1 (lines of shown_menus) and puts its place
# in MENU.
wait_new_menu() {
  local m
  for _ in $(seq 50); do
    while read -r m; do
      [ -n "$m" ] && ! grep -qxF "$m" <<< "$1" && { MENU="$m"; return 0; }
    done <<< "$(shown_menus)"
    sleep 0.1
  done
  return 1
}

# Picks a factory sound for the echo as a performer does with the mouse: its preset menu, then
# "Factory Presets", then the submenu's last sound. Then checks that nothing of the two menus is
# left on the window a moment after the pick: their areas must look as the app draws them from
# scratch, which a fold and an unfold of the effect row makes it do. The preset screen must have
# changed (the pick arrived) and the menus must have covered enough of the window for a left-over
# to show. $1 names the pictures; the effect row is expanded.
pick_factory_sound() {
  local tag="$1" main sub mx my mw mh sx sy sw sh ox oy area shown=0 moved=0 left=0 areas=()
  pointer_away
  settled_area "$tag-screen-before" "${ECHO_PRESET_SCREEN[@]}" || fail "the echo's preset screen did not settle within 5 s"
  read -r ox oy <<< "$(window_origin)"

  click_at "${ECHO_PRESET_BUTTON[@]}"
  wait_new_menu "" || fail "the echo's preset menu did not open within 5 s"
  main="$MENU"
  read -r mx my mw mh <<< "$main"
  # The last item opens "Factory Presets".
  timeout 10 xdotool mousemove $((mx + mw / 2)) $((my + mh - 10))
  wait_new_menu "$main" || fail "\"Factory Presets\" did not open within 5 s"
  sub="$MENU"
  read -r sx sy sw sh <<< "$sub"
  # Across into the submenu at the same height, then onto its last item.
  timeout 10 xdotool mousemove $((sx + sw / 2)) $((my + mh - 10))
  timeout 10 xdotool mousemove $((sx + sw / 2)) $((sy + sh - 11))
  # A menu takes no click in its first quarter second (the release of the click that opened it
  # must not pick from it), and the item must be drawn as the one under the pointer.
  sleep 0.3
  timeout 20 import -window root "$OUT/$tag-menus.png" 2>/dev/null || fail "could not take a picture of the open menus"
  timeout 10 xdotool click 1
  pointer_away
  for _ in $(seq 50); do [ -z "$(shown_menus)" ] && break; sleep 0.1; done
  [ -z "$(shown_menus)" ] || fail "the menus were still open 5 s after the pick"
  # The moment a performer looks back at the panel.
  sleep 1
  screenshot "$tag-after"

  click_at "${FX_MARKER[@]}"
  wait_for_editor_size 1524 408 || fail "the effect panels did not fold (window ${WIN_W}x${WIN_H})"
  click_at "${FX_MARKER[@]}"
  wait_for_editor_size 1524 538 || fail "the effect panels did not expand again (window ${WIN_W}x${WIN_H})"
  # Each menu's area, in window coordinates and cut to the window.
  for area in "$main" "$sub"; do
    read -r sx sy sw sh <<< "$area"
    sx=$((sx - ox)); sy=$((sy - oy))
    [ "$sx" -ge 0 ] || { sw=$((sw + sx)); sx=0; }
    [ "$sy" -ge 0 ] || { sh=$((sh + sy)); sy=0; }
    [ $((sx + sw)) -le "$WIN_W" ] || sw=$((WIN_W - sx))
    [ $((sy + sh)) -le "$WIN_H" ] || sh=$((WIN_H - sy))
    [ "$sw" -gt 0 ] && [ "$sh" -gt 0 ] && areas+=("$sx $sy $sw $sh")
  done
  [ "${#areas[@]}" -gt 0 ] || fail "the menus opened outside the window"
  # The fresh picture: the window once the menus' areas look the same in two pictures in a row.
  pointer_away
  local n i settled=""
  for n in $(seq 25); do
    screenshot "$tag-fresh-$n"
    if [ "$n" -gt 1 ]; then
      settled=yes
      for i in "${!areas[@]}"; do
        crop "$OUT/$tag-fresh-$((n - 1)).png" "$OUT/$tag-a.png" ${areas[$i]}
        crop "$OUT/$tag-fresh-$n.png" "$OUT/$tag-b.png" ${areas[$i]}
        count_differing "$OUT/$tag-a.png" "$OUT/$tag-b.png"
        [ "$DIFFERING" = 0 ] || settled=""
      done
      [ -n "$settled" ] && break
    fi
    sleep 0.1
  done
  [ -n "$settled" ] || fail "the window did not settle within 5 s of unfolding the effect row"
  mv "$OUT/$tag-fresh-$n.png" "$OUT/$tag-fresh.png"
  rm -f "$OUT/$tag"-fresh-[0-9]*.png

  for i in "${!areas[@]}"; do
    read -r sx sy sw sh <<< "${areas[$i]}"
    crop "$OUT/$tag-screen-before-window.png" "$OUT/$tag-a.png" "$sx" "$sy" "$sw" "$sh"
    crop "$OUT/$tag-menus.png" "$OUT/$tag-b.png" $((sx + ox)) $((sy + oy)) "$sw" "$sh"
    count_differing "$OUT/$tag-a.png" "$OUT/$tag-b.png"
    shown=$(awk -v a="$shown" -v b="$DIFFERING" 'BEGIN { print a + b }')
    crop "$OUT/$tag-after.png" "$OUT/$tag-a.png" "$sx" "$sy" "$sw" "$sh"
    crop "$OUT/$tag-fresh.png" "$OUT/$tag-b.png" "$sx" "$sy" "$sw" "$sh"
    count_differing "$OUT/$tag-a.png" "$OUT/$tag-b.png"
    moved=$(awk -v a="$moved" -v b="$DIFFERING" 'BEGIN { print a + b }')
    count_patches_differing "$OUT/$tag-a.png" "$OUT/$tag-b.png"
    left=$(awk -v a="$left" -v b="$DIFFERING" 'BEGIN { print a + b }')
  done
  crop "$OUT/$tag-after.png" "$OUT/$tag-screen-after.png" $((BORDER + ECHO_PRESET_SCREEN[0])) $((TOP + ECHO_PRESET_SCREEN[1])) \
    "${ECHO_PRESET_SCREEN[2]}" "${ECHO_PRESET_SCREEN[3]}"
  count_differing "$OUT/$tag-screen-before.png" "$OUT/$tag-screen-after.png"
  rm -f "$OUT/$tag-a.png" "$OUT/$tag-b.png"
  MENU_SHOWN=$shown
  MENU_LEFT=$left
  MENU_MOVED=$moved
  MENU_NAME_CHANGED=$DIFFERING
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
# Each xdotool call has the server carry out its requests before it returns, and the app handles
# the events in the order the server makes them: a click lands where the pointer was moved, a key
# comes after the click before it. (Asked to wait for the pointer to move, xdotool waits for ever
# when it is already there.)
at() { timeout 10 xdotool mousemove --window "$WIN" $((BORDER + $1)) $((TOP + $2)); }
click_at() { at "$1" "$2"; timeout 10 xdotool click 1; }
hold_at() { at "$1" "$2"; timeout 10 xdotool mousedown 1; sleep "$3"; timeout 10 xdotool mouseup 1; }
key() { timeout 10 xdotool "$@"; }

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
# The LEVEL dial of the level strip beside the siren panel, and the area of the dial with its dB
# readout (x y width height), without the meters above it.
LEVEL_DIAL=(1476 202)
LEVEL_DIAL_AREA=(1442 170 72 84)
# The HOLD pad, for pictures of its lamp, and the siren panel's REVERB send knob and its readout,
# where the editor's own layout puts them.
LAYOUT=$(timeout 60 "$ANALYSE" layout) || { echo "E2E FAILED: the controls' layout could not be read" >&2; exit 1; }
eval "$(grep -E '^(PAD_HOLD_AREA|REVERB_SEND_AREA|REVERB_SEND_READOUT)=' <<< "$LAYOUT")"
# The delay panel's expand marker in the effect row below the pads (collapsed row at y 346).
FX_MARKER=(730 353)
# The expanded delay panel's preset screen, which names its sound and opens its preset menu.
ECHO_PRESET_BUTTON=(153 366)
ECHO_PRESET_SCREEN=(100 359 108 14)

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
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a - b }'; }

# Holds SPACE for 3.5 s with the siren panel's DELAY and REVERB sends muted, so that the
# recording $1 is the dry voice alone (echoes of an earlier part of the sweep would blur its
# period), and checks that the default sweep sounds. $2 says when, in the note and in a failure.
space_sweep() {
  click_at "${DELAY_SEND_BUTTON[@]}"
  click_at "${REVERB_SEND_BUTTON[@]}"
  record_start "$1" 6
  key keydown space
  sleep 3.5
  key keyup space
  record_wait
  click_at "${DELAY_SEND_BUTTON[@]}"
  click_at "${REVERB_SEND_BUTTON[@]}"
  local onset_s lo hi
  read -r onset_s _ <<< "$(onset "$1")"
  [ -n "${onset_s:-}" ] || fail "holding SPACE $2 gave no sound"
  read -r _ hi <<< "$(pitch_range "$1" "$onset_s" "$(awk -v t="$onset_s" 'BEGIN { print t + 3.2 }')")"
  lo=$(sweep_bottom "$1")
  note "SPACE $2: the pitch sweeps from $lo to $hi Hz"
  between "$lo" 255 310 || fail "the lowest pitch while SPACE was held $2 was $lo Hz (expected about 276)"
  between "$hi" 640 720 || fail "the highest pitch while SPACE was held $2 was $hi Hz (expected about 680)"
}

mute_sends() { click_at "${DELAY_SEND_BUTTON[@]}"; click_at "${REVERB_SEND_BUTTON[@]}"; }
unmute_sends() { mute_sends; }

# Holds key $4 (with xdotool's "$3down"/"$3up", key or mouse) for $5 seconds with the siren's
# sends muted, recorded as $1, and checks that the default sweep sounds as one unbroken sweep.
# $2 names it in the note and in a failure.
held_sweep() {
  mute_sends
  record_start "$1" $(( $5 + 3 ))
  key "$3down" "$4"
  sleep "$5"
  key "$3up" "$4"
  record_wait
  unmute_sends
  timeout 60 "$ANALYSE" sweep "$OUT/$1.wav" "$2" --unbroken > "$OUT/$1.sweep" 2> "$OUT/$1.sweep-failure" \
    || fail "$(cat "$OUT/$1.sweep") - $(cat "$OUT/$1.sweep-failure")"
  note "$(cat "$OUT/$1.sweep")"
  wait_quiet -60 20 || fail "$2 did not ring out below -60 dB within 20 s ($QUIET_PEAK dB)"
}

# A value of the session the settings file keeps, as the processor reads it: level_db, feedback
# or reverb_send ("none" without a session).
session_value() {
  timeout 20 "$ANALYSE" session "$SETTINGS" 2>/dev/null | sed -n "s/^$1=//p" | grep . || echo none
}

# Holds the TRIGGER pad for 1.2 s, recorded as $1, and puts the loudest frame of the second
# after the sound began (above -60 dB) in TRIGGER_PEAK. $2 says when, in a failure.
trigger_peak() {
  record_start "$1" 2
  hold_at "$PAD_TRIGGER_X" "$PAD_Y" 1.2
  record_wait
  local start
  start=$(awk '$2 > -60 { print $1; exit }' "$OUT/$1.frames")
  [ -n "$start" ] || fail "$2 the TRIGGER pad gave no sound"
  TRIGGER_PEAK=$(peak_db "$1" "$start" "$(awk -v t="$start" 'BEGIN { print t + 1 }')")
}

# Turns the LEVEL dial down with the mouse, dragging $1 pixels downwards 4 at a time as a hand
# does.
turn_level_down() {
  local i
  at "${LEVEL_DIAL[@]}"
  key mousedown 1
  for i in $(seq 1 $(( $1 / 4 ))); do at "${LEVEL_DIAL[0]}" $((LEVEL_DIAL[1] + 4 * i)); done
  key mouseup 1
}

# A picture of the LEVEL dial and its readout as $1.png, once drawn, with nothing hovered.
level_dial_picture() {
  pointer_away
  settled_area "$1" "${LEVEL_DIAL_AREA[@]}" || fail "the LEVEL dial did not settle within 5 s"
}

# --- the performance -----------------------------------------------------------------------------
SUMMARY=()
note() { SUMMARY+=("$*"); echo "   $*"; }

step "start a virtual display and a private JACK server"
stop_leftovers
rm -rf "$OUT"
mkdir -p "$OUT/home/.config"
release_jack
seed_settings
start_display
register_wm_atoms
start_jack
note "display $DISPLAY, JACK server $JACK_NAME"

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
space_sweep space "at the first start"
LOUD_END=$(awk '$2 > -20 { t = $1 } END { print t + 0 }' "$OUT/space.frames")
QUIET_AT=$(silent_after space "$LOUD_END")
above "$QUIET_AT" 0 || fail "the sound did not fall below -60 dB after SPACE was released"
RELEASE=$(awk -v a="$LOUD_END" -v b="$QUIET_AT" 'BEGIN { printf "%.2f", b - a }')
note "release: the dry voice is below -60 dB ${RELEASE} s after its last loud frame"
above 1.5 "$RELEASE" || fail "the dry voice took $RELEASE s to fall silent after SPACE was released"

step "the TRIGGER pad with the mouse"
trigger_peak trigger "at the first start"
FIRST_PEAK=$TRIGGER_PEAK
note "TRIGGER pad: peak $FIRST_PEAK dB while held"
wait_quiet -60 20 || fail "the echoes of the TRIGGER pad did not fall below -60 dB within 20 s ($QUIET_PEAK dB)"

step "the HOLD pad latches and unlatches"
click_at "$PAD_HOLD_X" "$PAD_Y"
record_start hold 2
record_wait
PEAK=$(peak_db hold 0 2)
above "$PEAK" -30 || fail "a latched HOLD pad gave a peak of $PEAK dB"
click_at "$PAD_HOLD_X" "$PAD_Y"
RELEASED_AT=$SECONDS
wait_quiet -60 20 || fail "20 s after HOLD was released the output still peaks at $QUIET_PEAK dB"
note "HOLD pad: sounding while latched, below -60 dB $((SECONDS - RELEASED_AT)) s after release"

step "C crashes the springs while the siren is silent"
record_start crash 2
key keydown c; sleep 0.15; key keyup c
record_wait
PEAK=$(peak_db crash 0 2)
above "$PEAK" -35 || fail "C gave no burst (peak $PEAK dB)"
note "crash: burst peaking at $PEAK dB"
wait_quiet -60 20 || fail "the crash did not ring out below -60 dB within 20 s ($QUIET_PEAK dB)"

step "1 plays slot S1"
record_start slot 2
key keydown 1
sleep 1.5
key keyup 1
record_wait
read -r LO HI <<< "$(pitch_range slot 0.3 1.5)"
[ "$LO" != 0 ] || fail "holding 1 gave no pitched sound"
note "slot S1: pitch from $LO to $HI Hz"
wait_quiet -60 20 || fail "slot S1 did not ring out below -60 dB within 20 s ($QUIET_PEAK dB)"

step "the quick guide"
screenshot "help-before"
click_at "${HELP_BUTTON[@]}"
# A loaded machine may take a moment to draw it.
wait_changed_from help-before help-shown 200000 || fail "the quick guide did not appear ($CHANGED pixels changed)"
click_at "${HELP_BUTTON[@]}"
note "quick guide: $CHANGED pixels changed"

step "the scale menu at 150 % resizes the window"
# The click opens the menu while the app handles it, before the keys that follow it.
click_at "${SCALE_BUTTON[@]}"
for _ in 1 2 3 4 5 6; do key key Down; done
key key Return
wait_for_editor_size 2286 612 || fail "at 150 % the window is ${WIN_W}x${WIN_H}"
screenshot "scale-150"
note "150 %: window ${WIN_W}x${WIN_H}"
click_at $((SCALE_BUTTON[0] * 3 / 2)) $((SCALE_BUTTON[1] * 3 / 2))
for _ in 1 2 3; do key key Down; done
key key Return
wait_for_editor_size 1524 408 || fail "back at 100 % the window is ${WIN_W}x${WIN_H}"

step "sounding CPU with every panel expanded"
click_at "${FX_MARKER[@]}"
wait_for_editor_size 1524 538 || fail "the effect panels did not expand (window ${WIN_W}x${WIN_H})"
screenshot "expanded-100"
click_at "$PAD_HOLD_X" "$PAD_Y"
SOUNDING_CPU=$(measure_cpu "${E2E_CPU_SECONDS:-20}")
click_at "$PAD_HOLD_X" "$PAD_Y"
note "sounding, every panel expanded: ${SOUNDING_CPU}% of one core over ${E2E_CPU_SECONDS:-20} s"
click_at "${FX_MARKER[@]}"
wait_for_editor_size 1524 408 || fail "the effect panels did not fold (window ${WIN_W}x${WIN_H})"

step "turn the LEVEL dial down with the mouse"
screenshot "level-before"
turn_level_down 120
wait_changed_from level-before level-down || true

step "close the app with its close button"
click_at $((1524 - 13)) $((-13))
wait_gone "$APP_PID" 10 || fail "the app did not quit when its close button was clicked"
forget_pid "$APP_PID"
APP_PID=""
grep -q 'filterState' "$SETTINGS" || fail "the app saved no session on close"

step "start again: the quieter level came back"
restart_app second
screenshot "restart-100"
trigger_peak again "after the restart"
SECOND_PEAK=$TRIGGER_PEAK
DROP=$(minus "$FIRST_PEAK" "$SECOND_PEAK")
note "level after restart: peak $SECOND_PEAK dB against $FIRST_PEAK dB before ($DROP dB quieter)"
above "$DROP" 3 || fail "the level turned down before closing did not come back ($DROP dB)"

step "turn LEVEL down and quit with SIGTERM"
wait_quiet -60 20 || fail "the TRIGGER pad's echoes did not fall below -60 dB within 20 s ($QUIET_PEAK dB)"
level_dial_picture term-before
SAVED_BEFORE=$(saved_level)
SUM_BEFORE=$(cksum < "$SETTINGS")
pointer_away
# From the start of the drag, whose first step changes the level.
CHANGED_AT=$(date +%s%N)
turn_level_down 24
# The app keeps the session on its own 2 s after the change: the signal must come well before,
# so that only the signal's own save can have written the new level. On a busy machine even one
# picture of the dial takes seconds, so none is taken before the signal: the restart's picture
# must differ from the one before the change, and the level the signal saved must sound.
SIGNAL_AFTER_MS=$(( ($(date +%s%N) - CHANGED_AT) / 1000000 ))
[ "$SIGNAL_AFTER_MS" -lt 1500 ] || fail "the signal could not be sent within 1.5 s of the change ($SIGNAL_AFTER_MS ms)"
[ "$(cksum < "$SETTINGS")" = "$SUM_BEFORE" ] \
  || fail "the settings file changed within $SIGNAL_AFTER_MS ms of the change, before the signal"
end_app TERM
UNSAVED="the file unchanged ${SIGNAL_AFTER_MS} ms after the change"
[ "$APP_EXIT" = 0 ] || fail "the app exited with status $APP_EXIT on SIGTERM"
SAVED_TERM=$(saved_level)
[ "$SAVED_TERM" != "$SAVED_BEFORE" ] || fail "after SIGTERM the settings file still holds LEVEL $SAVED_BEFORE dB"

step "start again: LEVEL is where SIGTERM left it"
restart_app term
level_dial_picture term-restart
count_differing "$OUT/term-before.png" "$OUT/term-restart.png"
above "$DIFFERING" 20 || fail "the LEVEL dial after the restart looks as before it was turned ($DIFFERING pixels differ; term-before.png, term-restart.png)"
trigger_peak term "after the restart from SIGTERM"
TERM_PEAK=$TRIGGER_PEAK
DROP=$(minus "$SECOND_PEAK" "$TERM_PEAK")
note "SIGTERM: exit status 0, LEVEL $SAVED_BEFORE to $SAVED_TERM dB ($UNSAVED, when the signal came); after the restart the dial has moved and the TRIGGER pad peaks at $TERM_PEAK dB ($DROP dB below before the change)"
above "$DROP" 3 || fail "the level turned down before SIGTERM did not come back ($DROP dB quieter)"

step "turn LEVEL down, wait for the session to be kept, then kill -9"
wait_quiet -60 20 || fail "the TRIGGER pad's echoes did not fall below -60 dB within 20 s ($QUIET_PEAK dB)"
SAVED_BEFORE=$(saved_level)
SUM_BEFORE=$(cksum < "$SETTINGS")
turn_level_down 16
CHANGED_AT=$(date +%s.%N)
level_dial_picture kill-left
# The app keeps the session 2 s after the last change, 6 s at most after the first unsaved one.
KEPT_AFTER=""
for _ in $(seq 100); do
  SUM=$(cksum < "$SETTINGS" 2>/dev/null || true)
  if [ "$SUM" != "$SUM_BEFORE" ]; then
    SUM_BEFORE=$SUM
    SAVED_KILL=$(saved_level)
    if [ "$SAVED_KILL" != "$SAVED_BEFORE" ]; then
      KEPT_AFTER=$(awk -v a="$CHANGED_AT" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
      break
    fi
  fi
  sleep 0.1
done
[ -n "$KEPT_AFTER" ] || fail "the settings file still held LEVEL $SAVED_BEFORE dB 10 s after the dial was turned"
trigger_peak kill-left "before kill -9"
LEFT_PEAK=$TRIGGER_PEAK
end_app KILL

step "start again: LEVEL is where kill -9 left it"
restart_app kill
level_dial_picture kill-restart
count_differing "$OUT/kill-left.png" "$OUT/kill-restart.png"
[ "$DIFFERING" = 0 ] || fail "the LEVEL dial after the restart differs in $DIFFERING pixels from where it was left (kill-left.png, kill-restart.png)"
trigger_peak kill "after the restart from kill -9"
KILL_PEAK=$TRIGGER_PEAK
DROP=$(minus "$TERM_PEAK" "$LEFT_PEAK")
KEPT_DROP=$(minus "$TERM_PEAK" "$KILL_PEAK")
note "kill -9: LEVEL kept ${KEPT_AFTER} s after the change ($SAVED_BEFORE to $SAVED_KILL dB); after the restart the dial reads as left and the TRIGGER pad peaks at $KILL_PEAK dB against $LEFT_PEAK dB before the kill and $TERM_PEAK dB before the change"
above "$DROP" 3 || fail "turning LEVEL down before kill -9 lowered the TRIGGER pad's peak by $DROP dB only"
# As after the close button and SIGTERM: the change came back. The peak of the pad's first second
# (the voice with its first echoes) moves by about a decibel from press to press, so the dial's
# picture above is what says the level is exactly as left.
above "$KEPT_DROP" 3 || fail "the level turned down before kill -9 did not come back ($KEPT_DROP dB quieter than before the change)"

step "a broken settings file is moved aside at start, with a message"
end_app TERM
BROKEN_TEXT='<PROPERTIES><?a?>b</PROPERTIES>'
printf '%s\n' "$BROKEN_TEXT" > "$OUT/broken.settings"
cp "$OUT/broken.settings" "$SETTINGS"
start_app broken alert
ALERT=""
for _ in $(seq 150); do
  ALERT=$(timeout 5 xdotool search --onlyvisible --name '^Settings file moved aside$' 2>/dev/null | head -n 1 || true)
  [ -n "$ALERT" ] && break
  sleep 0.1
done
[ -n "$ALERT" ] || fail "no alert 'Settings file moved aside' was shown within 15 s"
timeout 20 import -window "$ALERT" "$OUT/broken-alert.png" 2>/dev/null || fail "could not take a picture of the alert"
# The alert's text is what the app also writes to its error output.
grep -qF "It is kept as \"$SETTINGS.broken\"" "$OUT/app-broken.log" \
  || fail "the alert's text does not name $SETTINGS.broken (see app-broken.log)"
# Its OK button is the one orange thing on it.
OK_COLOUR='srgb(207,134,20)'
read -r BW BH BX BY <<< "$(timeout 20 convert "$OUT/broken-alert.png" -fuzz 12% -fill black +opaque "$OK_COLOUR" \
  -fill white -opaque "$OK_COLOUR" -trim -format '%w %h %X %Y' info: 2>/dev/null || true)"
[ -n "${BY:-}" ] && [ "$BW" -ge 20 ] && [ "$BW" -lt 200 ] || fail "no OK button was found on the alert (broken-alert.png)"
timeout 10 xdotool mousemove --window "$ALERT" $((BX + BW / 2)) $((BY + BH / 2))
timeout 10 xdotool click 1
for _ in $(seq 50); do
  timeout 5 xdotool search --onlyvisible --name '^Settings file moved aside$' > /dev/null 2>&1 || break
  sleep 0.1
done
timeout 5 xdotool search --onlyvisible --name '^Settings file moved aside$' > /dev/null 2>&1 \
  && fail "the alert stayed open 5 s after its OK button was clicked"
note "broken settings file: the alert named the .broken file and closed on OK"

step "SPACE sounds after the broken settings file"
timeout 10 xdotool windowfocus --sync "$WIN" 2>/dev/null || fail "the window did not take the keyboard focus"
locate_editor 1524 408
wait_until_drawn || fail "the window was never drawn after the broken settings file"
space_sweep broken-space "after the broken settings file"

step "the broken file is kept beside a new one"
cmp -s "$OUT/broken.settings" "$SETTINGS.broken" \
  || fail "$SETTINGS.broken does not hold the $(wc -c < "$OUT/broken.settings") bytes the file had"
[ "$(saved_level)" != none ] || fail "$SETTINGS holds no readable session"
note "broken settings file: kept as .broken ($(wc -c < "$SETTINGS.broken") bytes), a new file with a session beside it"

step "a factory sound picked from the echo's preset menu leaves nothing behind (no window manager)"
click_at "${FX_MARKER[@]}"
wait_for_editor_size 1524 538 || fail "the effect panels did not expand (window ${WIN_W}x${WIN_H})"
pick_factory_sound menu-nowm
note "echo preset menu, no window manager: the menus covered $MENU_SHOWN pixels; 1 s after the pick $MENU_LEFT differ from a fresh picture (in patches; $MENU_MOVED pixels differ at all)"
above "$MENU_SHOWN" 2000 || fail "the menus changed only $MENU_SHOWN pixels of the window: a left-over could not be told"
above "$MENU_NAME_CHANGED" 20 || fail "the echo's preset screen did not change: the pick did not arrive"
[ "$MENU_LEFT" = 0 ] || fail "1 s after the pick $MENU_LEFT pixels of the menus' areas differ from a fresh picture (menu-nowm-after.png, menu-nowm-fresh.png)"

step "the same under openbox"
end_app TERM
start_openbox
start_app openbox
locate_editor 1524 538
# A window too low for the expanded editor holds it folded.
[ "$TOP" -ge 0 ] || locate_editor 1524 408
wait_until_drawn || fail "the window was never drawn under openbox"
[ "$WIN_H" -ge 538 ] || click_at "${FX_MARKER[@]}"
wait_for_editor_size 1524 538 || fail "the effect panels are not expanded under openbox (window ${WIN_W}x${WIN_H})"
pick_factory_sound menu-openbox
note "echo preset menu, openbox: the menus covered $MENU_SHOWN pixels; 1 s after the pick $MENU_LEFT differ from a fresh picture (in patches; $MENU_MOVED pixels differ at all)"
above "$MENU_SHOWN" 2000 || fail "the menus changed only $MENU_SHOWN pixels of the window: a left-over could not be told"
above "$MENU_NAME_CHANGED" 20 || fail "the echo's preset screen did not change: the pick did not arrive"
[ "$MENU_LEFT" = 0 ] || fail "1 s after the pick $MENU_LEFT pixels of the menus' areas differ from a fresh picture (menu-openbox-after.png, menu-openbox-fresh.png)"
stop_openbox

step "held keys repeat as a desktop repeats them: SPACE held 4 s is one unbroken sweep"
# Auto-repeat on, as on every desktop: after about 0.6 s the server repeats a held key every
# 40 ms as a release and a press at one server time.
timeout 10 xset r on || fail "could not turn the keyboard's auto-repeat on"
click_at "${FX_MARKER[@]}"
wait_for_editor_size 1524 408 || fail "the effect panels did not fold (window ${WIN_W}x${WIN_H})"
timeout 10 xdotool windowfocus --sync "$WIN" 2>/dev/null || fail "the window did not take the keyboard focus"
held_sweep space-held "SPACE held 4 s" key space 4

step "1 held 4 s plays slot S1 as one unbroken sweep"
# Right-click S1 stores the current siren (the default sweep) through the slot's one-item menu.
at "$PAD_S1_X" "$PAD_Y"
key click 3
wait_new_menu "" || fail "the slot menu of S1 did not open within 5 s"
key key Down
key key Return
held_sweep slot-held "1 held 4 s" key 1 4

step "H held 2 s latches HOLD once"
pointer_away
settled_area hold-unlit "${PAD_HOLD_AREA[@]}" || fail "the HOLD pad did not settle within 5 s"
mute_sends
record_start hold-key 5
key keydown h
sleep 2
key keyup h
record_wait
settled_area hold-lit "${PAD_HOLD_AREA[@]}" || fail "the HOLD pad did not settle within 5 s"
key key h
unmute_sends
timeout 60 "$ANALYSE" sweep "$OUT/hold-key.wav" "the siren latched by H held 2 s" --unbroken > "$OUT/hold-key.sweep" \
  2> "$OUT/hold-key.sweep-failure" || fail "$(cat "$OUT/hold-key.sweep") - $(cat "$OUT/hold-key.sweep-failure")"
note "$(cat "$OUT/hold-key.sweep")"
PEAK=$(peak_db hold-key 4 5)
above "$PEAK" -30 || fail "3 s after H was let go the latched siren peaked at $PEAK dB: HOLD did not stay latched"
count_differing "$OUT/hold-unlit.png" "$OUT/hold-lit.png"
above "$DIFFERING" 20 || fail "after H was let go the HOLD pad is not lit ($DIFFERING pixels differ from unlit)"
wait_quiet -60 20 || fail "20 s after HOLD was released the output still peaks at $QUIET_PEAK dB"

step "a 5 ms click on the TRIGGER pad sounds"
record_start trigger-tap 2
at "$PAD_TRIGGER_X" "$PAD_Y"
timeout 10 xdotool mousedown 1
sleep 0.005
timeout 10 xdotool mouseup 1
record_wait
PEAK=$(peak_db trigger-tap 0 2)
note "TRIGGER pad clicked for 5 ms: peak $PEAK dB"
above "$PEAK" -30 || fail "a 5 ms click on the TRIGGER pad gave a peak of $PEAK dB"
wait_quiet -60 20 || fail "the tap's echoes did not fall below -60 dB within 20 s ($QUIET_PEAK dB)"

step "E held (SPIN) when SIGTERM comes: the session keeps the FEEDBACK set before the throw"
# A clean stop and start first, so that the file holds what the app holds.
end_app TERM
restart_app spin
FEEDBACK_BEFORE=$(session_value feedback)
[ "$FEEDBACK_BEFORE" != none ] || fail "the settings file holds no session"
key keydown e
sleep 1.5
end_app TERM
key keyup e
FEEDBACK_TERM=$(session_value feedback)
note "SPIN: FEEDBACK $FEEDBACK_BEFORE before the throw, $FEEDBACK_TERM kept by SIGTERM while E was held"
[ "$FEEDBACK_TERM" = "$FEEDBACK_BEFORE" ] \
  || fail "SIGTERM while E was held kept FEEDBACK $FEEDBACK_TERM, not the $FEEDBACK_BEFORE set before the throw"
restart_app spin-after
end_app TERM
FEEDBACK_AGAIN=$(session_value feedback)
[ "$FEEDBACK_AGAIN" = "$FEEDBACK_BEFORE" ] \
  || fail "after the start that followed, FEEDBACK is $FEEDBACK_AGAIN, not the $FEEDBACK_BEFORE set before the throw"

step "a muted REVERB send keeps its 30 % over a stop and a start"
restart_app reverb
# Typed into the knob's readout: a double-click opens it with the value selected.
at "${REVERB_SEND_READOUT[@]}"
key click --repeat 2 --delay 80 1
sleep 0.3
key type 0.3
key key Return
pointer_away
settled_area reverb-30 "${REVERB_SEND_AREA[@]}" || fail "the REVERB send knob did not settle within 5 s"
click_at "${REVERB_SEND_BUTTON[@]}"
pointer_away
settled_area reverb-muted "${REVERB_SEND_AREA[@]}" || fail "the REVERB send knob did not settle within 5 s"
count_differing "$OUT/reverb-30.png" "$OUT/reverb-muted.png"
above "$DIFFERING" 20 || fail "the REVERB send knob did not change when its send was muted ($DIFFERING pixels)"
click_at $((1524 - 13)) $((-13))
wait_gone "$APP_PID" 10 || fail "the app did not quit when its close button was clicked"
forget_pid "$APP_PID"
APP_PID=""
restart_app reverb-again
click_at "${REVERB_SEND_BUTTON[@]}"
pointer_away
settled_area reverb-back "${REVERB_SEND_AREA[@]}" || fail "the REVERB send knob did not settle within 5 s"
end_app TERM
SEND_BACK=$(session_value reverb_send)
note "REVERB send: muted at 30 %, after a stop and a start unmuted to $SEND_BACK"
count_differing "$OUT/reverb-30.png" "$OUT/reverb-back.png"
[ "$DIFFERING" = 0 ] || fail "unmuted after a stop and a start, the REVERB send knob differs in $DIFFERING pixels from 30 % (reverb-30.png, reverb-back.png)"
[ "$SEND_BACK" = 0.300 ] || fail "unmuted after a stop and a start, the REVERB send is $SEND_BACK, not 0.300"

step "quit the app, stop the server, and leave no JACK registration"
stop_started
jack_registered && fail "JACK's registry still holds the server $JACK_NAME"
LEFT=$(ls /dev/shm | grep -F "$JACK_NAME" || true)
[ -z "$LEFT" ] || fail "/dev/shm still holds: $LEFT"
note "after the stop: no registration of $JACK_NAME in /dev/shm"

step "done"
echo
echo "End-to-end run passed:"
printf '  %s\n' "${SUMMARY[@]}" | tee "$OUT/summary.txt"
echo "e2e: $STEPS_PASSED passed, 0 failed"
