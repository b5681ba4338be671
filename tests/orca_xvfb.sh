#!/bin/bash
# The window with the screen reader blind users have: Orca, in a D-Bus
# session of its own, under Xvfb with openbox, speaking through a
# speech-dispatcher of its own into a PulseAudio null sink. Orca writes
# each thing it says in its debug file, line by line; lettore_schermo.py types at the
# window with xdotool and reads what Orca said. Everything runs in a PID
# namespace of its own, so that no Orca, speech-dispatcher or sound server
# of the machine's (the user's, another test's) is seen or touched, and
# none is left behind.
#   orca_xvfb.sh TIVARDA
set -euo pipefail
qui=$(dirname "$(realpath "$0")")
# pyatspi and Orca are Debian's, for Debian's own python.
python=/usr/bin/python3

# In the D-Bus session: Orca, once it runs, then the program and the checks.
if [ "${1:-}" = --nella-sessione ]; then
    tivarda=$2 dir=$3
    . "$qui/orca_avvio.sh"
    avvia_orca "$dir"
    cd "$dir/memoria"
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$tivarda" 2>"$dir/tivarda.err" &
    programma=$!
    trap 'jobs -pr | grep -qx "$programma" && kill "$programma" 2>/dev/null || true' EXIT
    "$python" "$qui/lettore_schermo.py" "$programma" "$dir/orca.log" >&3 2>&3
    exit
fi

# In the PID namespace: the display, the sound, the speech, then the session.
if [ "${1:-}" = --nello-spazio ]; then
    tivarda=$2
    . "$qui/schermo_virtuale.sh"
    . "$qui/suono.sh"
    avvia_xvfb 1024x768x24
    avvia_openbox
    avvia_pulse "$dir/pulse"
    avvia_speechd "$dir/speechd"
    mkdir "$dir/memoria" "$dir/casa"
    # Orca's settings and caches, and the desktop's, are the test's own.
    export HOME=$dir/casa XDG_CONFIG_HOME=$dir/casa/config XDG_DATA_HOME=$dir/casa/data \
        XDG_CACHE_HOME=$dir/casa/cache GSETTINGS_BACKEND=memory
    # The checks report on 3; the buses' own chatter goes to a file, shown only on a failure.
    timeout 300 dbus-run-session -- bash "$0" --nella-sessione "$tivarda" "$dir" 3>&1 >"$dir/dbus.err" 2>&1 ||
        fallito "what Orca says of the window"
    exit
fi
tivarda=$(realpath "$1")

for comando in Xvfb xdotool openbox dbus-run-session orca pulseaudio pactl parec sox speech-dispatcher unshare; do
    command -v $comando >/dev/null || { echo "$comando missing: skipped"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "at-spi2-core missing: skipped"; exit 77; }
"$python" -c 'import pyatspi' 2>/dev/null || { echo "python3-pyatspi missing: skipped"; exit 77; }

# A PID namespace: root's own, or a user namespace's where the system lets
# an unprivileged user have one.
for spazio in "unshare --pid --fork --mount-proc --kill-child" \
              "unshare --user --map-root-user --pid --fork --mount-proc --kill-child"; do
    if $spazio true 2>/dev/null; then
        exec $spazio bash "$0" --nello-spazio "$tivarda"
    fi
done
echo "no PID namespace can be made here: skipped"
exit 77
