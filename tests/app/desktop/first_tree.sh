#!/bin/sh
# A newcomer's first minutes, played into a running game window with xdotool, using only what
# the screen and the README show: "Play" on the name scene, "New room" in the lobby, key 1 for
# the axe in the first hot-bar slot, then looking for a tree on the screen (look.py reads the
# window's pixels), turning the camera toward it (right button and the mouse) and walking at it
# (W) with the left button held, until the tree gives wood. The window is 960 x 540
# (--size 960x540); the game's log (LOG) tells when each screen is up.
#
#   first_tree.sh LOG [TIMEOUT_S]      exit 0 once wood came, 1 on timeout
#
# The game runs with --stats, so its log has a line a second with the frame rate and the
# frames drawn. On a busy machine a software-rendered window may draw a few frames a second:
# the timeout counts the game's own time (a frame advances it by at most 0.1 s), with four
# times as much wall time as the bound for a game that stopped, and each press of the mouse
# lasts a few frames so that the game sees it.
set -u
log="$1"
limit="${2:-300}"
start=$(date +%s)

game_s() { awk '/^stats: fps/ { f = $NF * 0.1; g += (f < 1 ? f : 1) } END { printf "%d", g }' "$log" 2>/dev/null; }
over() { [ "$(game_s)" -ge "$limit" ] || [ $(($(date +%s) - start)) -ge $((limit * 4)) ]; }
# A pause of three frames at the last frame rate the game reported, and at least 0.15 s.
frames3() { awk '/^stats: fps/ { f = $3 } END { s = (f > 0 ? 3 / f : 0.15); printf "%.2f", (s > 0.15 ? s : 0.15) }' "$log" 2>/dev/null; }
# Waits until the log has a line matching $1 (a grep pattern).
wait_log() {
    while ! grep -q -- "$1" "$log" 2>/dev/null; do
        if over; then echo "first_tree: no '$1' in the log after ${limit} s" >&2; exit 1; fi
        sleep 0.2
    done
}
at() { echo "first_tree: $(( $(date +%s) - start )) s: $1"; }

wid=$(timeout "$limit" xdotool search --sync --name Quellmir | head -1)
[ -n "$wid" ] || { echo "first_tree: no game window" >&2; exit 1; }
xdotool windowfocus --sync "$wid" 2>/dev/null || true

wait_log 'client: showing scene room_name'
at "name scene"
# "Play": the name panel's button, the screen's middle a little below the centre.
until grep -q 'client: showing scene room_lobby' "$log"; do
    xdotool mousemove --window "$wid" 480 351 click 1
    over && { echo "first_tree: Play did nothing" >&2; exit 1; }
    sleep 1
done
at "lobby"
wait_log 'on_joined_lobby'
# "New room", the left of the two buttons at the bottom.
until grep -q 'RoomName:' "$log"; do
    xdotool mousemove --window "$wid" 382 504 click 1
    over && { echo "first_tree: New room did nothing" >&2; exit 1; }
    sleep 2
done
wait_log 'client: showing scene rm_game'
at "in the room"
sleep 2  # the player lands from its spawn height

xdotool key 1
here=$(dirname "$0")
turn() {  # drags the camera round by $1 pixels (right button held), then lets go
    # The game turns while it sees the button held, so each step spans a few frames.
    pause=$(frames3)
    xdotool mousemove --window "$wid" 480 250
    sleep "$pause"  # the game sees the pointer here before the button goes down
    xdotool mousedown 3
    sleep "$pause"
    xdotool mousemove_relative -- "$1" 0
    sleep "$pause"
    xdotool mouseup 3
    sleep "$pause"
}
nothing=0
# Look, turn toward the nearest tree, walk at it with the axe swinging; turn away from water;
# look round when no tree is in view.
while ! grep -q 'gathered Item_Wood' "$log"; do
    over && { echo "first_tree: no tree chopped in ${limit} s of game time" >&2; xdotool keyup w mouseup 1; exit 1; }
    seen=$(python3 "$here/look.py" "$wid" ${LOOK_DUMP:+--dump "$LOOK_DUMP"}) || seen=none
    set -- $seen
    case "$1" in
        water) xdotool keyup w mouseup 1; turn 160; continue ;;
        none)
            # Round on the spot first; after a whole look round, a few steps on.
            xdotool keyup w
            nothing=$((nothing + 1))
            if [ $((nothing % 5)) -eq 0 ]; then xdotool mousedown 1 keydown w; sleep 1.5; xdotool keyup w; else turn 110; fi
            continue ;;
    esac
    nothing=0
    # "tree X SIZE": X from -1 (left) to 1 (right); a tree off to one side is turned to first.
    dx=$(awk -v x="$2" 'BEGIN { printf "%d", x * 90 }')
    [ "$dx" -gt 8 ] || [ "$dx" -lt -8 ] && { xdotool keyup w; turn "$dx"; }
    xdotool mousedown 1 keydown w
    sleep 0.7
done
xdotool keyup w
xdotool mouseup 1
at "first wood"
