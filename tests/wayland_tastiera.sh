#!/bin/bash
# The program in a Wayland session, used with the keyboard and the mouse:
# weston with its X11 back end, in a window of its own on Xvfb, whose
# keyboard and pointer are the session's seat (xdotool on Xvfb types into
# the compositor, which hands the keys to the window that has them). As the
# session starts the program, on XWayland:
# - the question box has the keyboard at once: a question typed straight
#   away is answered;
# - F1 brings the notes in front, with the keyboard; closed from their
#   frame, they give it back to the question box;
# - Enter goes down in the clearing box (No) and comes up over the
#   conversation: the lesson being typed stays untaught, the memory as it was.
#   wayland_tastiera.sh TIVARDA
set -euo pipefail
tivarda=$(realpath "$1")
qui=$(dirname "$(realpath "$0")")
python=/usr/bin/python3

for comando in Xvfb weston weston-screenshooter Xwayland xdotool xprop xwininfo; do
    command -v $comando >/dev/null || { echo "$comando missing: skipped"; exit 77; }
done
"$python" -c 'import PIL' 2>/dev/null || { echo "python3-pil missing: skipped"; exit 77; }

. "$qui/schermo_virtuale.sh"
. "$qui/sessione_wayland.sh"
# The keyboard is given to the compositor's window; the pointer rests at
# the output's corner, away from the windows, and weston's cursor with it.
avvia_xvfb 1280x1100x24
seggio=$DISPLAY
tasti() { DISPLAY=$seggio xdotool "$@"; }
fuori() { tasti mousemove 1 1 mousemove 0 0; }
avvia_weston --backend=x11-backend.so
tasti search --sync --classname '^weston' windowfocus >/dev/null ||
    fallito "no window of weston's on Xvfb"
fuori
# The empty screen again, with the cursor where it rests from now on.
for _ in $(seq 50); do
    schermata "$dir/vuoto.png"
    sleep 0.2
    schermata "$dir/ancora.png"
    [ -z "$(schermata.py cambiato "$dir/vuoto.png" "$dir/ancora.png")" ] && break
done

# colore_risposta: the answer box's colour on the screen, for the
# conversation at $conversazione (583,118 of the 613-wide layout).
colore_risposta() {
    local x y
    read -r x y _ _ <<<"$conversazione"
    schermata "$dir/risposta.png"
    schermata.py colore "$dir/risposta.png" $((x + 428)) $((y + 86))
}
aspetta_colore() {
    local colore=
    for _ in $(seq 50); do
        colore=$(colore_risposta)
        [ "$colore" = "$1" ] && return 0
        sleep 0.1
    done
    fallito "$2: the answer box shows $colore, not $1"
}
# aspetta_tastiera WINDOW WHAT: until the window has the keyboard.
aspetta_tastiera() {
    for _ in $(seq 50); do [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return 0; sleep 0.1; done
    fallito "$2: the keyboard is on $(xdotool getwindowfocus 2>&1), not $1"
}
visibile() { xdotool search --all --onlyvisible --pid "$programma" --name "$1" 2>/dev/null | head -1; }

avvia sessione
finestra_x "as the session starts it"
aspetta_finestra "$dir/vuoto.png" "$dir/sola.png" 450 331 "the conversation"
conversazione=$(cliente)
aspetta_tastiera "$finestra" "at start"
tasti type --delay 20 "ciao"
tasti key Return
aspetta_colore "#00ff00" "a question typed at start"

tasti key F1
for _ in $(seq 100); do consigli=$(visibile "^Consigli per l'uso\$"); [ -n "$consigli" ] && break; sleep 0.1; done
[ -n "$consigli" ] || fallito "F1 showed no notes"
aspetta_tastiera "$consigli" "the notes open"
aspetta_finestra "$dir/sola.png" "$dir/consigli.png" 200 200 "the notes"
read -r x y l _ < <(consigli_sullo_schermo "$dir/sola.png" "$dir/consigli.png" $(dimensioni "$consigli"))
# The frame's close button, 14 pixels in from the client's right and 13 above it.
tasti mousemove $((x + l - 14)) $((y - 13)) click 1
for _ in $(seq 100); do [ -z "$(visibile "^Consigli per l'uso\$")" ] && break; sleep 0.1; done
[ -z "$(visibile "^Consigli per l'uso\$")" ] || fallito "the notes' close button left them open"
fuori
aspetta_tastiera "$finestra" "the notes closed"
tasti type --delay 20 "chi sei"
tasti key Return
aspetta_colore "#ff0000" "a question after the notes"

# A lesson being typed, then the portrait's menu (Alt+T) and its clearing
# box; Enter goes down there and up a moment later over the conversation.
cp memoria.kvn "$dir/prima.kvn"
tasti key alt+m
tasti type --delay 20 "una elfa"
tasti key alt+t
sleep 0.5
tasti key Down Return
for _ in $(seq 100); do cancella=$(visibile '^tivarda$'); [ -n "$cancella" ] && break; sleep 0.1; done
[ -n "$cancella" ] || fallito "no clearing box"
aspetta_tastiera "$cancella" "the clearing box"
sleep 1  # the box takes keys once the keyboard has been still a moment
tasti keydown Return
sleep 0.3
tasti keyup Return
for _ in $(seq 100); do [ -z "$(visibile '^tivarda$')" ] && break; sleep 0.1; done
[ -z "$(visibile '^tivarda$')" ] || fallito "Enter did not close the clearing box"
sleep 0.5
cmp -s memoria.kvn "$dir/prima.kvn" || fallito "Enter in the clearing box changed the memory ($(stat -c %s memoria.kvn) bytes)"
chiudi
echo "keys in a Wayland session under weston: 1 passed, 0 failed"
