# A send button's mute keeps the level it muted, also over a stop and a start: the siren's
# REVERB send set to 30 % and muted reads 30 % again when unmuted after the restart.
begin_scenario

step "the REVERB send typed to 30 % and muted"
# Typed into the knob's readout: a double-click opens it with the value selected.
at "${REVERB_SEND_READOUT[@]}"
key click --repeat 2 --delay 80 1
sleep 0.3
key type 0.3
key key Return
pointer_away
settled_area reverb-30 "${REVERB_SEND_AREA[@]}" || fail "the REVERB send knob did not settle within 5 s"
click_at "${REVERB_SEND_BUTTON[@]}"
pointer_away
settled_area reverb-muted "${REVERB_SEND_AREA[@]}" || fail "the REVERB send knob did not settle within 5 s"
DIFFERING=$(differing reverb-30 reverb-muted)
above "$DIFFERING" 20 || fail "the REVERB send knob did not change when its send was muted ($DIFFERING pixels)"

step "stop, start, unmute: the send reads 30 % again"
close_app_with_button
restart_app again
click_at "${REVERB_SEND_BUTTON[@]}"
pointer_away
settled_area reverb-back "${REVERB_SEND_AREA[@]}" || fail "the REVERB send knob did not settle within 5 s"
end_app TERM
SEND_BACK=$(session_value reverb_send)
note "REVERB send: muted at 30 %, after a stop and a start unmuted to $SEND_BACK"
# The dial, without its readout: a knob lays its readout's well out to the text it shows at a
# layout (typing is one), not at a value change, so the well laid out for "0%" at the muted
# restart is narrower than the one laid out for "30%" when it was typed. The number it shows is
# checked in the session below.
DIFFERING=$(differing reverb-30 reverb-back 0 0 "${REVERB_SEND_AREA[2]}" $((REVERB_SEND_AREA[3] * 3 / 4)))
[ "$DIFFERING" = 0 ] || fail "unmuted after a stop and a start, the REVERB send dial differs in $DIFFERING pixels from 30 % (reverb-30.png, reverb-back.png)"
[ "$SEND_BACK" = 0.300 ] || fail "unmuted after a stop and a start, the REVERB send is $SEND_BACK, not 0.300"
