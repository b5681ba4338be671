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
export XDG_RUNTIME_DIR=$dir
chmod 700 "$dir"
# A plain background, no panel (its clock would change the screen), no
# animations: a screenshot shows the windows as they are.
printf '[shell]\nbackground-color=0xff3c6e8c\npanel-position=none\nlocking=false\nstartup-animation=none\nanimation=none\nclose-animation=none\nfocus-animation=none\n' >"$dir/weston.ini"
# --debug lets weston-screenshooter take pictures.
weston --config="$dir/weston.ini" --backend=headless-backend.so --use-pixman --width=1280 --height=1100 \
    --socket=wayland-prova --idle-time=0 --xwayland --debug --log="$dir/weston.log" >"$dir/weston.err" 2>&1 &
processi+=($!)
for _ in $(seq 100); do grep -q 'xserver listening on display' "$dir/weston.log" 2>/dev/null && break; sleep 0.1; done
schermo=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$dir/weston.log" 2>/dev/null)
[ -S "$dir/wayland-prova" ] && [ -n "$schermo" ] || fallito "weston did not start with XWayland"
export WAYLAND_DISPLAY=wayland-prova DISPLAY=$schermo XDG_SESSION_TYPE=wayland
unset QT_QPA_PLATFORM
# XWayland starts with its first X client and ends with its last: one that
# stays keeps it, and the resources given to it, for the whole test.
xprop -root -spy _TIVARDA_PROVA >/dev/null 2>&1 &
processi+=($!)
for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

# schermata FILE: the whole output as the compositor shows it.
schermata() {
    rm -rf "$dir/scatto"
    mkdir "$dir/scatto"
    (cd "$dir/scatto" && timeout 10 weston-screenshooter) >/dev/null 2>&1 || fallito "weston took no screenshot"
    mv "$dir"/scatto/*.png "$1"
}
schermata.py() { "$python" "$qui/schermata.py" "$@"; }
# The window's client area as X has it, "X Y L A" (only its size can be
# believed here, see below).
geometria() {
    xwininfo -id "$1" | sed -n 's/^ *\(Absolute upper-left [XY]\|Width\|Height\): *//p' | tr '\n' ' '
    echo
}
# aspetta_finestra PRIMA FILE L A WHAT: takes screenshots into FILE until
# what changed since PRIMA is at least L by A (a window with its frame)
# and the same in three screenshots running; leaves the changed rectangle
# in rx ry rl ra.
aspetta_finestra() {
    local riquadro= prima= uguali=0
    for _ in $(seq 60); do
        schermata "$2"
        riquadro=$(schermata.py cambiato "$1" "$2")
        read -r rx ry rl ra <<<"${riquadro:-0 0 0 0}"
        if ((rl >= $3 && ra >= $4)) && [ "$riquadro" = "$prima" ]; then
            ((++uguali == 2)) && return 0
        else
            uguali=0
        fi
        prima=$riquadro
        sleep 0.2
    done
    fallito "$5: no window settled on the screen (${riquadro:-nothing changed})"
}
# weston's own window manager keeps the X windows' places to itself (X
# reads them at the screen's corner), so places are read off the screen:
# its frame puts the client 6 pixels in and 27 down from the frame's
# corner, and a shadow 12 pixels beyond the corner, 48 wider and 69 taller
# than the client in all. On the screen, the client at rx ry rl ra:
cliente() { echo $((rx + 18)) $((ry + 39)) $((rl - 48)) $((ra - 69)); }
# The few pixels to the left of the close button in the title bar of the
# client at $1: one colour when there is no other button.
colori_accanto_al_chiudi() {
    local x y l a
    read -r x y l a <<<"$2"
    schermata.py colori "$1" $((x + l - 60)) $((y - 21)) 30 16
}
avvia() {
    mkdir "$dir/$1"
    cd "$dir/$1"
    "${@:2}" "$tivarda" 2>"$dir/tivarda-$1.err" &
    programma=$!
}
# Ends the program, and waits until its windows have left the screen.
chiudi() {
    kill "$programma"
    wait "$programma" 2>/dev/null || true
    programma=
    for _ in $(seq 50); do
        schermata "$dir/dopo.png"
        [ -z "$(schermata.py cambiato "$dir/vuoto.png" "$dir/dopo.png")" ] && return 0
        sleep 0.2
    done
    fallito "the windows stayed on the screen after the program ended"
}
memoria_nuova() {
    [ "$(stat -c %s memoria.kvn 2>/dev/null)" = 122 ] || fallito "$1: memoria.kvn is $(stat -c %s memoria.kvn 2>&1)"
}
finestra_x() {
    finestra=$(timeout 20 xdotool search --sync --all --pid "$programma" --name '^Tivarda ver 1\.0$' | head -1) ||
        fallito "no X window $1: the program did not open on XWayland"
}

# The empty screen, once the shell has painted its background.
for _ in $(seq 50); do
    schermata "$dir/vuoto.png"
    [ "$(schermata.py colori "$dir/vuoto.png" 0 0 1280 1100)" = 1 ] && break
    sleep 0.2
done
[ "$(schermata.py colori "$dir/vuoto.png" 0 0 1280 1100)" = 1 ] || fallito "weston showed no plain background"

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
    # The changes reach as far as the conversation's title, which goes
    # grey: the notes' corner is the changes' corner, their size X's.
    read -r x y _ _ <<<"$(cliente)"
    consigli="$x $y $(geometria "$x_consigli" | cut -d' ' -f3-4)"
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
