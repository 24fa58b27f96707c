# A click on a pad holds for at least one tick: a 5 ms click on TRIGGER sounds.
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
