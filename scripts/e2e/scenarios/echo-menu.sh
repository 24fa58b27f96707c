# A factory sound picked from the echo's preset menu with the mouse leaves nothing of the menus
# on the window, with no window manager.
begin_scenario

step "a factory sound picked from the echo's preset menu leaves nothing behind (no window manager)"
click_at "${FX_MARKER[@]}"
wait_for_editor_size "$EDITOR_W" "$EDITOR_H_EXPANDED" || fail "the effect panels did not expand (window ${WIN_W}x${WIN_H})"
pick_factory_sound menu-nowm
note "echo preset menu, no window manager: the menus covered $MENU_SHOWN pixels; 1 s after the pick $MENU_LEFT differ from a fresh picture (in patches; $MENU_MOVED pixels differ at all)"
above "$MENU_SHOWN" 2000 || fail "the menus changed only $MENU_SHOWN pixels of the window: a left-over could not be told"
above "$MENU_NAME_CHANGED" 20 || fail "the echo's preset screen did not change: the pick did not arrive"
[ "$MENU_LEFT" = 0 ] || fail "1 s after the pick $MENU_LEFT pixels of the menus' areas differ from a fresh picture (menu-nowm-after.png, menu-nowm-fresh.png)"
