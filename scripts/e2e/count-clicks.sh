#!/usr/bin/env bash
# Counts the clicks a performer's gestures make in the running app (not part of CI): each gesture
# tried a number of times while the siren sounds, one recording a try, and the clicks (lone steps
# on either channel, tolvane_e2e_analyse clicks) counted on the clean recordings only; a try whose
# recording missed JACK cycles is played again. Played with the end-to-end harness: its own
# virtual display, private JACK server and throwaway HOME (scripts/e2e/harness.sh).
#
#   bash scripts/e2e/count-clicks.sh                    # every gesture, 10 tries each
#   TRIES=20 bash scripts/e2e/count-clicks.sh slots inf-tail
#   JACK_PERIOD=256 bash scripts/e2e/count-clicks.sh    # the server at 256 frames (1024 by default)
#
# Gestures: alone (SPACE held, nothing else: what the rig itself hears), echo (the same into the
# echo, what the INF rows hear without INF), slots (S1 at 0 dB and
# S2 at -8 dB, both dry, pressed in turn while SPACE is held), level-drag (the LEVEL knob dragged
# down and back up quickly while sounding), arrow (the siren's preset arrows while sounding),
# inf-sounding (INF on and off while the siren sounds into the echo), inf-tail (INF on and off in
# the echo's tail), route (the SWEEP route SQ and TRI in turn while sounding), gated (SPACE held on
# a sound whose DEPTH is so small that the SQ route chops the level instead of sweeping: what the
# next rows hear without a change), route-gated (SQ and TRI in turn on that sound: the chopper
# comes and goes with the route), springs (SPACE held into the springs alone: the dry voice muted
# with M, the reverb send and the springs' MIX at 1, the effect panels unfolded from then on) and filter-drag (the springs' OUTPUT
# FILTER knob dragged fast on that sound). LEVEL typed into its
# readout is no gesture here: with SPACE held the typed value reached the sound only after SPACE
# was let go. The table at the end goes to
# $BUILD_DIR/e2e/count-clicks/counts.txt; every try's recording and click list stay beside it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

BUILD_DIR="$(cd "${BUILD_DIR:-$PROJECT_ROOT/build}" && pwd -P)"
SCENARIO=count-clicks
TRIES="${TRIES:-10}"
ALL_GESTURES=(alone echo slots level-drag arrow inf-sounding inf-tail route gated route-gated springs filter-drag)
if [ "$#" -gt 0 ]; then GESTURES=("$@"); else GESTURES=("${ALL_GESTURES[@]}"); fi
for g in "${GESTURES[@]}"; do
  printf '%s\n' "${ALL_GESTURES[@]}" | grep -qxF "$g" || { echo "no gesture $g (${ALL_GESTURES[*]})" >&2; exit 2; }
done

source "$PROJECT_ROOT/scripts/e2e/harness.sh"
trap stop_started EXIT
trap 'exit 130' INT TERM

# --- the gestures: each plays one try, recorded as $1 -------------------------------------------
# The try's number is in TRY (1..TRIES); a gesture that alternates takes its turn from it. A
# gesture made with the mouse waits for the app to have taken it (sync_mouse) before SPACE is
# let go. Each try's recording lasts TRY_SECONDS after the first sound; a try whose SPACE was let
# go later than that (a very busy machine) is no evidence and is tried again.
TRY_SECONDS="${TRY_SECONDS:-5}"

now() { date +%s.%N; }
space_down() { TRY_STARTED=$(now); key keydown space; }
space_up() {
  key keyup space
  TRY_LATE=0
  above "$(minus "$(now)" "$TRY_STARTED")" "$(minus "$TRY_SECONDS" 0.3)" && TRY_LATE=1
  return 0
}

gesture_alone() {
  record_start "$1" "$TRY_SECONDS" --after-sound 10
  space_down
  sleep 1.2
  space_up
  record_wait
}

# SPACE held as long as inf-sounding holds it, into the echo: that gesture's sound left alone.
gesture_echo() {
  record_start "$1" "$TRY_SECONDS" --after-sound 10
  space_down
  sleep 2.2
  space_up
  record_wait
}

# The slot the sound is not on: 2 on odd tries (the sound is S1's from the set-up on), 1 on even.
# Keys are read as they are, no wait needed.
gesture_slots() {
  local slot=$(( TRY % 2 == 1 ? 2 : 1 ))
  record_start "$1" "$TRY_SECONDS" --after-sound 10
  space_down
  sleep 0.5
  key keydown "$slot"
  sleep 0.3
  key keyup "$slot"
  sleep 0.4
  space_up
  record_wait
}

# Down by 120 pixels and back up in 10-pixel moves, as fast as the pointer goes: one xdotool
# call makes the whole drag.
gesture_level_drag() {
  local i x=$((BORDER + LEVEL_DIAL[0])) y=$((TOP + LEVEL_DIAL[1])) moves=()
  for i in $(seq 1 12) $(seq 11 -1 0); do moves+=(mousemove --window "$WIN" "$x" $((y + 10 * i))); done
  record_start "$1" "$TRY_SECONDS" --after-sound 10
  space_down
  sleep 0.4
  timeout 10 xdotool mousemove --window "$WIN" "$x" "$y" mousedown 1 "${moves[@]}" mouseup 1
  sync_mouse
  sleep 0.8
  space_up
  record_wait
}

# A click on one of two places while the siren sounds: $2 on odd tries, $3 on even ones.
click_while_sounding() {
  local point="$2"
  [ $(( TRY % 2 )) = 1 ] || point="$3"
  local where="$point[@]"
  record_start "$1" "$TRY_SECONDS" --after-sound 10
  space_down
  sleep 0.5
  click_at ${!where}
  sync_mouse
  sleep 0.8
  space_up
  record_wait
}

# Next on odd tries, back on even ones.
gesture_arrow() { click_while_sounding "$1" PRESET_NEXT PRESET_PREV; }

# INF on, and off once the INF pad shows it on; SPACE let go once the pad shows it off.
inf_on_and_off() {
  key key i
  wait_area inf-off "${PAD_INF_AREA[@]}" || fail "the INF pad did not light within 10 s of I"
  sleep 0.3
  key key i
  wait_area inf-off "${PAD_INF_AREA[@]}" same || fail "the INF pad did not go out within 10 s of I"
}

# INF held through its first repeats (where the frozen loop plays back what the tape held at the
# press) while the siren sounds on, dry and into the echo.
gesture_inf_sounding() {
  record_start "$1" "$TRY_SECONDS" --after-sound 10
  space_down
  sleep 0.5
  key key i
  wait_area inf-off "${PAD_INF_AREA[@]}" || fail "the INF pad did not light within 10 s of I"
  sleep 0.9
  key key i
  wait_area inf-off "${PAD_INF_AREA[@]}" same || fail "the INF pad did not go out within 10 s of I"
  sleep 0.5
  space_up
  record_wait
}

gesture_inf_tail() {
  record_start "$1" "$TRY_SECONDS" --after-sound 10
  space_down
  sleep 0.5
  space_up
  sleep 0.3
  inf_on_and_off
  TRY_LATE=0
  above "$(minus "$(now)" "$TRY_STARTED")" "$(minus "$TRY_SECONDS" 0.3)" && TRY_LATE=1
  record_wait
}

# SQ on odd tries, TRI (where the sound starts) on even ones.
gesture_route() { click_while_sounding "$1" ROUTE_SQUARE ROUTE_TRIANGLE; }

# The chopping square alone: the route set to SQ once, then SPACE held as in "alone".
gesture_gated() { gesture_alone "$@"; }
gesture_route_gated() { gesture_route "$@"; }

# The springs heard alone, the dry voice muted with M for the try only, the effect panels unfolded
# (the filter's knob shows only there; the rows above them stay where they were). With $2 "drag",
# the OUTPUT FILTER knob is dragged from OPEN down the low-pass side, up through OPEN to the
# high-pass side and back to OPEN, in 10-pixel moves 12 ms apart (one xdotool call: a new filter
# point about every other block at 256 frames), its detents on as it starts.
springs_try() {
  local i x=$((BORDER + SPRING_FILTER_DIAL[0])) y=$((TOP + SPRING_FILTER_DIAL[1])) moves=()
  for i in $(seq 1 13) $(seq 12 -1 -13) $(seq -12 0); do moves+=(mousemove --window "$WIN" "$x" $((y + 10 * i)) sleep 0.012); done
  key key m
  record_start "$1" "$TRY_SECONDS" --after-sound 10
  space_down
  sleep 0.5
  if [ "$2" = drag ]; then
    timeout 10 xdotool mousemove --window "$WIN" "$x" "$y" mousedown 1 "${moves[@]}" mouseup 1
    sync_mouse
  fi
  sleep 0.8
  space_up
  record_wait
  key key m
}

gesture_springs() { springs_try "$1" none; }
gesture_filter_drag() { springs_try "$1" drag; }

# What each gesture needs around it: the echo sounds for INF, the gated rows take a DEPTH small
# enough to chop (gated also the SQ route); all else is S1's dry sound (0 dB, sends off), recalled
# by a short press of 1 before a gesture's tries.
prepare_gesture() {
  key keydown 1
  sleep 0.2
  key keyup 1
  wait_quiet -60 20 || fail "the output did not fall below -60 dB within 20 s ($QUIET_PEAK dB)"
  case "$1" in
    inf-* | echo)
      type_into "${DELAY_SEND_READOUT[@]}" 1
      settled_area inf-off "${PAD_INF_AREA[@]}" || fail "the INF pad did not settle within 5 s"
      ;;
    gated)
      type_into "${DEPTH_READOUT[@]}" 0.1
      click_at "${ROUTE_SQUARE[@]}"
      sync_mouse
      ;;
    route-gated)
      type_into "${DEPTH_READOUT[@]}" 0.1
      ;;
    springs | filter-drag)
      type_into "${REVERB_SEND_READOUT[@]}" 1
      if [ "${SPRINGS_UNFOLDED:-0}" = 0 ]; then
        click_at "${FX_MARKER[@]}"
        wait_for_editor_size "$EDITOR_W" "$EDITOR_H_EXPANDED" || fail "the effect panels did not unfold"
        SPRINGS_UNFOLDED=1
      fi
      type_into "${SPRING_MIX_READOUT[@]}" 1
      ;;
  esac
}

# --- counting ------------------------------------------------------------------------------------
ROWS=()
count_gesture() {
  local gesture="$1" clean=0 clicked=0 total=0 cut=0 sizes="" n name result largest
  prepare_gesture "$gesture"
  TRY=1
  while [ "$clean" -lt "$TRIES" ]; do
    name="$gesture-$TRY"
    [ "$cut" -le $(( 3 * TRIES )) ] || fail "the machine was too busy to count $gesture: $cut recordings missed cycles"
    TAKE_MISSED=0
    TRY_LATE=0
    "gesture_${gesture//-/_}" "$name"
    if [ "$TRY_LATE" = 1 ]; then
      cut=$((cut + 1))
      echo "   $name: the gesture ended after its recording: no evidence, tried again"
      wait_quiet -60 20 || true
      continue
    fi
    if [ "$TAKE_MISSED" != 0 ]; then
      cut=$((cut + 1))
      echo "   $name: $TAKE_MISSED missed JACK cycles: no evidence, tried again"
      wait_quiet -60 20 || true
      continue
    fi
    result=$(analyse clicks "$OUT/$name.wav" "$PERIOD") || fail "could not count the clicks of $name"
    echo "$result" > "$OUT/$name.clicks"
    [ "$(sed -n 's/^sounded=//p' <<< "$result")" = 1 ] || fail "$name gave no sound: the gesture did not reach the app"
    n=$(sed -n 's/^clicks=//p' <<< "$result")
    total=$((total + n))
    if [ "$n" -gt 0 ]; then
      clicked=$((clicked + 1))
      sizes+=" $(sed -n 's/^click .*block_offset=\([0-9-]*\) size=\([0-9.]*\).*/\2@\1/p' <<< "$result" | tr '\n' ' ')"
    fi
    echo "   $name: $n clicks"
    clean=$((clean + 1))
    TRY=$((TRY + 1))
    wait_quiet -60 20 || fail "the output did not fall below -60 dB within 20 s after $name ($QUIET_PEAK dB)"
  done
  largest=$(tr ' ' '\n' <<< "$sizes" | sed -n 's/@.*//p' | sort -g | tail -n 1)
  ROWS+=("$(printf '%-13s %2d/%d tries clicked, %3d clicks, largest %s; size@offset in the block:%s' \
    "$gesture" "$clicked" "$TRIES" "$total" "${largest:-none}" "${sizes:- none}")")
  [ "$cut" = 0 ] || ROWS+=("              ($cut recordings with missed cycles or a late gesture not counted)")
}

begin_scenario
note "JACK period $PERIOD frames at $RATE Hz, $TRIES tries a gesture"

mute_sends
store_dry_slots_8db_apart
# Takes the HOLD pad's picture that tells when the app has come to a mouse move.
sync_mouse

for gesture in "${GESTURES[@]}"; do
  step "$gesture: $TRIES tries"
  count_gesture "$gesture"
done

{
  echo "Clicks in the running app ($(git -C "$PROJECT_ROOT" rev-parse --short HEAD 2>/dev/null || echo '?'), JACK period $PERIOD):"
  printf '  %s\n' "${ROWS[@]}"
} | tee "$OUT/counts.txt"
end_scenario
