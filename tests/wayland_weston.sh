#!/bin/bash
# The program in a Wayland session: weston with its headless back end,
# which draws in memory, XWayland beside it for X programs, and the
# environment a desktop session sets (WAYLAND_DISPLAY, DISPLAY,
# XDG_SESSION_TYPE=wayland). What the compositor shows is read back from its
# screenshots (schermata.py). weston's XWayland has no input devices here,
# and a key sent through XTEST ends it: F1 goes to the window as an event
# of its own (xdotool key --window).
# - As it starts by itself, the program opens its windows on XWayland: the
#   memory is created once, the conversation shows at the place laid out,
#   with a frame that offers close alone; F1 brings the notes over it and
#   in front, with their own maximise button.
# - At the scale the session gives X programs (Xft.dpi 120 and 192), the
#   conversation grows by 1.25 and 2 from its place, and the compositor
#   shows it at the program's own pixels, as sharp as it drew them.
# - With QT_QPA_PLATFORM=wayland, or an X server it cannot reach, it opens
#   as a Wayland client, where the compositor puts it.
#   wayland_weston.sh TIVARDA [SESSIONE.png NATIVA.png]
# saves pictures of the conversation on XWayland and as a Wayland client
# when given their files.
set -euo pipefail
tivarda=$(realpath "$1")
foto=${2:+$(realpath -m "$2")} foto_nativa=${3:+$(realpath -m "$3")}
qui=$(dirname "$(realpath "$0")")
# PIL is Debian's, for Debian's own python.
python=/usr/bin/python3

for comando in weston weston-screenshooter Xwayland xdotool xprop xwininfo xrdb; do
    command -v $comando >/dev/null || { echo "$comando missing: skipped"; exit 77; }
done
"$python" -c 'import PIL' 2>/dev/null || { echo "python3-pil missing: skipped"; exit 77; }
compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null ||
    { echo "qt6-wayland missing: skipped"; exit 77; }

. "$qui/schermo_virtuale.sh"
. "$qui/sessione_wayland.sh"
avvia_weston --backend=headless-backend.so

# The few pixels to the left of the close button in the title bar of the
# client at $2, in screenshot $1: one colour when there is no other button.
colori_accanto_al_chiudi() {
    local x y l a
    read -r x y l a <<<"$2"
    schermata.py colori "$1" $((x + l - 60)) $((y - 21)) 30 16
}

# --- As the session starts it: on XWayland ----------------------------------
# At the session's scale for X programs (Xft.dpi, which GNOME and KDE set
# for it) the window grows by itself from its laid-out place, and the
# compositor shows the program's own pixels: the screen changes by the
# window and the same frame at every scale. The layout puts the frame's
# corner at 83,154 and the client is 450 by 331 at scale 1.
for caso in "96 89 181 450 331" "120 110 220 563 414" "192 172 335 900 662"; do
    read -r dpi attesa <<<"$caso"
    echo "Xft.dpi: $dpi" | xrdb -nocpp -merge -
    avvia "dpi$dpi"
    finestra_x "at Xft.dpi $dpi"
    memoria_nuova "at start"
    aspetta_finestra "$dir/vuoto.png" "$dir/dpi$dpi.png" 450 331 "at Xft.dpi $dpi"
    conversazione=$(cliente)
    [ "$conversazione" = "$attesa" ] ||
        fallito "at Xft.dpi $dpi the conversation shows at $conversazione (x y width height), not at $attesa"
    [ "$dpi" = 96 ] || { chiudi; continue; }
    [ -z "$foto" ] || schermata.py ritaglia "$dir/dpi96.png" $((rx - 8)) $((ry - 8)) $((rl + 16)) $((ra + 16)) "$foto"

    # The frame follows the window's decoration hints: close only.
    [ "$(colori_accanto_al_chiudi "$dir/dpi96.png" "$conversazione")" = 1 ] ||
        fallito "the conversation's frame has a button beside close"
    decorazioni=$(xprop -id "$finestra" _MOTIF_WM_HINTS | sed 's/.*= //' | cut -d, -f3)
    (((decorazioni & 0x60) == 0)) || fallito "the conversation asks for minimise or maximise ($decorazioni)"

    xdotool key --window "$finestra" F1
    x_consigli=$(timeout 20 xdotool search --sync --all --onlyvisible --pid "$programma" --name "^Consigli per l'uso\$" |
        head -1) || fallito "F1 showed no notes"
    aspetta_finestra "$dir/dpi96.png" "$dir/consigli.png" 200 200 "the notes"
    consigli=$(consigli_sullo_schermo "$dir/dpi96.png" "$dir/consigli.png" $(dimensioni "$x_consigli"))
    # weston's window manager does not say how thick its frame is, and the
    # program may take the frame's shadow for frame: the notes then open at
    # the screen's corner. Wherever they are, they must be over the
    # conversation and in front of it: where the two overlap, the screen no
    # longer shows the conversation (behind, the notes would change at most
    # its title and its focused box).
    read -r x y l a <<<"$consigli"
    read -r cx cy cl ca <<<"$conversazione"
    sx=$((x > cx ? x : cx)) sy=$((y > cy ? y : cy))
    sl=$(((x + l < cx + cl ? x + l : cx + cl) - sx)) sa=$(((y + a < cy + ca ? y + a : cy + ca) - sy))
    ((sl >= 100 && sa >= 100)) || fallito "the notes at $consigli are not over the conversation at $conversazione"
    coperto=$(schermata.py cambiati "$dir/dpi96.png" "$dir/consigli.png" $sx $sy $sl $sa)
    ((coperto >= 20)) || fallito "the notes are not in front of the conversation ($coperto% of their overlap changed)"
    [ "$(colori_accanto_al_chiudi "$dir/consigli.png" "$consigli")" -gt 1 ] ||
        fallito "the notes' frame has no maximise button"
    memoria_nuova "with the notes open"
    chiudi
done
xrdb -remove

# --- As a Wayland client ------------------------------------------------------
# No X window: what changed on the screen is the window, where weston put it.
for caso in "nativa:env QT_QPA_PLATFORM=wayland" "senza-x:env DISPLAY=:$((${schermo#:} + 100))"; do
    nome=${caso%%:*}
    read -ra come <<<"${caso#*:}"
    avvia "$nome" "${come[@]}"
    aspetta_finestra "$dir/vuoto.png" "$dir/$nome.png" 450 331 "$nome"
    xdotool search --all --pid "$programma" --name '^Tivarda ver 1\.0$' >/dev/null 2>&1 &&
        fallito "$nome: the window opened on XWayland"
    memoria_nuova "$nome"
    if [ "$nome" = nativa ] && [ -n "$foto_nativa" ]; then
        schermata.py ritaglia "$dir/$nome.png" $((rx - 20)) $((ry - 20)) $((rl + 40)) $((ra + 40)) "$foto_nativa"
    fi
    chiudi
done
echo "Wayland session under weston: 1 passed, 0 failed"
