# The siren sounds while any trigger source is held: with SPACE held, W (the fast wail, which
# sounds the siren by itself too) pressed and let go leaves the siren sounding until SPACE goes.
begin_scenario

# SPACE held 4 s with the sends muted, W pressed 1 s after it and let go 0.5 s later; recorded
# until 5 s after the first sound.
play_two_sources() {
  mute_sends
  record_start two-sources 5 --after-sound 10
  key keydown space
  sleep 1
  key keydown w
  sleep 0.5
  key keyup w
  sleep 2.5
  key keyup space
  record_wait
  unmute_sends
}

step "SPACE held, W pressed and let go: the siren still sounds"
TAKE_WHAT="SPACE held with W pressed and let go" take play_two_sources
# From 0.8 s after W was let go to 0.7 s before SPACE was, as the app heard them.
LOW=$(analyse sounding-low "$OUT/two-sources.wav" "SPACE held" 2.3 3.3 2> "$OUT/two-sources.failure") \
  || fail "$(cat "$OUT/two-sources.failure")"
note "SPACE held with W pressed and let go: the siren's quietest frame after W was let go is $LOW dB"
above "$LOW" -30 || fail "with SPACE still held, the siren fell to $LOW dB after W was let go"
wait_quiet -60 20 || fail "the siren did not ring out below -60 dB within 20 s of SPACE let go ($QUIET_PEAK dB)"
