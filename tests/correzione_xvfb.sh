#!/bin/bash
# Putting an answer right, on a real X display (Xvfb) under openbox, keys
# typed by xdotool with no pause between them, in the desktop's language
# (it or en): an exact answer corrected from the portrait's menu on a fresh
# start, No and Yes to the replacement, her answer for a question not
# understood refused, a question past 60 characters answered exactly. What
# the answer box shows and says is read through AT-SPI (correzione.py).
#   correzione_xvfb.sh TIVARDA CATTURA LINGUA
set -euo pipefail
qui=$(dirname "$(realpath "$0")")
# pyatspi is Debian's, for Debian's own python.
python=/usr/bin/python3

# Inside the D-Bus session: the program, then the checks.
if [ "${1:-}" = --nella-sessione ]; then
    tivarda=$2 cattura=$3 dir=$4 lingua=$5
    cd "$dir/memoria"
    LANGUAGE=$lingua QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$tivarda" 2>"$dir/tivarda.err" &
    programma=$!
    trap 'jobs -pr | grep -qx "$programma" && kill "$programma" 2>/dev/null || true' EXIT
    "$python" "$qui/correzione.py" "$programma" "$cattura" "$lingua" >&3 2>&3
    exit
fi
tivarda=$(realpath "$1") cattura=$(realpath "$2") lingua=$3

for comando in Xvfb xdotool openbox dbus-run-session; do
    command -v $comando >/dev/null || { echo "$comando missing: skipped"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "at-spi2-core missing: skipped"; exit 77; }
"$python" -c 'import pyatspi' 2>/dev/null || { echo "python3-pyatspi missing: skipped"; exit 77; }

. "$qui/schermo_virtuale.sh"
avvia_xvfb 1024x768x24
avvia_openbox
mkdir "$dir/memoria"
# The checks report on 3; the buses' own chatter goes to a file, shown only on a failure.
timeout 150 dbus-run-session -- bash "$0" --nella-sessione "$tivarda" "$cattura" "$dir" "$lingua" 3>&1 \
    >"$dir/dbus.err" 2>&1 || fallito "putting answers right ($lingua)"
