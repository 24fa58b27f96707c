# Started without a display, the app says on stderr that it needs one (naming what DISPLAY held, or
# that it is unset) and ends with its own exit code, without a crash and before it touches any
# file: its home stays empty (no ~/.config, no lock, no settings). With DISPLAY unset and with
# DISPLAY naming a display nobody serves, NO_DISPLAY_RUNS times each (10 by default).
step "a home of its own for each start, and a display number nobody serves"
stop_leftovers
rm -rf "$OUT"
mkdir -p "$OUT"
# The exit code of a start without a display (appexit::noDisplay).
NO_DISPLAY=4
RUNS="${NO_DISPLAY_RUNS:-10}"
UNUSED=50
while [ -e "/tmp/.X11-unix/X$UNUSED" ] || [ -e "/tmp/.X$UNUSED-lock" ]; do UNUSED=$((UNUSED + 1)); done

# Starts the app with DISPLAY as $2 ("unset" for none), as start $1, and checks how it ended.
start_without_display() {
  local home="$OUT/home-$1" code=0
  mkdir -p "$home"
  if [ "$2" = unset ]; then
    env -u DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" JACK_NO_START_SERVER=1 \
      timeout -k 5 30 "$APP" > "$OUT/app-$1.log" 2>&1 9>&- || code=$?
  else
    env DISPLAY="$2" HOME="$home" XDG_CONFIG_HOME="$home/.config" JACK_NO_START_SERVER=1 \
      timeout -k 5 30 "$APP" > "$OUT/app-$1.log" 2>&1 9>&- || code=$?
  fi
  [ "$code" -lt 124 ] || fail "start $1 (DISPLAY $2) ended with $code: killed by a signal or still running after 30 s (see app-$1.log)"
  [ "$code" = "$NO_DISPLAY" ] || fail "start $1 (DISPLAY $2) ended with $code, not $NO_DISPLAY (see app-$1.log)"
  grep -qF "Tolvane Siren needs a display" "$OUT/app-$1.log" || fail "start $1 (DISPLAY $2) did not say that it needs a display (see app-$1.log)"
  if [ "$2" = unset ]; then
    grep -qF "DISPLAY is not set" "$OUT/app-$1.log" || fail "start $1 did not say that DISPLAY is unset (see app-$1.log)"
  else
    grep -qF "DISPLAY is \"$2\"" "$OUT/app-$1.log" || fail "start $1 did not name DISPLAY $2 (see app-$1.log)"
  fi
  [ -z "$(ls -A "$home")" ] || fail "start $1 (DISPLAY $2) left in its home: $(cd "$home" && find . | tr '\n' ' ')"
  rmdir "$home"
}

step "DISPLAY naming a display nobody serves (:$UNUSED)"
for i in $(seq "$RUNS"); do start_without_display "unused-$i" ":$UNUSED"; done
note "DISPLAY=:$UNUSED: $RUNS starts, each said it needs a display, ended with $NO_DISPLAY and left its home empty"

step "DISPLAY unset"
# The framework tries ":0.0" in its place: where a display :0 is served, the row proves nothing.
if [ -e /tmp/.X11-unix/X0 ] || [ -e /tmp/.X0-lock ]; then
  note "DISPLAY unset: left out, a display :0 is served on this machine"
else
  for i in $(seq "$RUNS"); do start_without_display "unset-$i" unset; done
  note "DISPLAY unset: $RUNS starts, each said so, ended with $NO_DISPLAY and left its home empty"
fi
