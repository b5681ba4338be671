# What the scripts that run the program on a virtual X display share, read
# with "." once their commands are known to be there: a scratch directory
# ($dir), the processes stopped at the end (the program under test in
# $programma first, then those in $processi, the last started first), a
# failure that shows the error logs, and Xvfb and openbox started.

dir=$(mktemp -d)
processi=()
programma=
fine() {
    [ -n "$programma" ] && kill "$programma" 2>/dev/null || true
    local i
    for ((i = ${#processi[@]} - 1; i >= 0; i--)); do kill "${processi[i]}" 2>/dev/null || true; done
    rm -rf "$dir"
}
trap fine EXIT
fallito() {
    echo "FAILED: $*" >&2
    # TIVARDA_PROVE_RESTI=DIR keeps what a failed run left, for a look.
    [ -z "${TIVARDA_PROVE_RESTI:-}" ] || cp -r "$dir" "$TIVARDA_PROVE_RESTI"
    for errori in "$dir"/*.err; do [ -s "$errori" ] && { echo "--- $(basename "$errori")"; cat "$errori"; } >&2; done
    exit 1
}

# avvia_xvfb SCREEN [OPTION...]: an X server of one screen (1024x768x24,
# say), which DISPLAY then names.
avvia_xvfb() {
    Xvfb -displayfd 5 -screen 0 "$1" -nolisten tcp "${@:2}" 5>"$dir/display" 2>"$dir/xvfb.log" &
    processi+=($!)
    for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
    [ -s "$dir/display" ] || fallito "Xvfb did not start"
    export DISPLAY=:$(cat "$dir/display")
    export XDG_RUNTIME_DIR=$dir
}

# avvia_openbox: the window manager, once it runs (desktops can be counted).
avvia_openbox() {
    openbox --sm-disable >"$dir/openbox.err" 2>&1 &
    processi+=($!)
    for _ in $(seq 100); do xdotool get_num_desktops >/dev/null 2>&1 && break; sleep 0.1; done
    xdotool get_num_desktops >/dev/null 2>&1 || fallito "openbox did not start"
}
