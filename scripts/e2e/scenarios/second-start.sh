# One instrument per settings file. A second start while the instrument runs says so on stderr and
# in an alert of its own, brings the running window to the front (also from minimised, under a
# window manager), touches no file in the home and ends with its own exit code, at its OK button
# or at a quit signal; the first plays on and still keeps a change. After the first was killed
# with kill -9 the next start is the instrument again.
begin_scenario

# The exit code of a start refused because the instrument runs (appexit::alreadyRunning).
ALREADY_RUNNING=3
ALERT_TITLE='^Tolvane Siren is already running$'
SECOND_PID=""

# Every entry of the home with its kind, size, inode and times to the nanosecond, and every file's
# checksum: a file replaced, rewritten with the same bytes or touched shows. Left out: the desktop
# settings' change flag (.cache/dconf/user), into which GSettings writes a byte whenever any program
# reads the desktop's settings, as the framework does (theme, display scale) for every window.
home_state() {
  (cd "$OUT/home" && find . -path ./.cache/dconf/user -prune -o -printf '%p %y %s %i %T@ %C@\n' | LC_ALL=C sort \
    && find . -path ./.cache/dconf/user -prune -o -type f -exec sha256sum {} + | LC_ALL=C sort -k 2)
}

# Starts the app a second time (its log app-$1.log); its process id in SECOND_PID.
start_second() {
  HOME="$OUT/home" "$APP" > "$OUT/app-$1.log" 2>&1 9>&- &
  SECOND_PID=$!
  track "$SECOND_PID"
}

# Waits up to 15 s for the second start's alert; its window id in ALERT.
wait_alert() {
  ALERT=""
  for _ in $(seq 150); do
    ALERT=$(timeout 5 xdotool search --onlyvisible --name "$ALERT_TITLE" 2>/dev/null | head -n 1 || true)
    [ -n "$ALERT" ] && return 0
    alive "$SECOND_PID" || fail "the second start ended without an alert ($(cat "$OUT/app-$1.log"))"
    sleep 0.1
  done
  fail "no alert '$ALERT_TITLE' was shown within 15 s"
}

# Waits up to 10 s for the second start to end, and checks that it ended with ALREADY_RUNNING.
second_ended() {
  wait_gone "$SECOND_PID" 10 || fail "the second start did not end within 10 s of $2"
  local code=0
  wait "$SECOND_PID" 2>/dev/null || code=$?
  forget_pid "$SECOND_PID"
  SECOND_PID=""
  [ "$code" = "$ALREADY_RUNNING" ] || fail "the second start ended with $code after $2, not $ALREADY_RUNNING (see app-$1.log)"
}

# What a second start must have said on stderr: who runs, on which file.
said_already_running() {
  grep -qF "Tolvane Siren is already running (process $APP_PID) on the settings file \"$SETTINGS\"" "$OUT/app-$1.log" \
    || fail "the second start did not say that process $APP_PID runs on $SETTINGS (see app-$1.log)"
}

step "a second start while the instrument runs: an alert of its own, and nothing touched"
# The first start keeps nothing until something changes: its home is settled now.
sleep 3
BEFORE=$(home_state)
START_MS=$(date +%s%3N)
start_second second
wait_alert second
ALERT_MS=$(( $(date +%s%3N) - START_MS ))
said_already_running second
grep -qF "Its window has been brought to the front." "$OUT/app-second.log" \
  || fail "the second start did not say that the running window came to the front (see app-second.log)"
[ "$ALERT" != "$WIN" ] || fail "the alert is the instrument's own window"
alive "$APP_PID" || fail "the running instrument ended at the second start"
analyse picture "$ALERT" "$OUT/second-alert.png" || fail "could not take a picture of the alert"
# Its OK button is the one orange thing on it, as on the app's other alerts.
read -r BX BY BW BH <<< "$(analyse colour-bounds "$OUT/second-alert.png" 207 134 20 12 2>/dev/null || true)"
[ -n "${BY:-}" ] && [ "$BW" -ge 20 ] && [ "$BW" -lt 200 ] || fail "no OK button was found on the alert (second-alert.png)"
timeout 10 xdotool mousemove --window "$ALERT" $((BX + BW / 2)) $((BY + BH / 2))
timeout 10 xdotool click 1
second_ended second "its alert's OK button"
AFTER=$(home_state)
[ "$BEFORE" = "$AFTER" ] || fail "the home changed at the second start: $(diff <(echo "$BEFORE") <(echo "$AFTER") | head -n 20 | tr '\n' ' ')"
note "second start: alert after $ALERT_MS ms, stderr named process $APP_PID and the settings file, exit code $ALREADY_RUNNING at OK, the home untouched ($(echo "$BEFORE" | grep -c '^\./') entries)"

step "second starts in a row, each closed with Return on its alert"
RUNS="${SECOND_START_RUNS:-5}"
sleep 3
BEFORE=$(home_state)
SLOWEST=0
for i in $(seq "$RUNS"); do
  START_MS=$(date +%s%3N)
  start_second "row-$i"
  wait_alert "row-$i"
  ALERT_MS=$(( $(date +%s%3N) - START_MS ))
  [ "$ALERT_MS" -le "$SLOWEST" ] || SLOWEST=$ALERT_MS
  said_already_running "row-$i"
  timeout 10 xdotool windowfocus --sync "$ALERT" 2>/dev/null || fail "the alert of start $i did not take the keyboard focus"
  timeout 10 xdotool key Return
  second_ended "row-$i" "Return on its alert"
  alive "$APP_PID" || fail "the running instrument ended at second start $i"
done
AFTER=$(home_state)
[ "$BEFORE" = "$AFTER" ] || fail "the home changed over $RUNS second starts: $(diff <(echo "$BEFORE") <(echo "$AFTER") | head -n 20 | tr '\n' ' ')"
note "$RUNS second starts in a row: each alert shown (the slowest after $SLOWEST ms), each ended with $ALREADY_RUNNING, the home untouched"

step "the first plays on and keeps a change"
focus_window
space_sweep after-second "after a second start"
set_level 0.4
wait_kept level_db -8.0 || fail "the running instrument did not keep LEVEL after the second start (level_db=$KEPT)"
note "after the second start, the first still sounds and kept LEVEL -8.0 dB"

step "a second start ended by a quit signal"
sleep 3
BEFORE=$(home_state)
start_second signalled
wait_alert signalled
said_already_running signalled
kill -s TERM "$SECOND_PID"
second_ended signalled SIGTERM
[ "$BEFORE" = "$(home_state)" ] || fail "the home changed at the second start ended by SIGTERM"
alive "$APP_PID" || fail "the running instrument ended with the second start"
note "second start ended by SIGTERM with exit code $ALREADY_RUNNING, the home untouched"

step "under a window manager, a minimised instrument comes back at a second start"
start_openbox
# openbox takes the running window over; it is minimised as a performer would.
timeout 10 xdotool windowminimize --sync "$WIN" 2>/dev/null || fail "the window could not be minimised under openbox"
timeout 5 xdotool search --onlyvisible --name '^Tolvane Siren$' 2>/dev/null | grep -qx "$WIN" \
  && fail "the window is still shown after it was minimised"
start_second minimised
wait_alert minimised
said_already_running minimised
grep -qF "Its window has been brought to the front." "$OUT/app-minimised.log" \
  || fail "the second start did not say that the minimised window came to the front (see app-minimised.log)"
SHOWN=""
for _ in $(seq 50); do
  timeout 5 xdotool search --onlyvisible --name '^Tolvane Siren$' 2>/dev/null | grep -qx "$WIN" && { SHOWN=1; break; }
  sleep 0.1
done
[ -n "$SHOWN" ] || fail "the minimised instrument was not shown again at the second start"
# The whole screen: the instrument's window with the second start's alert in front of it.
sleep 0.5
analyse picture 0 "$OUT/minimised-brought-back.png" || echo "   (no picture minimised-brought-back.png: the screen could not be read)"
timeout 10 xdotool windowfocus --sync "$ALERT" 2>/dev/null || fail "the alert did not take the keyboard focus under openbox"
timeout 10 xdotool key Return
second_ended minimised "Return on its alert"
stop_openbox
note "under openbox: the minimised window was shown again at the second start; Return closed the alert (exit code $ALREADY_RUNNING)"

step "after kill -9 of the instrument, the next start is not refused"
end_app KILL
start_app after-kill
grep -q "already running" "$OUT/app-after-kill.log" && fail "the start after kill -9 was refused (see app-after-kill.log)"
locate_editor "$EDITOR_W" "$EDITOR_H_FOLDED"
wait_until_drawn || fail "the window was never drawn after kill -9"
space_sweep after-kill "after kill -9 and a new start"
note "after kill -9 the next start was the instrument, and SPACE sounds"
