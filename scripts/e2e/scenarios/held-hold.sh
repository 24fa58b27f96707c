# Held keys as a desktop delivers them: with auto-repeat on, the server repeats a held key after
# about 0.6 s every 40 ms as a release and a press at one server time. A held key is one press.
# H held 2 s latches HOLD once: the siren sounds on, unbroken, and the pad stays lit.
begin_scenario

step "H held 2 s latches HOLD once"
pointer_away
settled_area hold-unlit "${PAD_HOLD_AREA[@]}" || fail "the HOLD pad did not settle within 5 s"
mute_sends
record_start hold-key 5
key keydown h
sleep 2
key keyup h
record_wait
settled_area hold-lit "${PAD_HOLD_AREA[@]}" || fail "the HOLD pad did not settle within 5 s"
key key h
unmute_sends
judge hold-key sweep "$OUT/hold-key.wav" "the siren latched by H held 2 s" --unbroken
PEAK=$(peak_db hold-key 4 5)
above "$PEAK" -30 || fail "3 s after H was let go the latched siren peaked at $PEAK dB: HOLD did not stay latched"
count_differing "$OUT/hold-unlit.png" "$OUT/hold-lit.png"
above "$DIFFERING" 20 || fail "after H was let go the HOLD pad is not lit ($DIFFERING pixels differ from unlit)"
wait_quiet -60 20 || fail "20 s after HOLD was released the output still peaks at $QUIET_PEAK dB"
