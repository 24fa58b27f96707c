# Nothing a performer does while the siren sounds clicks: the output never jumps in one sample
# (the siren's own edges rise over several). Played as a dub siren is played into the echo: SPACE
# let go and pressed again 150 ms later, in the release tail; two slots stored at levels 8 dB
# apart, pressed in turn while SPACE holds the siren; INF switched on and off while the siren
# sounds into the echo (heard dry and echoed together, against the same sound left alone) and in
# the echo's tail; and slot 3 pressed while SPACE holds the siren
# (the slot recalls its sound and restarts).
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

# SPACE held, slots 2 and 1 pressed in turn, three times each, while it holds.
play_slots_in_turn() {
  record_start slots-in-turn 5 --after-sound 10
  key keydown space
  sleep 0.5
  for _ in 1 2 3; do
    for slot in 2 1; do
      key keydown "$slot"
      sleep 0.3
      key keyup "$slot"
      sleep 0.3
    done
  done
  key keyup space
  record_wait
}

# SPACE held for as long as the INF take below holds it, nothing else: the same sound left alone.
play_into_echo() {
  record_start into-echo 9 --after-sound 10
  key keydown space
  sleep 7.6
  key keyup space
  record_wait
}

# SPACE held with INF switched on six times, each held through its first repeats (where the
# frozen loop plays back what the tape held at the press) and let go again; then SPACE let go
# and INF switched on and off three times in the echo's tail; INF is off at the end.
play_inf_switched() {
  record_start inf-switched 11 --after-sound 10
  key keydown space
  sleep 0.4
  for _ in 1 2 3 4 5 6; do
    key key i
    sleep 0.8
    key key i
    sleep 0.4
  done
  key keyup space
  sleep 0.3
  for _ in 1 2 3 4 5 6; do
    key key i
    sleep 0.35
  done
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

# The sends are still muted from above.
store_dry_slots_8db_apart

step "slots 1 and 2, 8 dB apart, pressed in turn while SPACE is held: no click"
TAKE_WHAT="slots 1 and 2 in turn while SPACE is held" take play_slots_in_turn
judge slots-in-turn lone-step "$OUT/slots-in-turn.wav" "slots 1 and 2 in turn while SPACE is held"

wait_quiet -60 20 || fail "the output did not fall below -60 dB within 20 s ($QUIET_PEAK dB)"

# The echo is what INF freezes: the DELAY send up, the springs still muted, and the siren heard
# as a performer hears it, dry and into the echo. The same sound left alone is judged first: a
# step in it would be the sound's own, and INF is judged against a sound that has none.
step "the siren sounding into the echo, left alone: no click"
type_into "${DELAY_SEND_READOUT[@]}" 1
TAKE_WHAT="the siren into the echo, left alone" take play_into_echo
judge into-echo lone-step "$OUT/into-echo.wav" "the siren into the echo, left alone"

wait_quiet -60 20 || fail "the output did not fall below -60 dB within 20 s ($QUIET_PEAK dB)"

step "INF switched on and off while the siren sounds into the echo and in its tail: no click"
TAKE_WHAT="INF switched on and off" take play_inf_switched
judge inf-switched lone-step "$OUT/inf-switched.wav" "INF switched on and off"

wait_quiet -60 20 || fail "the output did not fall below -60 dB within 20 s ($QUIET_PEAK dB)"

step "slot 3 pressed while SPACE is held restarts without a click"
TAKE_WHAT="slot 3 while SPACE is held" take play_slot_while_held
judge slot-while-held lone-step "$OUT/slot-while-held.wav" "slot 3 while SPACE is held"
