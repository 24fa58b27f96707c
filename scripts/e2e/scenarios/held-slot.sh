# Held keys as a desktop delivers them: with auto-repeat on, the server repeats a held key after
# about 0.6 s every 40 ms as a release and a press at one server time. A held key is one press.
# 1 held 4 s plays slot S1 (the default sweep stored there) as one unbroken sweep.
begin_scenario

# 1 held 4 s, recorded until 3 s after the first sound.
play_slot_held() {
  record_start slot-held 7 --after-sound 10
  key keydown 1
  sleep 4
  key keyup 1
  record_wait
}

step "1 held 4 s plays slot S1 as one unbroken sweep"
# The sends muted first, as the slot keeps them: its recording is the dry voice alone. Then
# right-click S1 stores the current siren (the default sweep) through the slot's one-item menu.
mute_sends
at "${PAD_S1[@]}"
key click 3
wait_new_menu "" || fail "the slot menu of S1 did not open within 5 s"
key key Down
key key Return
TAKE_WHAT="1 held 4 s" take play_slot_held
judge slot-held sweep "$OUT/slot-held.wav" "1 held 4 s" --unbroken
