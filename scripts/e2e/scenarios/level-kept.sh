# A LEVEL turned down with the mouse comes back after each way the app can end: its close
# button, SIGTERM (which must save by itself), and kill -9 once the session was kept.
#
# The three turns (108, 36 and 16 pixels: about -11, -18 and -24 dB) each lower the TRIGGER pad's
# peak by 4 dB or more, never reach -inf, and leave the readout as many characters long after the
# last two as before them: a knob lays its readout out again only at a layout, not at a value
# change, so the dial left with a longer text would rightly look different after a restart.
begin_scenario

step "the TRIGGER pad at the first start"
trigger_peak trigger "at the first start"
FIRST_PEAK=$TRIGGER_PEAK
note "TRIGGER pad: peak $FIRST_PEAK dB while held"
wait_quiet -60 20 || fail "the echoes of the TRIGGER pad did not fall below -60 dB within 20 s ($QUIET_PEAK dB)"

step "turn the LEVEL dial down with the mouse"
screenshot "level-before"
turn_level_down 108
wait_changed_from level-before level-down || true

step "close the app with its close button"
close_app_with_button
grep -q 'filterState' "$SETTINGS" || fail "the app saved no session on close"

step "start again: the quieter level came back"
restart_app second
screenshot "restart-100"
trigger_peak again "after the restart"
SECOND_PEAK=$TRIGGER_PEAK
DROP=$(minus "$FIRST_PEAK" "$SECOND_PEAK")
note "level after restart: peak $SECOND_PEAK dB against $FIRST_PEAK dB before ($DROP dB quieter)"
above "$DROP" 3 || fail "the level turned down before closing did not come back ($DROP dB)"

step "turn LEVEL down and quit with SIGTERM"
wait_quiet -60 20 || fail "the TRIGGER pad's echoes did not fall below -60 dB within 20 s ($QUIET_PEAK dB)"
level_dial_picture term-before
SAVED_BEFORE=$(saved_level)
SUM_BEFORE=$(cksum < "$SETTINGS")
pointer_away
# Far enough that the TRIGGER pad's peak, which moves by about a decibel from press to press,
# shows the change beyond doubt.
turn_level_down 36
CHANGED_AT=$(date +%s%N)
# The app keeps the session on its own 2 s after the last change: the signal must come well before,
# so that only the signal's own save can have written the new level.
level_dial_picture term-left
SIGNAL_AFTER_MS=$(( ($(date +%s%N) - CHANGED_AT) / 1000000 ))
[ "$SIGNAL_AFTER_MS" -lt 1500 ] || fail "the signal could not be sent within 1.5 s of the end of the drag ($SIGNAL_AFTER_MS ms)"
[ "$(cksum < "$SETTINGS")" = "$SUM_BEFORE" ] \
  || fail "the settings file changed within $SIGNAL_AFTER_MS ms of the change, before the signal"
end_app TERM
[ "$APP_EXIT" = 0 ] || fail "the app exited with status $APP_EXIT on SIGTERM"
SAVED_TERM=$(saved_level)
[ "$SAVED_TERM" != "$SAVED_BEFORE" ] || fail "after SIGTERM the settings file still holds LEVEL $SAVED_BEFORE dB"
DIFFERING=$(differing term-before term-left)
above "$DIFFERING" 20 || fail "the LEVEL dial did not move when dragged ($DIFFERING pixels differ; term-before.png, term-left.png)"

step "start again: LEVEL is where SIGTERM left it"
restart_app term
level_dial_picture term-restart
DIFFERING=$(differing term-left term-restart)
[ "$DIFFERING" = 0 ] || fail "the LEVEL dial after the restart differs in $DIFFERING pixels from where SIGTERM left it (term-left.png, term-restart.png)"
trigger_peak term "after the restart from SIGTERM"
TERM_PEAK=$TRIGGER_PEAK
DROP=$(minus "$SECOND_PEAK" "$TERM_PEAK")
note "SIGTERM: exit status 0 ${SIGNAL_AFTER_MS} ms after the change, the file untouched until then; LEVEL $SAVED_BEFORE to $SAVED_TERM dB; after the restart the dial reads as left and the TRIGGER pad peaks at $TERM_PEAK dB ($DROP dB below before the change)"
above "$DROP" 3 || fail "the level turned down before SIGTERM did not come back ($DROP dB quieter)"

step "turn LEVEL down, wait for the session to be kept, then kill -9"
wait_quiet -60 20 || fail "the TRIGGER pad's echoes did not fall below -60 dB within 20 s ($QUIET_PEAK dB)"
SAVED_BEFORE=$(saved_level)
SUM_BEFORE=$(cksum < "$SETTINGS")
CHANGED_AT=$(date +%s%N)
turn_level_down 16
level_dial_picture kill-left
# The app keeps the session 2 s after the last change, 6 s at most after the first unsaved one.
KEPT_AFTER=""
for _ in $(seq 100); do
  SUM=$(cksum < "$SETTINGS" 2>/dev/null || true)
  if [ "$SUM" != "$SUM_BEFORE" ]; then
    SUM_BEFORE=$SUM
    SAVED_KILL=$(saved_level)
    if [ "$SAVED_KILL" != "$SAVED_BEFORE" ]; then
      KEPT_AFTER=$(( ($(date +%s%N) - CHANGED_AT) / 100000000 ))
      KEPT_AFTER="$((KEPT_AFTER / 10)).$((KEPT_AFTER % 10))"
      break
    fi
  fi
  sleep 0.1
done
[ -n "$KEPT_AFTER" ] || fail "the settings file still held LEVEL $SAVED_BEFORE dB 10 s after the dial was turned"
trigger_peak kill-left "before kill -9"
LEFT_PEAK=$TRIGGER_PEAK
end_app KILL

step "start again: LEVEL is where kill -9 left it"
restart_app kill
level_dial_picture kill-restart
DIFFERING=$(differing kill-left kill-restart)
[ "$DIFFERING" = 0 ] || fail "the LEVEL dial after the restart differs in $DIFFERING pixels from where it was left (kill-left.png, kill-restart.png)"
trigger_peak kill "after the restart from kill -9"
KILL_PEAK=$TRIGGER_PEAK
DROP=$(minus "$TERM_PEAK" "$LEFT_PEAK")
KEPT_DROP=$(minus "$TERM_PEAK" "$KILL_PEAK")
note "kill -9: LEVEL kept ${KEPT_AFTER} s after the change ($SAVED_BEFORE to $SAVED_KILL dB); after the restart the dial reads as left and the TRIGGER pad peaks at $KILL_PEAK dB against $LEFT_PEAK dB before the kill and $TERM_PEAK dB before the change"
above "$DROP" 3 || fail "turning LEVEL down before kill -9 lowered the TRIGGER pad's peak by $DROP dB only"
# As after the close button and SIGTERM: the change came back. The peak of the pad's first second
# (the voice with its first echoes) moves by about a decibel from press to press, so the dial's
# picture above is what says the level is exactly as left.
above "$KEPT_DROP" 3 || fail "the level turned down before kill -9 did not come back ($KEPT_DROP dB quieter than before the change)"
