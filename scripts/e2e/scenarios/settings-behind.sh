# The settings file removed, or put back as another copy of the app or a sync tool would leave it
# (an older session), while the app runs: what the app wrote last is not trusted to be there, so
# the quit writes the session again and the next start has the last sound. A file left alone is
# not written again at the quit.
begin_scenario

# Quits with SIGTERM after the settings file was $1 behind the app (whose log is app-$2.log) and
# checks that the quit wrote the session again, with LEVEL $3 dB.
quit_writes_level() {
  end_app TERM
  [ "$APP_EXIT" = 0 ] || fail "the app exited with status $APP_EXIT after its settings file was $1 (see app-$2.log)"
  [ -f "$SETTINGS" ] || fail "the quit left no settings file"
  LEVEL=$(saved_level)
  [ "$LEVEL" = "$3" ] || fail "after the quit the settings file holds LEVEL $LEVEL dB, not $3"
  note "$1: the quit wrote the session again (LEVEL $LEVEL dB), exit status 0"
}

step "LEVEL typed and kept"
set_level 0.4
wait_kept level_db -8.0 || fail "the settings file did not keep LEVEL -8.0 dB within 15 s (it holds $KEPT)"
KEPT_TEXT="$OUT/kept-first.settings"
cp "$SETTINGS" "$KEPT_TEXT"
note "LEVEL -8.0 dB kept in the settings file"

step "the settings file removed behind the app, then a quit"
rm -f "$SETTINGS"
quit_writes_level removed first -8.0

step "start again: LEVEL -8.0 dB came back; then LEVEL typed again and kept"
restart_app removed
set_level 0.2
wait_kept level_db -14.0 || fail "the settings file did not keep LEVEL -14.0 dB within 15 s (it holds $KEPT)"

step "an older session put back behind the app, then a quit"
cp "$KEPT_TEXT" "$SETTINGS"
quit_writes_level "replaced by an older session" removed -14.0

step "start again, then a quit with the file left alone: not written again"
restart_app replaced
sleep 3
INODE=$(stat -c %i "$SETTINGS")
SUM=$(cksum < "$SETTINGS")
end_app TERM
[ "$APP_EXIT" = 0 ] || fail "the app exited with status $APP_EXIT (see app-replaced.log)"
[ "$(saved_level)" = -14.0 ] || fail "the settings file lost LEVEL -14.0 dB"
[ "$(stat -c %i "$SETTINGS")" = "$INODE" ] && [ "$(cksum < "$SETTINGS")" = "$SUM" ] || fail "the quit wrote the settings file again though it held the session (inode $INODE to $(stat -c %i "$SETTINGS"))"
note "left alone: the quit left the file as it was (same inode, same bytes)"
