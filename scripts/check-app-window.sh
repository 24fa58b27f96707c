#!/usr/bin/env bash
# Starts the standalone app the way the README says (scripts/run-app.sh) inside a virtual display,
# captures its window, holds SPACE in it and checks that the TRIGGER pad lights from the voice's
# gate. Pictures land in $TOLVANE_TEST_TMP/gallery (default: build-app/test-tmp/gallery).
#
#   bash scripts/check-app-window.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages xdotool imagemagick x11-utils python3
BUILD_DIR="${BUILD_DIR:-$PROJECT_ROOT/build-app}"
export BUILD_DIR
OUT="${TOLVANE_TEST_TMP:-$BUILD_DIR/test-tmp}/gallery"
mkdir -p "$OUT"

# Build first, outside the timed part.
BUILD_ONLY=1 bash "$PROJECT_ROOT/scripts/run-app.sh" >/dev/null

export OUT PROJECT_ROOT
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" bash -c '
set -euo pipefail
# No window manager runs here: register the atoms one would have, or the framework cannot
# create its window.
python3 - <<PY
import ctypes
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
d = ctypes.c_void_p(x.XOpenDisplay(None))
for name in ["WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
             "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"]:
    x.XInternAtom(d, name.encode(), 0)
x.XSync(d, 0)
PY

export XDG_CONFIG_HOME="$(mktemp -d)"
bash "$PROJECT_ROOT/scripts/run-app.sh" >"$OUT/app.log" 2>&1 &
APP_PID=$!
trap "kill $APP_PID 2>/dev/null || true" EXIT

WID=$(timeout 60 xdotool search --sync --onlyvisible --name "Tolvane Siren" | head -1)
sleep 2
WIDTH=$(xwininfo -id "$WID" | sed -n "s/^ *Width: //p")
HEIGHT=$(xwininfo -id "$WID" | sed -n "s/^ *Height: //p")
echo "window $WID: ${WIDTH}x${HEIGHT}"
import -window "$WID" "$OUT/app-window.png"

# The instrument fits a 1920 x 1080 display at 100 %: its content is 1524 x 408 inside the frame.
if [ "$WIDTH" -lt 1524 ] || [ "$WIDTH" -gt 1540 ] || [ "$HEIGHT" -lt 408 ]; then
  echo "FAIL: the window is not the instrument editor (${WIDTH}x${HEIGHT})"; exit 1
fi

xdotool windowfocus --sync "$WID"
sleep 0.5
import -window "$WID" "$OUT/app-space-up.png"
xdotool keydown space
sleep 1
import -window "$WID" "$OUT/app-space-held.png"
xdotool keyup space
sleep 1
import -window "$WID" "$OUT/app-space-released.png"

# The TRIGGER pad: 8 + 424 + 67 across, the top part of its body below the siren row. The content
# sits centred across the window and at its bottom, inside an equal frame border; the title bar
# is above it.
BORDER=$(((WIDTH - 1524) / 2))
PX=$((BORDER + 499))
PY=$((HEIGHT - BORDER - 408 + 258 + 19 + 8))
colour() { convert "$1" -format "%[fx:int(255*p{$PX,$PY}.r)] %[fx:int(255*p{$PX,$PY}.g)]" info:; }
read -r UP_R UP_G <<<"$(colour "$OUT/app-space-up.png")"
read -r HELD_R HELD_G <<<"$(colour "$OUT/app-space-held.png")"
read -r REL_R REL_G <<<"$(colour "$OUT/app-space-released.png")"
echo "TRIGGER pad red: up $UP_R, held $HELD_R, released $REL_R"
if [ "$HELD_R" -lt 150 ] || [ "$UP_R" -gt 80 ] || [ "$REL_R" -gt 80 ]; then
  echo "FAIL: holding SPACE did not light the TRIGGER pad from the gate"; exit 1
fi
echo "OK: the instrument window shows, and SPACE gates the voice"
'
