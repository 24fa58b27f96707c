# A click on a pad is heard however short it is: a 5 ms click on TRIGGER sounds, and so does one
# whose press and release reach the window together (the engine holds every press for its shortest
# hold, counted in the samples it plays, so a release before the next audio block still sounds).
begin_scenario

# A 5 ms click on TRIGGER, recorded until 2 s after the first sound.
play_tap() {
  record_start trigger-tap 2 --after-sound 10
  at "${PAD_TRIGGER[@]}"
  timeout 10 xdotool mousedown 1
  sleep 0.005
  timeout 10 xdotool mouseup 1
  record_wait
}

step "a 5 ms click on the TRIGGER pad sounds"
TAKE_WHAT="a 5 ms click on TRIGGER" take play_tap
PEAK=$(analyse sounding-peak "$OUT/trigger-tap.wav" "a 5 ms click on the TRIGGER pad" 2> "$OUT/trigger-tap.failure") \
  || fail "$(cat "$OUT/trigger-tap.failure")"
note "TRIGGER pad clicked for 5 ms: peak $PEAK dB"
above "$PEAK" -30 || fail "a 5 ms click on the TRIGGER pad gave a peak of $PEAK dB"

# The press and the release sent back to back: both are in the window's queue before the next
# audio block, so only the engine's shortest hold makes the click heard.
play_click() {
  record_start trigger-click 2 --after-sound 10
  at "${PAD_TRIGGER[@]}"
  timeout 10 xdotool click 1
  record_wait
}

step "a click whose press and release come together sounds"
TAKE_WHAT="a back-to-back click on TRIGGER" take play_click
PEAK=$(analyse sounding-peak "$OUT/trigger-click.wav" "a back-to-back click on the TRIGGER pad" 2> "$OUT/trigger-click.failure") \
  || fail "$(cat "$OUT/trigger-click.failure")"
note "TRIGGER pad clicked back to back: peak $PEAK dB"
above "$PEAK" -30 || fail "a back-to-back click on the TRIGGER pad gave a peak of $PEAK dB"
