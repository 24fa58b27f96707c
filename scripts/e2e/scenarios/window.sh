# The window itself: the app's CPU use idle and sounding, the quick guide and the 150 % size.
begin_scenario
screenshot "start-100"
note "window ${WIN_W}x${WIN_H}, editor at ($BORDER, $TOP)"

step "idle CPU with the window shown"
IDLE_CPU=$(measure_cpu "${E2E_CPU_SECONDS:-20}")
note "idle: ${IDLE_CPU}% of one core over ${E2E_CPU_SECONDS:-20} s"
# A few percent on this software-drawn display; far more means something is drawn again and again
# that has not changed, or a timer runs away.
above 25 "$IDLE_CPU" || fail "idle, the app used ${IDLE_CPU}% of one core (25% at most)"

step "the quick guide"
screenshot "help-before"
click_at "${HELP_BUTTON[@]}"
# A loaded machine may take a moment to draw it.
wait_changed_from help-before help-shown 200000 || fail "the quick guide did not appear ($CHANGED pixels changed)"
click_at "${HELP_BUTTON[@]}"
note "quick guide: $CHANGED pixels changed"

step "the scale menu at 150 % resizes the window"
# The click opens the menu while the app handles it, before the keys that follow it.
click_at "${SCALE_BUTTON[@]}"
for _ in 1 2 3 4 5 6; do key key Down; done
key key Return
wait_for_editor_size $((EDITOR_W * 3 / 2)) $((EDITOR_H_FOLDED * 3 / 2)) || fail "at 150 % the window is ${WIN_W}x${WIN_H}"
screenshot "scale-150"
note "150 %: window ${WIN_W}x${WIN_H}"
click_at $((SCALE_BUTTON[0] * 3 / 2)) $((SCALE_BUTTON[1] * 3 / 2))
for _ in 1 2 3; do key key Down; done
key key Return
wait_for_editor_size "$EDITOR_W" "$EDITOR_H_FOLDED" || fail "back at 100 % the window is ${WIN_W}x${WIN_H}"

step "sounding CPU with every panel expanded"
click_at "${FX_MARKER[@]}"
wait_for_editor_size "$EDITOR_W" "$EDITOR_H_EXPANDED" || fail "the effect panels did not expand (window ${WIN_W}x${WIN_H})"
screenshot "expanded-100"
click_at "${PAD_HOLD[@]}"
SOUNDING_CPU=$(measure_cpu "${E2E_CPU_SECONDS:-20}")
click_at "${PAD_HOLD[@]}"
note "sounding, every panel expanded: ${SOUNDING_CPU}% of one core over ${E2E_CPU_SECONDS:-20} s"
# About twice the idle use here; a performer's laptop must have most of its core left.
above 60 "$SOUNDING_CPU" || fail "sounding with every panel expanded, the app used ${SOUNDING_CPU}% of one core (60% at most)"
click_at "${FX_MARKER[@]}"
wait_for_editor_size "$EDITOR_W" "$EDITOR_H_FOLDED" || fail "the effect panels did not fold (window ${WIN_W}x${WIN_H})"
