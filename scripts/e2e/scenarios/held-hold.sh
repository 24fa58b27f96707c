# Held keys as a desktop delivers them: with auto-repeat on, the server repeats a held key after
# about 0.6 s every 40 ms as a release and a press at one server time. A held key is one press.
# H held 2 s latches HOLD once: the siren sounds on, unbroken, and the pad stays lit.
begin_scenario

# H held 2 s with the sends muted, recorded until 5 s after the first sound; the HOLD pad's
# picture once H is let go, then H again to unlatch.
play_hold_key() {
  mute_sends
  record_start hold-key 5 --after-sound 10
  key keydown h
  sleep 2
  key keyup h
  record_wait
  settled_area hold-lit "${PAD_HOLD_AREA[@]}" || fail "the HOLD pad did not settle within 5 s"
  key key h
  unmute_sends
}

step "H held 2 s latches HOLD once"
pointer_away
settled_area hold-unlit "${PAD_HOLD_AREA[@]}" || fail "the HOLD pad did not settle within 5 s"
TAKE_WHAT="H held 2 s" take play_hold_key
judge hold-key sweep "$OUT/hold-key.wav" "the siren latched by H held 2 s" --unbroken
PEAK=$(analyse sounding-peak "$OUT/hold-key.wav" "the siren latched by H" 4 4.9) || fail "the siren latched by H gave no sound"
above "$PEAK" -30 || fail "2 s after H was let go the latched siren peaked at $PEAK dB: HOLD did not stay latched"
DIFFERING=$(differing hold-unlit hold-lit)
above "$DIFFERING" 20 || fail "after H was let go the HOLD pad is not lit ($DIFFERING pixels differ from unlit)"
wait_quiet -60 20 || fail "20 s after HOLD was released the output still peaks at $QUIET_PEAK dB"
