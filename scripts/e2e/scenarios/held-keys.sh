# Held keys as a desktop delivers them: with auto-repeat on, the server repeats a held key after
# about 0.6 s every 40 ms as a release and a press at one server time. A held key is one press:
# the sweep runs through unbroken and HOLD latches once. A click on a pad holds for at least
# one tick.
begin_scenario

step "SPACE held 4 s is one unbroken sweep"
held_sweep space-held "SPACE held 4 s" key space 4

step "1 held 4 s plays slot S1 as one unbroken sweep"
# Right-click S1 stores the current siren (the default sweep) through the slot's one-item menu.
at "${PAD_S1[@]}"
key click 3
wait_new_menu "" || fail "the slot menu of S1 did not open within 5 s"
key key Down
key key Return
held_sweep slot-held "1 held 4 s" key 1 4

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

step "a 5 ms click on the TRIGGER pad sounds"
record_start trigger-tap 2
at "${PAD_TRIGGER[@]}"
timeout 10 xdotool mousedown 1
sleep 0.005
timeout 10 xdotool mouseup 1
record_wait
PEAK=$(peak_db trigger-tap 0 2)
note "TRIGGER pad clicked for 5 ms: peak $PEAK dB"
above "$PEAK" -30 || fail "a 5 ms click on the TRIGGER pad gave a peak of $PEAK dB"
