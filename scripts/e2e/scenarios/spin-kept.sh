# SPIN (E held) throws the echo's FEEDBACK up; a held gesture is performance, not a setting: a
# SIGTERM while E is held keeps the FEEDBACK set before the throw.
begin_scenario

step "E held (SPIN) when SIGTERM comes: the session keeps the FEEDBACK set before the throw"
# A clean stop and start first, so that the file holds what the app holds.
end_app TERM
restart_app spin
FEEDBACK_BEFORE=$(session_value feedback)
[ "$FEEDBACK_BEFORE" != none ] || fail "the settings file holds no session"
key keydown e
sleep 1.5
end_app TERM
key keyup e
FEEDBACK_TERM=$(session_value feedback)
note "SPIN: FEEDBACK $FEEDBACK_BEFORE before the throw, $FEEDBACK_TERM kept by SIGTERM while E was held"
[ "$FEEDBACK_TERM" = "$FEEDBACK_BEFORE" ] \
  || fail "SIGTERM while E was held kept FEEDBACK $FEEDBACK_TERM, not the $FEEDBACK_BEFORE set before the throw"

step "start again: FEEDBACK is as set before the throw"
restart_app spin-after
end_app TERM
FEEDBACK_AGAIN=$(session_value feedback)
[ "$FEEDBACK_AGAIN" = "$FEEDBACK_BEFORE" ] \
  || fail "after the start that followed, FEEDBACK is $FEEDBACK_AGAIN, not the $FEEDBACK_BEFORE set before the throw"
