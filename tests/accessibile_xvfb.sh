#!/bin/bash
# The real program as a screen reader meets it: on Xvfb, with a D-Bus
# session of its own, the accessibility bus it starts on demand, and Qt's
# accessibility on; accessibile.py reads it through AT-SPI.
#   accessibile_xvfb.sh TIVARDA
set -euo pipefail
qui=$(dirname "$(realpath "$0")")
# pyatspi is Debian's, for Debian's own python.
python=/usr/bin/python3

# Inside the D-Bus session: the program, then the checks.
if [ "${1:-}" = --nella-sessione ]; then
    tivarda=$2 dir=$3
    cd "$dir/memoria"
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$tivarda" 2>"$dir/tivarda.err" &
    programma=$!
    trap 'jobs -pr | grep -qx "$programma" && kill "$programma" 2>/dev/null || true' EXIT
    "$python" "$qui/accessibile.py" "$programma" >&3 2>&3
    exit
fi
tivarda=$(realpath "$1")

for comando in Xvfb xdotool dbus-run-session; do
    command -v $comando >/dev/null || { echo "$comando missing: skipped"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "at-spi2-core missing: skipped"; exit 77; }
"$python" -c 'import pyatspi' 2>/dev/null || { echo "python3-pyatspi missing: skipped"; exit 77; }

. "$qui/schermo_virtuale.sh"
avvia_xvfb 1024x768x24
mkdir "$dir/memoria"
# The checks report on 3; the buses' own chatter goes to a file, shown only on a failure.
timeout 100 dbus-run-session -- bash "$0" --nella-sessione "$tivarda" "$dir" 3>&1 >"$dir/dbus.err" 2>&1 ||
    fallito "the screen reader's checks"
