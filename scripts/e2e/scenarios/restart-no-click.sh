# A press that restarts the siren while it still sounds starts its sweep again without a click:
# the output never jumps in one sample (the siren's own edges rise over several). Played as a
# dub siren is played into the echo: SPACE let go and pressed again 150 ms later, in the release
# tail; and slot 3 pressed while SPACE holds the siren (the slot recalls its sound and restarts).
begin_scenario

# SPACE held, then six times let go and pressed again 150 ms later.
play_space_again() {
  record_start space-again 4.5 --after-sound 10
  key keydown space
  sleep 0.5
  for _ in 1 2 3 4 5 6; do
    key keyup space
    sleep 0.15
    key keydown space
    sleep 0.4
  done
  key keyup space
  record_wait
}

# SPACE held, slot 3 pressed six times while it holds.
play_slot_while_held() {
  record_start slot-while-held 4.5 --after-sound 10
  key keydown space
  sleep 0.5
  for _ in 1 2 3 4 5 6; do
    key keydown 3
    sleep 0.3
    key keyup 3
    sleep 0.3
  done
  key keyup space
  record_wait
}

# The sends muted: the recordings are the dry voice alone, its echo no cover for a click.
mute_sends

step "SPACE let go and pressed again 150 ms later restarts without a click"
TAKE_WHAT="SPACE again 150 ms after its release" take play_space_again
judge space-again lone-step "$OUT/space-again.wav" "SPACE again 150 ms after its release"

wait_quiet -60 20 || fail "the output did not fall below -60 dB within 20 s ($QUIET_PEAK dB)"

step "slot 3 pressed while SPACE is held restarts without a click"
TAKE_WHAT="slot 3 while SPACE is held" take play_slot_while_held
judge slot-while-held lone-step "$OUT/slot-while-held.wav" "slot 3 while SPACE is held"
