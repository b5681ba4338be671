#!/bin/bash
# The two windows on a small screen under openbox: a 1280 by 1024 Xvfb
# whose bottom 200 rows a panel keeps (its strut), so that the area left to
# windows is 1280 by 824. As laid out, both windows fit there and keep
# their places; at twice the scale (QT_SCALE_FACTOR=2) they would not: the
# conversation window, of fixed size, moves up into the area, and the
# notes, sizeable, also shrink to its height.
#   schermo_xvfb.sh TIVARDA
set -euo pipefail
tivarda=$(realpath "$1")

for comando in Xvfb xdotool openbox xprop xwininfo xmessage; do
    command -v $comando >/dev/null || { echo "$comando missing: skipped"; exit 77; }
done

. "$(dirname "$(realpath "$0")")/schermo_virtuale.sh"
avvia_xvfb 1280x1024x24
avvia_openbox

# The panel: any window that claims the bottom 200 rows of the screen.
xmessage -name pannello -geometry 1280x180+0+824 pannello 2>"$dir/pannello.err" &
processi+=($!)
striscia=$(timeout 20 xdotool search --sync --classname '^pannello$' | head -1) || fallito "no panel window"
xprop -id "$striscia" -f _NET_WM_STRUT_PARTIAL 32c -set _NET_WM_STRUT_PARTIAL "0, 0, 0, 200, 0, 0, 0, 0, 0, 0, 0, 1279"
xprop -id "$striscia" -f _NET_WM_STRUT 32c -set _NET_WM_STRUT "0, 0, 0, 200"
area="0, 0, 1280, 824"
for _ in $(seq 100); do [[ "$(xprop -root _NET_WORKAREA)" == *"= $area,"* ]] && break; sleep 0.1; done
[[ "$(xprop -root _NET_WORKAREA)" == *"= $area,"* ]] || fallito "the panel left $(xprop -root _NET_WORKAREA)"

# Wholly within the area left by the panel.
nell_area='((x >= 0 && y >= 0 && x + l <= 1280 && y + a <= 824))'

# Starts the program at a scale; opens the notes with F1.
avvia() {
    mkdir -p "$dir/$1"
    cd "$dir/$1"
    QT_SCALE_FACTOR=$1 "$tivarda" 2>"$dir/tivarda$1.err" &
    programma=$!
    finestra=$(timeout 20 xdotool search --sync --all --pid "$programma" --name '^Tivarda ver 1\.0$' | head -1) ||
        fallito "no window at scale $1"
}
apri_consigli() {
    tastiera_a "$finestra"
    xdotool key F1
    consigli=$(timeout 20 xdotool search --sync --all --onlyvisible --pid "$programma" --name "^Consigli per l'uso\$" | head -1) ||
        fallito "F1 opened no notes at scale $1"
}
chiudi() {
    uccidi "$programma"
    wait "$programma" 2>/dev/null || true
    programma=
}

# As laid out, everything fits: the frames' corners are the laid-out ones,
# the notes keep their outer size.
avvia 1
aspetta_cornice "$finestra" '((x == 83 && y == 154))' "the conversation window at scale 1"
apri_consigli 1
aspetta_cornice "$consigli" '((x == 252 && y == 134 && l == 339 && a == 467))' "the notes at scale 1"
chiudi

# At twice the scale the conversation window keeps its left edge and
# moves up until its bottom is the area's. The notes would be 2 * 467
# high: they shrink to the area and move to its top. A frame's side of one
# pixel is half a pixel at this scale, so places may be out by two pixels.
avvia 2
aspetta_cornice "$finestra" "$nell_area && ((x >= 164 && x <= 168 && y + a >= 820))" "the conversation window at scale 2"
apri_consigli 2
aspetta_cornice "$consigli" "$nell_area && ((x >= 502 && x <= 506 && y <= 2 && l >= 676 && l <= 680 && a >= 820))" "the notes at scale 2"
chiudi
echo "windows on a small screen: 1 passed, 0 failed"
