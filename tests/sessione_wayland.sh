# What the scripts that run the program in a Wayland session under weston
# share, read with "." after schermo_virtuale.sh, with $tivarda, $qui and
# $python set: weston started, its screenshots and what they show, the
# program started and ended.

# avvia_weston BACK-END-OPTION...: weston with XWayland, its output 1280
# by 1100, and the session's environment (WAYLAND_DISPLAY, DISPLAY for
# XWayland, XDG_SESSION_TYPE=wayland, no QT_QPA_PLATFORM); the empty screen
# in $dir/vuoto.png.
avvia_weston() {
    export XDG_RUNTIME_DIR=$dir
    chmod 700 "$dir"
    # A plain background, no panel (its clock would change the screen), no
    # animations: a screenshot shows the windows as they are.
    printf '[shell]\nbackground-color=0xff3c6e8c\npanel-position=none\nlocking=false\nstartup-animation=none\nanimation=none\nclose-animation=none\nfocus-animation=none\n' >"$dir/weston.ini"
    # --debug lets weston-screenshooter take pictures.
    weston --config="$dir/weston.ini" "$@" --use-pixman --width=1280 --height=1100 \
        --socket=wayland-prova --idle-time=0 --xwayland --debug --log="$dir/weston.log" >"$dir/weston.err" 2>&1 &
    processi+=($!)
    for _ in $(seq 100); do grep -q 'xserver listening on display' "$dir/weston.log" 2>/dev/null && break; sleep 0.1; done
    schermo=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$dir/weston.log" 2>/dev/null)
    [ -S "$dir/wayland-prova" ] && [ -n "$schermo" ] || fallito "weston did not start with XWayland"
    export WAYLAND_DISPLAY=wayland-prova DISPLAY=$schermo XDG_SESSION_TYPE=wayland
    unset QT_QPA_PLATFORM
    # XWayland starts with its first X client and ends with its last: one
    # that stays keeps it, and the resources given to it, for the whole test.
    xprop -root -spy _TIVARDA_PROVA >/dev/null 2>&1 &
    processi+=($!)
    for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
    # The empty screen, once the shell has painted its background (its
    # colour in full, no longer fading in).
    for _ in $(seq 50); do
        schermata "$dir/vuoto.png"
        [ "$(schermata.py colore "$dir/vuoto.png" 1270 1090)" = "#3c6e8c" ] && return 0
        sleep 0.2
    done
    fallito "weston showed no plain background"
}

# schermata FILE: the whole output as the compositor shows it.
schermata() {
    rm -rf "$dir/scatto"
    mkdir "$dir/scatto"
    (cd "$dir/scatto" && timeout 10 weston-screenshooter) >/dev/null 2>&1 || fallito "weston took no screenshot"
    mv "$dir"/scatto/*.png "$1"
}
schermata.py() { "$python" "$qui/schermata.py" "$@"; }
# The window's client size as X has it, "L A" (X's places cannot be
# believed here, see below).
dimensioni() { xwininfo -id "$1" | sed -n 's/^ *\(Width\|Height\): *//p' | tr '\n' ' '; }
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
# consigli_sullo_schermo SOLA CONSIGLI L A: the notes' client (L by A, as X
# has it) on the screen, from what changed between the screenshot with the
# conversation alone and the one with the notes, outside the conversation's
# own rectangle (its title turns grey behind them): the notes stand out
# above it and to its right, where their shadow ends 30 pixels beyond the
# client and their frame 39 above it.
consigli_sullo_schermo() {
    local fuori
    fuori=$(schermata.py cambiato "$dir/vuoto.png" "$1")
    read -r rx ry rl ra < <(schermata.py cambiato "$1" "$2" $fuori)
    echo $((rx + rl - 30 - $3)) $((ry + 39)) "$3" "$4"
}
avvia() {
    mkdir "$dir/$1"
    cd "$dir/$1"
    "${@:2}" "$tivarda" 2>"$dir/tivarda-$1.err" &
    programma=$!
}
# Ends the program, and waits until its windows have left the screen.
chiudi() {
    uccidi "$programma"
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
