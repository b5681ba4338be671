# What the scripts that run the program on a virtual X display share, read
# with "." once their commands are known to be there: a scratch directory
# ($dir), the processes stopped at the end (the program under test in
# $programma first, then those in $processi, the last started first), a
# failure that shows the error logs, Xvfb and a window manager (openbox,
# metacity or kwin_x11) started, the keyboard given to a window, and a
# window's frame found.

dir=$(mktemp -d)
processi=()
programma=
# uccidi PID: a process this script started, stopped if it still runs. One
# that has ended gave its number back to the system, which may have given
# it since to another test's X server: that one must not be killed.
uccidi() {
    [ -n "$1" ] && jobs -pr | grep -qx "$1" && kill "$1" 2>/dev/null || true
}
fine() {
    uccidi "$programma"
    local i
    for ((i = ${#processi[@]} - 1; i >= 0; i--)); do uccidi "${processi[i]}"; done
    rm -rf "$dir"
}
# ferma PID: one of $processi stopped before the end, and dropped from them.
ferma() {
    local i
    uccidi "$1"
    wait "$1" 2>/dev/null || true
    for i in "${!processi[@]}"; do [ "${processi[i]}" = "$1" ] && unset 'processi[i]'; done
    processi=("${processi[@]}")
}
trap fine EXIT
fallito() {
    echo "FAILED: $*" >&2
    # TIVARDA_PROVE_RESTI=DIR keeps what a failed run left, for a look.
    [ -z "${TIVARDA_PROVE_RESTI:-}" ] || cp -r "$dir" "$TIVARDA_PROVE_RESTI"
    for errori in "$dir"/*.err "$dir"/xvfb.log; do [ -s "$errori" ] && { echo "--- $(basename "$errori")"; cat "$errori"; } >&2; done
    exit 1
}

# avvia_xvfb SCREEN [OPTION...]: an X server of one screen (1024x768x24,
# say), which DISPLAY then names. It stays as it is while no program is
# connected (-noreset): a server that resets once its last client has gone
# (the xdotool that checked it, a program killed) may refuse the next one.
avvia_xvfb() {
    Xvfb -displayfd 5 -screen 0 "$1" -nolisten tcp -noreset "${@:2}" 5>"$dir/display" 2>"$dir/xvfb.log" &
    processi+=($!)
    for _ in $(seq 300); do [ -s "$dir/display" ] && break; sleep 0.1; done
    [ -s "$dir/display" ] || fallito "Xvfb did not start"
    export DISPLAY=:$(cat "$dir/display")
    export XDG_RUNTIME_DIR=$dir
    # The number comes once its socket listens; a server slowed by other
    # work may still turn clients away for a moment.
    for _ in $(seq 300); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
    xdotool getdisplaygeometry >/dev/null 2>&1 || fallito "Xvfb does not answer on $DISPLAY"
}

# avvia_openbox: the window manager, once it runs (desktops can be counted).
avvia_openbox() {
    openbox --sm-disable >"$dir/openbox.err" 2>&1 &
    processi+=($!)
    for _ in $(seq 300); do xdotool get_num_desktops >/dev/null 2>&1 && break; sleep 0.1; done
    xdotool get_num_desktops >/dev/null 2>&1 || fallito "openbox did not start"
}

# The name the running window manager gives itself (EWMH), or nothing.
nome_gestore() {
    local controllo
    controllo=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p')
    [ -n "$controllo" ] && xprop -id "$controllo" _NET_WM_NAME 2>/dev/null | sed -n 's/^[^=]*= "\(.*\)"$/\1/p'
}
aspetta_gestore() {
    for _ in $(seq 100); do [ "$(nome_gestore)" = "$1" ] && return 0; sleep 0.1; done
    fallito "$2 did not start (the window manager is \"$(nome_gestore)\")"
}

# avvia_metacity: GNOME's window manager under X, with GNOME's default
# settings whatever this user's are (they stay in its memory).
avvia_metacity() {
    GSETTINGS_BACKEND=memory metacity --replace >"$dir/metacity.err" 2>&1 &
    processi+=($!)
    gestore=$!
    aspetta_gestore Metacity metacity
}

# avvia_kwin: KDE's window manager under X, without compositing, with its
# settings in $dir and a D-Bus session of its own, where its keys (Alt+F4)
# are taken by kglobalaccel5: started here, as the bus would leave it running.
avvia_kwin() {
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/bus
    dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" >"$dir/dbus.log" 2>&1 &
    processi+=($!)
    for _ in $(seq 100); do [ -S "$dir/bus" ] && break; sleep 0.1; done
    [ -S "$dir/bus" ] || fallito "no D-Bus session for kwin_x11"
    mkdir -p "$dir/kde"
    local casa=(HOME="$dir/kde" XDG_CONFIG_HOME="$dir/kde/config" XDG_CACHE_HOME="$dir/kde/cache"
                XDG_DATA_HOME="$dir/kde/data")
    env "${casa[@]}" kglobalaccel5 >"$dir/kglobalaccel.log" 2>&1 &
    processi+=($!)
    env "${casa[@]}" KWIN_COMPOSE=N kwin_x11 --replace >"$dir/kwin.err" 2>&1 &
    processi+=($!)
    gestore=$!
    aspetta_gestore KWin kwin_x11
}

# tastiera_a WINDOW [WHAT]: the keyboard given to a window, once X says it
# has it. A window is found by its name a moment before it shows, and the
# window manager frames it a moment after: focusing it then is an X error
# (BadMatch), so it is focused again until it takes the keyboard.
tastiera_a() {
    for _ in $(seq 100); do
        xdotool windowfocus --sync "$1" 2>/dev/null && [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return 0
        sleep 0.1
    done
    fallito "${2:-the window} does not get the keyboard (it is on $(xdotool getwindowfocus 2>&1))"
}

# A window's frame as "left top width height", in the screen's pixels:
# the client from xwininfo, the frame's sides from the window manager.
cornice() {
    local x y l a sx dx su giu
    x=$(xwininfo -id "$1" | sed -n 's/^ *Absolute upper-left X: *//p')
    y=$(xwininfo -id "$1" | sed -n 's/^ *Absolute upper-left Y: *//p')
    l=$(xwininfo -id "$1" | sed -n 's/^ *Width: *//p')
    a=$(xwininfo -id "$1" | sed -n 's/^ *Height: *//p')
    IFS=', ' read -r sx dx su giu < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //')
    echo $((x - sx)) $((y - su)) $((l + sx + dx)) $((a + su + giu))
}
# Waits until the window's frame is what the test expects of it ($2, a
# bash condition on x y l a), and says where it is otherwise.
aspetta_cornice() {
    local finestra=$1 condizione=$2 cosa=$3 x y l a
    for _ in $(seq 100); do
        if xprop -id "$finestra" _NET_FRAME_EXTENTS 2>/dev/null | grep -q =; then
            read -r x y l a < <(cornice "$finestra")
            eval "$condizione" && return 0
        fi
        sleep 0.1
    done
    fallito "$cosa: the frame is at ${x:-?},${y:-?}, ${l:-?} by ${a:-?}"
}
