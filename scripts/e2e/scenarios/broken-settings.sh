# A settings file the app cannot trust is moved aside at start, with an alert naming where it is
# kept; the siren still sounds, and a new file with a session takes its place.
begin_scenario no-app

step "a broken settings file is moved aside at start, with a message"
BROKEN_TEXT='<PROPERTIES><?a?>b</PROPERTIES>'
printf '%s\n' "$BROKEN_TEXT" > "$OUT/broken.settings"
cp "$OUT/broken.settings" "$SETTINGS"
start_app broken alert
ALERT=""
for _ in $(seq 150); do
  ALERT=$(timeout 5 xdotool search --onlyvisible --name '^Settings file moved aside$' 2>/dev/null | head -n 1 || true)
  [ -n "$ALERT" ] && break
  sleep 0.1
done
[ -n "$ALERT" ] || fail "no alert 'Settings file moved aside' was shown within 15 s"
analyse picture "$ALERT" "$OUT/broken-alert.png" || fail "could not take a picture of the alert"
# The alert's text is what the app also writes to its error output.
grep -qF "It is kept as \"$SETTINGS.broken\"" "$OUT/app-broken.log" \
  || fail "the alert's text does not name $SETTINGS.broken (see app-broken.log)"
# Its OK button is the one orange thing on it.
read -r BX BY BW BH <<< "$(analyse colour-bounds "$OUT/broken-alert.png" 207 134 20 12 2>/dev/null || true)"
[ -n "${BY:-}" ] && [ "$BW" -ge 20 ] && [ "$BW" -lt 200 ] || fail "no OK button was found on the alert (broken-alert.png)"
timeout 10 xdotool mousemove --window "$ALERT" $((BX + BW / 2)) $((BY + BH / 2))
timeout 10 xdotool click 1
for _ in $(seq 50); do
  timeout 5 xdotool search --onlyvisible --name '^Settings file moved aside$' > /dev/null 2>&1 || break
  sleep 0.1
done
timeout 5 xdotool search --onlyvisible --name '^Settings file moved aside$' > /dev/null 2>&1 \
  && fail "the alert stayed open 5 s after its OK button was clicked"
note "broken settings file: the alert named the .broken file and closed on OK"

step "SPACE sounds after the broken settings file"
timeout 10 xdotool windowfocus --sync "$WIN" 2>/dev/null || fail "the window did not take the keyboard focus"
locate_editor "$EDITOR_W" "$EDITOR_H_FOLDED"
wait_until_drawn || fail "the window was never drawn after the broken settings file"
space_sweep broken-space "after the broken settings file"

step "the broken file is kept beside a new one"
cmp -s "$OUT/broken.settings" "$SETTINGS.broken" \
  || fail "$SETTINGS.broken does not hold the $(wc -c < "$OUT/broken.settings") bytes the file had"
[ "$(saved_level)" != none ] || fail "$SETTINGS holds no readable session"
note "broken settings file: kept as .broken ($(wc -c < "$SETTINGS.broken") bytes), a new file with a session beside it"
