#!/bin/bash
# The two windows under the window managers that honour a normal window's
# frame hints, as openbox does not: GNOME's under X (metacity) and KDE's
# (kwin_x11), each in turn on a 1024 by 768 Xvfb. The conversation window,
# of fixed size, may be moved and closed, not maximised, resized or made
# full screen, nor minimised where the window manager asks the hints (KDE's
# lets any window be minimised, whatever they say). The notes, opened with
# F1, maximise to the work area and come back to their laid-out frame;
# Alt+F4 closes them and gives the keyboard back to the question box; the
# window manager's close ends the program.
#   gestori_xvfb.sh TIVARDA CATTURA [METACITY.png KWIN.png]
# saves each window manager's frame of the conversation when given files.
set -euo pipefail
tivarda=$(realpath "$1") cattura=$(realpath "$2")
foto_metacity=${3:+$(realpath -m "$3")} foto_kwin=${4:+$(realpath -m "$4")}

for comando in Xvfb xdotool xprop xwininfo wmctrl metacity; do
    command -v $comando >/dev/null || { echo "$comando missing: skipped"; exit 77; }
done
gestori=(metacity)
if command -v kwin_x11 >/dev/null && command -v kglobalaccel5 >/dev/null && command -v dbus-daemon >/dev/null; then
    gestori+=(kwin)
elif [ -n "$foto_kwin" ]; then
    echo "FAILED: kwin_x11 (or kglobalaccel5, dbus-daemon) missing: no picture of its frame" >&2
    exit 1
else
    echo "kwin_x11 missing: KDE's window manager not tried"
fi

. "$(dirname "$(realpath "$0")")/schermo_virtuale.sh"
avvia_xvfb 1024x768x24

# The answer box's colour, at a point of the layout (613 pixels wide)
# scaled as the window is.
colore_risposta() {
    local larghezza
    larghezza=$(xwininfo -id "$finestra" | sed -n 's/^ *Width: *//p')
    "$cattura" --colore $((583 * larghezza / 613)) $((118 * larghezza / 613)) "$finestra" 2>/dev/null
}
# A window's EWMH list of atoms (allowed actions, state) as words.
atomi() { xprop -id "$1" "$2" | sed 's/^[^=]*= *//; s/, */ /g'; }
ha() { [[ " $(atomi "$1" "$2") " == *" $3 "* ]]; }

# Where the laid-out frames are on this screen.
conversazione_al_posto='((x == 83 && y == 154))'
consigli_al_posto='((x == 252 && y == 134 && l == 339 && a == 467))'

prova() {
    local nome=$1 foto=$2 azione stato=0 x y l a su
    avvia_"$nome"
    mkdir "$dir/$nome"
    cd "$dir/$nome"
    xdotool mousemove 1000 700  # off the windows: no hover or tooltip in the picture
    "$tivarda" 2>"$dir/tivarda_$nome.err" &
    programma=$!
    finestra=$(timeout 20 xdotool search --sync --all --pid "$programma" --name '^Tivarda ver 1\.0$' | head -1) ||
        fallito "$nome: no window"

    # The conversation: framed with a title bar, where laid out; moved and
    # closed only.
    aspetta_cornice "$finestra" "$conversazione_al_posto" "$nome: the conversation window"
    IFS=', ' read -r _ _ su _ < <(xprop -id "$finestra" _NET_FRAME_EXTENTS | sed 's/.*= //')
    # kwin_x11 draws no frame without its decoration (kwin-style-breeze).
    ((su > 0)) || fallito "$nome: the conversation window has no title bar (frame $(atomi "$finestra" _NET_FRAME_EXTENTS))"
    for azione in MOVE CLOSE; do
        ha "$finestra" _NET_WM_ALLOWED_ACTIONS _NET_WM_ACTION_$azione ||
            fallito "$nome: the conversation window may not $azione: $(atomi "$finestra" _NET_WM_ALLOWED_ACTIONS)"
    done
    local vietate=(RESIZE MAXIMIZE_HORZ MAXIMIZE_VERT FULLSCREEN)
    [ "$nome" = kwin ] || vietate+=(MINIMIZE)  # kwin_x11 ignores the hints on minimising
    for azione in "${vietate[@]}"; do
        ! ha "$finestra" _NET_WM_ALLOWED_ACTIONS _NET_WM_ACTION_$azione ||
            fallito "$nome: the conversation window may $azione: $(atomi "$finestra" _NET_WM_ALLOWED_ACTIONS)"
    done
    if [ -n "$foto" ]; then
        sleep 0.5  # the frame's title drawn
        read -r x y l a < <(cornice "$finestra")
        "$cattura" "$foto" 0 "$x" "$y" "$l" "$a" || fallito "$nome: no picture"
    fi
    read -r x y l a < <(cornice "$finestra")
    local conversazione="((x == $x && y == $y && l == $l && a == $a))"

    # The notes, from the keyboard: where laid out, and sizeable.
    tastiera_a "$finestra"
    xdotool key F1
    consigli=$(timeout 20 xdotool search --sync --all --onlyvisible --pid "$programma" --name "^Consigli per l'uso\$" | head -1) ||
        fallito "$nome: F1 opened no notes"
    aspetta_cornice "$consigli" "$consigli_al_posto" "$nome: the notes as laid out"
    for azione in MOVE RESIZE MAXIMIZE_HORZ MAXIMIZE_VERT CLOSE; do
        ha "$consigli" _NET_WM_ALLOWED_ACTIONS _NET_WM_ACTION_$azione ||
            fallito "$nome: the notes may not $azione: $(atomi "$consigli" _NET_WM_ALLOWED_ACTIONS)"
    done

    # The work area of the first desktop; kwin_x11 on Xvfb gives none, and
    # with no panel it is the whole screen.
    local area
    area=$(xprop -root _NET_WORKAREA | sed -n 's/^_NET_WORKAREA(CARDINAL) = \([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\).*/\1 \2 \3 \4/p')
    [ -n "$area" ] || area="0 0 1024 768"
    read -r x y l a <<<"$area"
    area="((x == $x && y == $y && l == $l && a == $a))"
    # Both asked to maximise, the conversation first: the window manager
    # answers in order, so by the time the notes fill the work area it has
    # refused the conversation.
    wmctrl -i -r "$finestra" -b add,maximized_vert,maximized_horz
    wmctrl -i -r "$consigli" -b add,maximized_vert,maximized_horz
    aspetta_cornice "$consigli" "$area" "$nome: the notes maximised (the work area is $x,$y, $l by $a)"
    ha "$consigli" _NET_WM_STATE _NET_WM_STATE_MAXIMIZED_VERT && ha "$consigli" _NET_WM_STATE _NET_WM_STATE_MAXIMIZED_HORZ ||
        fallito "$nome: the notes fill the work area but are not maximised: $(atomi "$consigli" _NET_WM_STATE)"
    aspetta_cornice "$finestra" "$conversazione" "$nome: the conversation window asked to maximise"
    ! ha "$finestra" _NET_WM_STATE _NET_WM_STATE_MAXIMIZED_VERT ||
        fallito "$nome: the conversation window is maximised: $(atomi "$finestra" _NET_WM_STATE)"
    wmctrl -i -r "$consigli" -b remove,maximized_vert,maximized_horz
    aspetta_cornice "$consigli" "$consigli_al_posto" "$nome: the notes restored"

    # The notes minimised take the conversation they stop down with them;
    # the conversation brought back (from a task bar) brings them back in
    # front of it.
    xdotool windowminimize --sync "$consigli"
    for _ in $(seq 100); do ha "$finestra" _NET_WM_STATE _NET_WM_STATE_HIDDEN && break; sleep 0.1; done
    ha "$finestra" _NET_WM_STATE _NET_WM_STATE_HIDDEN ||
        fallito "$nome: the notes minimised, the conversation stays up: $(atomi "$finestra" _NET_WM_STATE)"
    wmctrl -i -a "$finestra"
    for _ in $(seq 100); do
        ! ha "$consigli" _NET_WM_STATE _NET_WM_STATE_HIDDEN && ! ha "$finestra" _NET_WM_STATE _NET_WM_STATE_HIDDEN && break
        sleep 0.1
    done
    ! ha "$consigli" _NET_WM_STATE _NET_WM_STATE_HIDDEN && ! ha "$finestra" _NET_WM_STATE _NET_WM_STATE_HIDDEN ||
        fallito "$nome: the conversation brought back: notes $(atomi "$consigli" _NET_WM_STATE), conversation $(atomi "$finestra" _NET_WM_STATE)"
    aspetta_cornice "$consigli" "$consigli_al_posto" "$nome: the notes back"

    # Alt+F4, the window manager's key: pressed again only while the notes
    # still have the keyboard (it may not have taken the key yet), so that
    # a late answer to the first never closes the conversation.
    tastiera_a "$consigli"
    for _ in $(seq 10); do
        [ "$(xdotool getwindowfocus)" = "$consigli" ] && xdotool key alt+F4
        for _ in $(seq 30); do xdotool search --all --onlyvisible --pid "$programma" --name "^Consigli per l'uso\$" >/dev/null || break 2; sleep 0.1; done
    done
    xdotool search --all --onlyvisible --pid "$programma" --name "^Consigli per l'uso\$" >/dev/null &&
        fallito "$nome: Alt+F4 did not close the notes"
    for _ in $(seq 100); do [ "$(xdotool getwindowfocus)" = "$finestra" ] && break; sleep 0.1; done
    [ "$(xdotool getwindowfocus)" = "$finestra" ] ||
        fallito "$nome: the notes closed, the keyboard went to $(xdotool getwindowfocus), not the conversation"
    xdotool type --delay 20 "chi sei"
    xdotool key Return
    for _ in $(seq 100); do [ "$(colore_risposta)" = "#ff0000" ] && break; sleep 0.1; done
    [ "$(colore_risposta)" = "#ff0000" ] ||
        fallito "$nome: a question typed after the notes closed: the answer box shows $(colore_risposta)"

    # Closed by the window manager, with the same key: the program ends well.
    for _ in $(seq 10); do
        [ "$(xdotool getwindowfocus)" = "$finestra" ] && xdotool key alt+F4
        timeout 3 tail --pid="$programma" -f /dev/null && break
    done
    kill -0 "$programma" 2>/dev/null && fallito "$nome: Alt+F4 did not close the conversation window"
    wait "$programma" || stato=$?
    programma=
    [ "$stato" = 0 ] || fallito "$nome: tivarda exited with $stato"
    ferma "$gestore"
}

for nome in "${gestori[@]}"; do
    foto=foto_$nome
    prova "$nome" "${!foto}"
done
echo "windows under ${gestori[*]}: 1 passed, 0 failed"
