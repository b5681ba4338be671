#!/bin/bash
# The Debian package: built by CPack, clean for lintian, with the runtime
# dependencies the program needs; its unpacked kvn works.
#   pacchetto.sh BUILD
set -euo pipefail
build=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fallito() { echo "FAILED: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$dir" >"$dir/cpack.log" 2>&1 || { cat "$dir/cpack.log"; fallito cpack; }
deb=$(ls "$dir"/tivarda_*.deb)

lintian --fail-on error,warning "$deb" >"$dir/lintian.log" 2>&1 || { grep -v 'running with root' "$dir/lintian.log"; fallito lintian; }

dipendenze=$(dpkg-deb -f "$deb" Depends)
for pacchetto in libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 qt6-qpa-plugins fonts-dejavu-core xdg-utils; do
    [[ ", $dipendenze," == *", $pacchetto"[\ ,]* ]] || fallito "Depends lacks $pacchetto: $dipendenze"
done

dpkg-deb -x "$deb" "$dir/radice"
kvn=$dir/radice/usr/bin/kvn
[ -x "$dir/radice/usr/bin/tivarda" ] || fallito "no tivarda in the package"
[ "$("$kvn" insegna --memoria "$dir/m.kvn" "COME TI CHIAMI" "TIVARDA")" = 244 ] || fallito "unpacked kvn insegna"
[ "$("$kvn" chiedi --memoria "$dir/m.kvn" "COME TI CHIAMI")" = "$(printf '1\tTIVARDA')" ] || fallito "unpacked kvn chiedi"
echo "package: 1 passed, 0 failed"
