# The siren played from the keyboard and the pads: the default sweep and its release, the
# TRIGGER and HOLD pads, a spring crash and slot S1.
begin_scenario

# The HOLD pad clicked, recorded until 2 s after the first sound, and clicked again.
play_hold_pad() {
  click_at "${PAD_HOLD[@]}"
  record_start hold 2 --after-sound 10
  record_wait
  click_at "${PAD_HOLD[@]}"
}

# C pressed for 0.15 s while the siren is silent, recorded until 2 s after the burst began.
play_crash() {
  record_start crash 2 --after-sound 10
  key keydown c; sleep 0.15; key keyup c
  record_wait
}

# 1 held 1.5 s, recorded until 2 s after the first sound.
play_slot() {
  record_start slot 2 --after-sound 10
  key keydown 1
  sleep 1.5
  key keyup 1
  record_wait
}

step "SPACE held sounds the transistor siren's default sweep"
space_sweep space "at the first start"
RELEASE=$(analyse release "$OUT/space.wav" 1.5 2> "$OUT/release.failure") || fail "$(cat "$OUT/release.failure")"
note "release: the dry voice is below -60 dB ${RELEASE} s after its last loud frame"

step "the TRIGGER pad with the mouse"
trigger_peak trigger "at the first start"
note "TRIGGER pad: peak $TRIGGER_PEAK dB while held"
wait_quiet -60 20 || fail "the echoes of the TRIGGER pad did not fall below -60 dB within 20 s ($QUIET_PEAK dB)"

step "the HOLD pad latches and unlatches"
TAKE_WHAT="the HOLD pad" take play_hold_pad
RELEASED_AT=$SECONDS
PEAK=$(analyse sounding-peak "$OUT/hold.wav" "a latched HOLD pad" 0 1.9 2> "$OUT/hold.failure") || fail "$(cat "$OUT/hold.failure")"
above "$PEAK" -30 || fail "a latched HOLD pad gave a peak of $PEAK dB"
wait_quiet -60 20 || fail "20 s after HOLD was released the output still peaks at $QUIET_PEAK dB"
note "HOLD pad: sounding while latched, below -60 dB $((SECONDS - RELEASED_AT)) s after release"

step "C crashes the springs while the siren is silent"
TAKE_WHAT="C" take play_crash
PEAK=$(analyse sounding-peak "$OUT/crash.wav" "C" 2> "$OUT/crash.failure") || fail "C gave no burst: $(cat "$OUT/crash.failure")"
above "$PEAK" -35 || fail "C gave no burst (peak $PEAK dB)"
note "crash: burst peaking at $PEAK dB"
wait_quiet -60 20 || fail "the crash did not ring out below -60 dB within 20 s ($QUIET_PEAK dB)"

step "1 plays slot S1"
TAKE_WHAT="1 held 1.5 s" take play_slot
read -r LO HI <<< "$(analyse pitch-range "$OUT/slot.wav" 0.3 1.5)"
[ "$LO" != 0.0 ] || fail "holding 1 gave no pitched sound"
note "slot S1: pitch from $LO to $HI Hz"
wait_quiet -60 20 || fail "slot S1 did not ring out below -60 dB within 20 s ($QUIET_PEAK dB)"
