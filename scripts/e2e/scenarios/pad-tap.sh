# A click on a pad is heard however short it is, and it ends: a 5 ms click on TRIGGER sounds, and
# so does one whose press and release reach the window together (the engine holds every press for
# its shortest hold, counted in the samples it plays, so a release before the next audio block
# still sounds); after that hold the gate closes and the voice falls silent.
begin_scenario

# Plays one click on TRIGGER with the siren's sends muted (the dry voice alone: echoes would ring
# on after the voice ends), recorded as $1 until 2 s after the first sound; the rest of the
# arguments are xdotool's for the click itself.
play_click() {
  local name="$1"
  shift
  mute_sends
  record_start "$name" 2 --after-sound 10
  at "${PAD_TRIGGER[@]}"
  timeout 10 xdotool "$@"
  record_wait
  unmute_sends
}

# The click $1 (called $2, played by xdotool with the rest of the arguments) peaks above -30 dB,
# and its sound ends: the dry voice falls below -60 dB within 1 s of its last loud frame and stays
# there to the end of the recording.
click_sounds_and_ends() {
  local name="$1" what="$2" peak release
  shift 2
  TAKE_WHAT="$what" take play_click "$name" "$@"
  peak=$(analyse sounding-peak "$OUT/$name.wav" "$what" 2> "$OUT/$name.failure") || fail "$(cat "$OUT/$name.failure")"
  note "$what: peak $peak dB"
  above "$peak" -30 || fail "$what gave a peak of $peak dB"
  release=$(analyse release "$OUT/$name.wav" 1 2> "$OUT/$name.failure") \
    || fail "$what: $(cat "$OUT/$name.failure") (the gate did not close after the click)"
  note "$what: the dry voice is below -60 dB ${release} s after its last loud frame"
}

step "a 5 ms click on the TRIGGER pad sounds and ends"
click_sounds_and_ends trigger-tap "a 5 ms click on the TRIGGER pad" mousedown 1 sleep 0.005 mouseup 1

step "a click whose press and release come together sounds and ends"
# xdotool's click sends the press and the release back to back, both in the window's queue before
# the next audio block: only the engine's shortest hold makes it heard, and its end lets it go.
click_sounds_and_ends trigger-click "a back-to-back click on the TRIGGER pad" click 1
