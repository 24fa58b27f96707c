#!/usr/bin/env bash
# The end-to-end scenarios' harness, sourced by scripts/e2e/run.sh: a virtual display (Xvfb), a
# private JACK server on its dummy back end, the app with a throwaway HOME, keys and clicks
# through xdotool, and a clean stop. Recording and measuring the output, pictures of the window
# and their comparison, the kept session and the controls' places come from the project's own
# tool, tolvane_e2e_analyse, which returns what it found on its output.
#
# A measured step is taken with `take`: a recording during which the JACK server missed cycles
# (the machine was too busy to run the app or the recorder in time) has lost or shifted stretches
# of the app's output and is no evidence either way, so the step is played again, at most three
# times, and the output says so with the count. A step whose recording is clean is judged once:
# its failure is never taken again.
#
# Each scenario has its own display, JACK server, HOME and folder of artefacts
# ($BUILD_DIR/e2e/<scenario>/), so scenarios can run side by side. The JACK server is named after
# the build folder and the scenario, so that a run that died leaves at most one entry per
# scenario in JACK's registry of servers (it has room for eight, in /dev/shm), and the next run
# of that scenario takes it over. Every process the harness starts is stopped by its process id
# when the scenario ends, also when a step fails: the app first, so that it leaves the server like
# a quitting app, the server last but for the display, so that it gives back its registry entry.
# A run killed before it could stop them leaves their ids behind; the next run of the same
# scenario stops those first. Nothing waits without a time limit.

source "$PROJECT_ROOT/scripts/e2e/packages.sh"
install_e2e_packages

APP="$BUILD_DIR/TolvaneSiren_artefacts/Release/Standalone/Tolvane Siren"
ANALYSE="$BUILD_DIR/tolvane_e2e_analyse"
[ -x "$APP" ] && [ -x "$ANALYSE" ] || { echo "E2E FAILED: build the app and tolvane_e2e_analyse first" >&2; exit 1; }

mkdir -p "$BUILD_DIR/e2e"
# The processes the run starts do not inherit the lock: one left running must not hold it.
exec 9> "$BUILD_DIR/e2e/$SCENARIO.lock"
if ! flock -n 9; then
  echo "E2E FAILED: another run of the scenario $SCENARIO is using $BUILD_DIR" >&2
  exit 1
fi

OUT="$BUILD_DIR/e2e/$SCENARIO"
SETTINGS="$OUT/home/.config/Tolvane Siren.settings"
RATE=48000
# The server's period in frames: 1024 for the scenarios; a measuring script may ask for another
# (JACK_PERIOD=256).
PERIOD="${JACK_PERIOD:-1024}"
# The build folder's path and inode: two roots (a clean-machine check runs in a chroot) may each
# hold a folder of the same path.
JACK_NAME="tolvane_e2e_$(printf '%s %s %s' "$BUILD_DIR" "$(stat -Lc '%d:%i' "$BUILD_DIR")" "$SCENARIO" | cksum | cut -d ' ' -f 1)"
export JACK_DEFAULT_SERVER="$JACK_NAME"
export JACK_NO_AUDIO_RESERVATION=1
# A client that finds no server must not start one of its own: nothing would ever stop it.
export JACK_NO_START_SERVER=1
# Every process the harness starts carries this mark, by which a later run knows its own.
export TOLVANE_E2E_RUN="$JACK_NAME"
PID_FILE="$BUILD_DIR/e2e/$SCENARIO.pids"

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
  echo "E2E FAILED ($SCENARIO) at step '$step_name': $*" >&2
  screenshot "failure" || true
  exit 1
}

step() {
  step_name="$1"
  echo "== $step_name"
}

SUMMARY=()
note() { SUMMARY+=("$*"); echo "   $*"; }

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

# A picture of the app's window when it is up, else of the whole screen, as $OUT/$1.png. A
# picture is for a person to look at: one that cannot be taken is said, and the step goes on
# (fail takes one too, and must still say why the scenario failed).
screenshot() {
  [ -n "${DISPLAY:-}" ] || return 0
  local window=0
  if [ -n "${WIN:-}" ] && alive "${APP_PID:-0}"; then
    window=$WIN
  fi
  analyse picture "$window" "$OUT/$1.png" || echo "   (no picture $1.png: the screen could not be read)"
}

# --- audio ---------------------------------------------------------------------------------------
# The server runs in synchronous mode: it waits for its clients (the app's audio thread, then
# the recorder) to finish each cycle before it starts the next, so a machine too busy to run them
# in time makes the recording late, not cut: it holds every block the app played, in order. (The
# unit tests and the benchmark judge the audio thread's own speed; what it did is what these
# scenarios judge.) A cycle that a client still did not finish in the server's time is a missed
# cycle, and so is one the recorder saw go by without it: the recorder counts them. The JACK
# log's "JackTimedDriver::Process XRun" lines are the server's timer waking late, which cuts
# nothing from a synchronous server's recording. The server and its clients run at a real-time
# priority, above every ordinary thread of a busy machine, where the machine grants it; it
# carries on without where it does not. The period stays 1024 frames (21 ms at 48 kHz), an
# ordinary desktop setting: a longer one makes missed cycles rarer but would hide what a
# performer meets at that setting (a quick tap between two blocks).
start_jack() {
  jackd -n "$JACK_NAME" --realtime --sync -d dummy -r "$RATE" -p "$PERIOD" > "$OUT/jackd.log" 2>&1 9>&- &
  JACK_PID=$!
  track "$JACK_PID"
  for _ in $(seq 100); do
    timeout 5 jack_lsp > /dev/null 2>&1 && return 0
    alive "$JACK_PID" || fail "the JACK server exited at start (see jackd.log)"
    sleep 0.1
  done
  fail "the JACK server did not answer within 10 s (see jackd.log)"
}

# Records the app's two outputs into $OUT/$1.wav for $2 seconds, or with "--after-sound <s>"
# after it for $2 seconds after the app's first sound (waiting for it up to <s> seconds): a
# check then measures from what the app did, not from when a key was sent. Returns once the
# recorder runs, so that what is played from then on is recorded.
record_start() {
  REC_NAME="$1"
  rm -f "$OUT/$1.wav" "$OUT/$1.wav.ready"
  REC_LOG_FROM=$(wc -l < "$OUT/jackd.log")
  timeout -k 5 60 "$ANALYSE" record "$OUT/$1.wav" "${@:2}" 'Tolvane Siren:out_1' 'Tolvane Siren:out_2' \
    > "$OUT/$1.recorded" 2> "$OUT/$1.record.log" 9>&- &
  REC_PID=$!
  track "$REC_PID"
  for _ in $(seq 200); do
    [ -e "$OUT/$1.wav.ready" ] && return 0
    alive "$REC_PID" || break
    sleep 0.05
  done
  fail "the recorder did not start recording the app's outputs (see $1.record.log)"
}

# Waits for the recording to end and puts the cycles missed during it in REC_MISSED (added to
# the take's, see takes.sh): as the recorder counted them, else as the server's log has them.
record_wait() {
  wait "$REC_PID" || fail "recording failed: $(cat "$OUT/$REC_NAME.record.log")"
  forget_pid "$REC_PID"
  REC_PID=""
  rm -f "$OUT/$REC_NAME.wav.ready"
  REC_MISSED=$(sed -n 's/^missed_cycles=//p' "$OUT/$REC_NAME.recorded")
  if ! [[ "$REC_MISSED" =~ ^[0-9]+$ ]]; then
    REC_MISSED=$(tail -n +$((REC_LOG_FROM + 1)) "$OUT/jackd.log" | grep -c 'was not finished' || true)
  fi
  add_missed "$REC_MISSED"
  # How late the app's first sound came is measured from, not judged; a late one is worth a note.
  REC_SOUND_AT=$(sed -n 's/^sound_at=//p' "$OUT/$REC_NAME.recorded")
  if [[ "$REC_SOUND_AT" =~ ^[0-9.]+$ ]] && above "$REC_SOUND_AT" 0.5; then
    note "$REC_NAME: the app's first sound came $REC_SOUND_AT s after the recording began ($REC_MISSED missed cycles)"
  fi
}

# A measured step is played with `take` (takes.sh).
source "$PROJECT_ROOT/scripts/e2e/takes.sh"

# --- measuring (tolvane_e2e_analyse) -------------------------------------------------------------
analyse() { timeout 60 "$ANALYSE" "$@" 9>&-; }
above() { "$ANALYSE" above "$1" "$2"; }
minus() { "$ANALYSE" minus "$1" "$2"; }
# Loudest frame level in dB of the recording $1 between two times.
peak_db() { analyse peak "$OUT/$1.wav" "$2" "$3"; }

# Waits up to $2 seconds for the app's output to fall below $1 dB (echoes and springs ringing
# out), listening in one-second recordings; the last clean one's peak is in QUIET_PEAK. A
# recording with missed cycles proves no silence, nor that there was none: when every one had
# them, the machine was too busy to judge, and the scenario says so.
QUIET_N=0
wait_quiet() {
  local deadline=$(( SECONDS + $2 )) missed clean=0
  while :; do
    QUIET_N=$((QUIET_N + 1))
    missed=$TAKE_MISSED
    record_start "quiet-$QUIET_N" 1
    record_wait
    TAKE_MISSED=$missed
    if [ "$REC_MISSED" = 0 ]; then
      clean=1
      QUIET_PEAK=$(peak_db "quiet-$QUIET_N" 0 1)
      above "$1" "$QUIET_PEAK" && return 0
    fi
    [ "$SECONDS" -lt "$deadline" ] && continue
    [ "$clean" = 1 ] || fail "the machine was too busy to judge: every recording while waiting $2 s for the output to fall below $1 dB missed cycles"
    return 1
  done
}

# Runs a judging command of the tool on the recording $1 ("sweep", with its arguments after):
# what it measured becomes a note, why it failed the failure.
judge() {
  local name="$1"
  shift
  analyse "$@" > "$OUT/$name.measured" 2> "$OUT/$name.failure" \
    || fail "$(cat "$OUT/$name.measured" "$OUT/$name.failure" | tr '\n' ' ')"
  [ ! -s "$OUT/$name.measured" ] || note "$(cat "$OUT/$name.measured")"
}

# The app's CPU use over $1 seconds, in % of one core.
measure_cpu() { analyse cpu "$APP_PID" "$1" || fail "could not measure the app's CPU use"; }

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
  local attempt log_from
  for attempt in 1 2 3; do
    log_from=$(wc -l < "$OUT/jackd.log")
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
      app_playing && break
      alive "$APP_PID" || fail "the app exited at start (see app-$1.log)"
      sleep 0.1
    done
    app_playing && break
    # The server that did not answer the app's client in time (its log says it could not create
    # it) is the machine's doing, not the app's: the app is killed (so that it writes nothing)
    # and started again. An app whose settings are moved aside at its first start cannot be
    # started the same way again.
    if [ "${2:-}" != alert ] && [ "$attempt" -lt 3 ] \
      && tail -n +$((log_from + 1)) "$OUT/jackd.log" | grep -q 'Cannot create new client'; then
      note "start $1: the JACK server could not create the app's client in time (see jackd.log): the app started again"
      end_app KILL
      continue
    fi
    fail "the app did not start playing on the JACK server within 15 s"
  done
  wait_started "$1"
  # An app that opens with an alert keeps the focus on the alert; the caller focuses the window
  # once the alert is closed.
  [ "${2:-}" = alert ] && return 0
  timeout 10 xdotool windowfocus --sync "$WIN" 2>/dev/null || fail "the window did not take the keyboard focus"
}

# Whether the app's outputs are connected to the server's playback ports: the app connects them
# once its JACK client runs.
app_playing() {
  timeout 5 jack_lsp -c 2>/dev/null | grep -A1 '^Tolvane Siren:out_1$' | grep -q '^ *system:playback'
}

# Waits up to 30 s for the app to have finished starting: its CPU use over a second down to
# what it takes idle (a few % of a core). On a busy machine the app shows its window and
# connects its outputs well before it has done its first drawing and settled; a key or a click
# then would be handled seconds late, and its sound come late.
wait_started() {
  local cpu
  for _ in $(seq 30); do
    cpu=$(analyse cpu "$APP_PID" 1) || fail "the app exited at start (see app-$1.log)"
    above 25 "$cpu" && return 0
  done
  fail "the app still used $cpu % of a core 30 s after it started"
}

# Starts the app again (its log named after $1) with its effect row folded, as it was left, and
# waits until the window is drawn.
restart_app() {
  start_app "$1"
  locate_editor "$EDITOR_W" "$EDITOR_H_FOLDED"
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

# A value of the session the settings file keeps, as the processor reads it: level_db (the LEVEL
# in dB to a tenth, as the dial shows it), feedback or reverb_send; "none" without a session.
session_value() {
  analyse session "$SETTINGS" 2>/dev/null | sed -n "s/^$1=//p" | grep . || echo none
}
saved_level() { session_value level_db; }

# The app's close button, in the window's own title bar at its top right corner.
close_app_with_button() {
  click_at $((EDITOR_W - 13)) $((-13))
  wait_gone "$APP_PID" 10 || fail "the app did not quit when its close button was clicked"
  forget_pid "$APP_PID"
  APP_PID=""
}

wait_for_editor_size() {
  for _ in $(seq 50); do
    locate_editor "$1" "$2"
    [ "$BORDER" -ge 0 ] && [ "$BORDER" -le 4 ] && [ "$((WIN_H - BORDER - TOP))" -eq "$2" ] \
      && [ "$((TOP - BORDER))" -le 40 ] && return 0
    sleep 0.1
  done
  return 1
}

# Waits up to 10 s for the editor to be drawn (the TRIGGER pad): a just-started app on a loaded
# machine shows its window before it has painted (and takes input) there.
wait_until_drawn() {
  analyse wait-drawn "$WIN" $((BORDER + PAD_TRIGGER[0])) $((TOP + PAD_TRIGGER[1]))
}

# The window's top left corner on the screen, as "x y".
window_origin() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(timeout 5 xdotool getwindowgeometry --shell "$WIN")"
  echo "$X $Y"
}

# Moves the pointer off the window (the window is never in the screen's far corner), so that
# nothing is drawn as hovered.
pointer_away() { timeout 10 xdotool mousemove 2559 1439; }

# An area of the editor ("x y width height" in design units, pixels at 100 %) in the window's
# coordinates.
in_window() { echo "$((BORDER + $1)) $((TOP + $2)) $3 $4"; }

# How many pixels differ by more than a trace between the pictures $1 and $2 (names in $OUT, of
# one size), or in their area "x y width height" ($3..$6).
differing() {
  analyse differing "$OUT/$1.png" "$OUT/$2.png" "${@:3}" || fail "could not compare $1.png with $2.png"
}

# A picture of the editor's area "x y width height" ($2..$5) as $1.png once it has stopped
# changing: what the app shows once it has drawn its latest change.
settled_area() {
  # shellcheck disable=SC2046
  analyse settled-area "$WIN" $(in_window "$2" "$3" "$4" "$5") "$OUT/$1.png" 2> /dev/null
}

# Waits up to 5 s for the window to differ from the picture $1 in more than $3 pixels (0 by
# default), keeps the last picture as $2.png and puts the number in CHANGED.
wait_changed_from() {
  local status=0
  CHANGED=$(analyse wait-changed "$WIN" "$OUT/$1.png" "${3:-0}" "$OUT/$2.png") || status=1
  return $status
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
shown_menus() { analyse menus || true; }
# The same in the window's coordinates, cut to the window.
shown_menus_in_window() { analyse menus --in "$WIN" || true; }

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
# to show. $1 names the pictures; the effect row is expanded. Sets MENU_SHOWN (pixels the menus
# changed), MENU_LEFT (pixels differing from the fresh picture, in patches), MENU_MOVED (all
# pixels differing from it) and MENU_NAME_CHANGED (pixels of the preset screen).
pick_factory_sound() {
  local tag="$1" main sub mx my mw mh sx sy sw sh ox oy area areas=() n
  pointer_away
  settled_area "$tag-screen-before" "${ECHO_PRESET_SCREEN[@]}" || fail "the echo's preset screen did not settle within 5 s"
  screenshot "$tag-before"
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
  mapfile -t areas < <(shown_menus_in_window)
  [ "${#areas[@]}" -gt 0 ] || fail "the menus opened outside the window"
  analyse picture 0 "$OUT/$tag-menus.png" || fail "could not take a picture of the open menus"
  timeout 10 xdotool click 1
  pointer_away
  for _ in $(seq 50); do [ -z "$(shown_menus)" ] && break; sleep 0.1; done
  [ -z "$(shown_menus)" ] || fail "the menus were still open 5 s after the pick"
  # The moment a performer looks back at the panel.
  sleep 1
  screenshot "$tag-after"

  click_at "${FX_MARKER[@]}"
  wait_for_editor_size "$EDITOR_W" "$EDITOR_H_FOLDED" || fail "the effect panels did not fold (window ${WIN_W}x${WIN_H})"
  click_at "${FX_MARKER[@]}"
  wait_for_editor_size "$EDITOR_W" "$EDITOR_H_EXPANDED" || fail "the effect panels did not expand again (window ${WIN_W}x${WIN_H})"
  # The fresh picture: the window once the menus' areas have stopped changing.
  pointer_away
  # shellcheck disable=SC2068
  analyse settled "$WIN" "$OUT/$tag-fresh.png" ${areas[@]} || fail "the window did not settle within 5 s of unfolding the effect row"

  MENU_SHOWN=0 MENU_MOVED=0 MENU_LEFT=0
  for area in "${areas[@]}"; do
    read -r sx sy sw sh <<< "$area"
    n=$(analyse differing "$OUT/$tag-before.png" "$OUT/$tag-menus.png" $area $((sx + ox)) $((sy + oy))) \
      || fail "could not compare the menus' area $area"
    MENU_SHOWN=$((MENU_SHOWN + n))
    n=$(analyse differing "$OUT/$tag-after.png" "$OUT/$tag-fresh.png" $area) || fail "could not compare the menus' area $area"
    MENU_MOVED=$((MENU_MOVED + n))
    n=$(analyse patches-differing "$OUT/$tag-after.png" "$OUT/$tag-fresh.png" $area) || fail "could not compare the menus' area $area"
    MENU_LEFT=$((MENU_LEFT + n))
  done
  # shellcheck disable=SC2046
  MENU_NAME_CHANGED=$(differing "$tag-screen-before" "$tag-after" 0 0 "${ECHO_PRESET_SCREEN[2]}" "${ECHO_PRESET_SCREEN[3]}" \
    $(in_window "${ECHO_PRESET_SCREEN[@]}" | cut -d ' ' -f 1,2))
}

# --- positions -----------------------------------------------------------------------------------
# The editor sits at the bottom of the window inside an equal border, under the title bar. Design
# units equal pixels at 100 %.
BORDER=0
TOP=0
locate_editor() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(timeout 5 xdotool getwindowgeometry --shell "$WIN")"
  BORDER=$(( (WIDTH - $1) / 2 ))
  TOP=$(( HEIGHT - BORDER - $2 ))
  WIN_W=$WIDTH
  WIN_H=$HEIGHT
}
# Each xdotool call has the server carry out its requests before it returns, and the app handles
# the events in the order the server makes them: a click lands where the pointer was moved, a key
# comes after the click before it. (Asked to wait for the pointer to move, xdotool waits for ever
# when it is already there.)
at() { timeout 10 xdotool mousemove --window "$WIN" $((BORDER + $1)) $((TOP + $2)); }
click_at() { at "$1" "$2"; timeout 10 xdotool click 1; }
hold_at() { at "$1" "$2"; timeout 10 xdotool mousedown 1; sleep "$3"; timeout 10 xdotool mouseup 1; }
key() { timeout 10 xdotool "$@"; }

# Where the controls are, as the editor lays them out at 100 % (design units are pixels there):
# centres as (x y), areas as (x y width height). See tests/e2e/EditorLayout.cpp for the names.
# Read on the scenario's own display once it is prepared (a framework without DISPLAY takes :0,
# which may be another scenario's).
read_layout() {
  local layout
  layout=$(analyse layout) || fail "the controls' places could not be read"
  eval "$layout"
}

turn_level_down() {
  local i
  at "${LEVEL_DIAL[@]}"
  key mousedown 1
  for i in $(seq 1 $(( $1 / 4 ))); do at "${LEVEL_DIAL[0]}" $((LEVEL_DIAL[1] + 4 * i)); done
  key mouseup 1
}

# A picture of the LEVEL dial and its readout as $1.png once drawn, with nothing hovered; the
# analyser takes it in well under a second.
level_dial_picture() {
  pointer_away
  settled_area "$1" "${LEVEL_DIAL_AREA[@]}" || fail "the LEVEL dial did not settle within 5 s"
}

# --- playing -------------------------------------------------------------------------------------
mute_sends() { click_at "${DELAY_SEND_BUTTON[@]}"; click_at "${REVERB_SEND_BUTTON[@]}"; }

# Types the value $3 into the readout of a knob at ($1 $2), as a performer does: a double-click
# opens it with the value selected, Return applies it. The pointer is moved away after.
type_into() {
  at "$1" "$2"
  key click --repeat 2 --delay 80 1
  sleep 0.3
  key type "$3"
  key key Return
  pointer_away
}

# The siren's LEVEL typed (0 to 1: 1 is 0 dB, 0.4 about -8 dB).
set_level() { type_into "${LEVEL_READOUT[@]}" "$1"; }

# Stores the current siren in slot pad $1 (S1..S4) through the pad's right-click menu, as a
# performer does; its one item stores.
store_slot() {
  local pad="PAD_$1[@]" mx my mw mh
  at ${!pad}
  timeout 10 xdotool click 3
  wait_new_menu "" || fail "the menu of $1 did not open within 5 s of a right-click"
  read -r mx my mw mh <<< "$MENU"
  timeout 10 xdotool mousemove $((mx + mw / 2)) $((my + mh / 2))
  # A menu takes no click in its first quarter second.
  sleep 0.3
  timeout 10 xdotool click 1
  for _ in $(seq 50); do [ -z "$(shown_menus)" ] && break; sleep 0.1; done
  [ -z "$(shown_menus)" ] || fail "the menu of $1 was still open 5 s after its item was clicked"
  pointer_away
  # A closed menu leaves the keyboard with no window: the keys played next must reach the app.
  focus_window
}

# The app reads the keys' state when it gets to them, but takes mouse events in turn: on a busy
# machine a click or a drag can reach it a second after it was made, after a key let go since.
# Waits up to 10 s for the app to have handled every mouse event made so far: the pointer is put
# on the HOLD pad, and once the pad is drawn hovered (it differs from $OUT/hold-unhovered.png,
# taken by the first call) the app has come to that move, and so to everything before it.
sync_mouse() {
  [ -f "$OUT/hold-unhovered.png" ] || { pointer_away; settled_area hold-unhovered "${PAD_HOLD_AREA[@]}" || fail "the HOLD pad did not settle within 5 s"; }
  at "${PAD_HOLD[@]}"
  local n
  for _ in $(seq 50); do
    analyse settled-area "$WIN" $(in_window "${PAD_HOLD_AREA[@]}") "$OUT/hold-hovered.png" 2> /dev/null || true
    n=$(analyse differing "$OUT/hold-unhovered.png" "$OUT/hold-hovered.png" 2> /dev/null || echo 0)
    above "$n" 20 && { pointer_away; return 0; }
    sleep 0.2
  done
  fail "the app did not draw the HOLD pad hovered within 10 s of the pointer's move"
}

# Waits up to 10 s for the area "x y width height" ($2..$5) to differ from the picture $1 (in $OUT)
# in more than 20 pixels (with "same", to differ in none): the app has shown the change.
wait_area() {
  local ref="$1" want="${6:-}" n
  for _ in $(seq 50); do
    settled_area "$ref-now" "$2" "$3" "$4" "$5" || true
    n=$(analyse differing "$OUT/$ref.png" "$OUT/$ref-now.png" 2> /dev/null || echo -1)
    if [ "$want" = same ]; then [ "$n" = 0 ] && return 0; else above "$n" 20 && return 0; fi
    sleep 0.2
  done
  return 1
}

focus_window() { timeout 10 xdotool windowfocus --sync "$WIN" 2>/dev/null || fail "the window did not take the keyboard focus"; }

# Waits up to 15 s for the settings file to keep the value $2 under the session's name $1 (the
# app saves a few seconds after a change).
wait_kept() {
  local value
  for _ in $(seq 75); do
    value=$(session_value "$1")
    [ "$value" = "$2" ] && return 0
    sleep 0.2
  done
  KEPT="$value"
  return 1
}
unmute_sends() { mute_sends; }

# S1 stored at LEVEL 0 dB and S2 at -8 dB, with the sends muted before (a slot keeps its sends
# off, so a slot's press stays dry); waits for the kept session to hold both.
store_dry_slots_8db_apart() {
  step "S1 stored at LEVEL 0 dB and S2 at -8 dB, both dry"
  set_level 1
  store_slot S1
  set_level 0.4
  store_slot S2
  local kept
  for kept in slot1_level_db=0.0 slot2_level_db=-8.0 slot1_delay_send=0.000 slot2_delay_send=0.000 \
              slot1_reverb_send=0.000 slot2_reverb_send=0.000; do
    wait_kept "${kept%%=*}" "${kept#*=}" || fail "the kept session has ${kept%%=*}=$KEPT, not ${kept#*=}"
  done
}

# SPACE held 3.5 s with the siren panel's DELAY and REVERB sends muted, recorded as $1 until
# 6 s after the first sound: the dry voice alone (echoes of an earlier part of the sweep would
# blur its period).
play_space_sweep() {
  mute_sends
  record_start "$1" 6 --after-sound 10
  key keydown space
  sleep 3.5
  key keyup space
  record_wait
  unmute_sends
}

# Plays SPACE held 3.5 s (see play_space_sweep) and checks that the default sweep sounds. $2 says
# when, in the note and in a failure.
space_sweep() {
  TAKE_WHAT="SPACE $2" take play_space_sweep "$1"
  judge "$1" sweep "$OUT/$1.wav" "SPACE $2"
}

# Holds key $3 (with xdotool's "$2down"/"$2up": key or mouse) for $4 seconds with the siren's
# sends muted, recorded as $1 until 3 s after the first sound.
play_held() {
  mute_sends
  record_start "$1" $(( $4 + 3 )) --after-sound 10
  key "$2down" "$3"
  sleep "$4"
  key "$2up" "$3"
  record_wait
  unmute_sends
}

# Holds key $4 (see play_held) for $5 seconds, recorded as $1, and checks that the default sweep
# sounds as one unbroken sweep. $2 names it in the note and in a failure.
held_sweep() {
  TAKE_WHAT="$2" take play_held "$1" "$3" "$4" "$5"
  judge "$1" sweep "$OUT/$1.wav" "$2" --unbroken
  wait_quiet -60 20 || fail "$2 did not ring out below -60 dB within 20 s ($QUIET_PEAK dB)"
}

# The TRIGGER pad held 1.2 s with the mouse, recorded as $1 until 2 s after the first sound.
play_trigger() {
  record_start "$1" 2 --after-sound 10
  hold_at "${PAD_TRIGGER[@]}" 1.2
  record_wait
}

# Holds the TRIGGER pad (see play_trigger), recorded as $1, and puts the loudest frame of the
# second after the sound began (above -60 dB) in TRIGGER_PEAK. $2 says when, in a failure.
trigger_peak() {
  TAKE_WHAT="the TRIGGER pad $2" take play_trigger "$1"
  TRIGGER_PEAK=$(analyse sounding-peak "$OUT/$1.wav" "$2 the TRIGGER pad" 2> "$OUT/$1.failure") \
    || fail "$(cat "$OUT/$1.failure")"
}


# --- a scenario's frame --------------------------------------------------------------------------
# A display and a JACK server of the scenario's own, a HOME with the JACK set-up, and the app
# started and drawn ($1: "no-app" leaves it to the scenario).
begin_scenario() {
  step "start a virtual display and a private JACK server"
  stop_leftovers
  rm -rf "$OUT"
  mkdir -p "$OUT/home/.config"
  release_jack
  seed_settings
  start_display
  analyse wm-atoms || fail "could not register the window manager's atoms"
  read_layout
  # Auto-repeat on, as on every desktop: after about 0.6 s the server repeats a held key every
  # 40 ms as a release and a press at one server time.
  timeout 10 xset r on || fail "could not turn the keyboard's auto-repeat on"
  start_jack
  note "display $DISPLAY, JACK server $JACK_NAME"
  [ "${1:-}" = no-app ] && return 0
  step "start the app"
  start_app first
  locate_editor "$EDITOR_W" "$EDITOR_H_FOLDED"
  wait_until_drawn || fail "the window was never drawn"
  [ "$BORDER" -ge 0 ] && [ "$BORDER" -le 4 ] || fail "the window is ${WIN_W}x${WIN_H}, not the instrument's $EDITOR_W-wide editor"
}

end_scenario() {
  step "quit the app, stop the server, and leave no JACK registration"
  stop_started
  jack_registered && fail "JACK's registry still holds the server $JACK_NAME"
  local left
  left=$(ls /dev/shm | grep -F "$JACK_NAME" || true)
  [ -z "$left" ] || fail "/dev/shm still holds: $left"
  echo
  echo "Scenario $SCENARIO passed:"
  printf '  %s\n' "${SUMMARY[@]}" | tee "$OUT/summary.txt"
}
