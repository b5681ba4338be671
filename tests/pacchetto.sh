#!/bin/bash
# The Debian package: built by CPack, clean for lintian even when pedantic,
# its binaries hardened and stripped as Debian's are, with the runtime
# dependencies the program needs; its unpacked kvn works.
#   pacchetto.sh BUILD
set -euo pipefail
build=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fallito() { echo "FAILED: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$dir" >"$dir/cpack.log" 2>&1 || { cat "$dir/cpack.log"; fallito cpack; }
deb=$(ls "$dir"/tivarda_*.deb)

# lintian, pedantic, says nothing but the two Italian words its English
# spell-checker takes for typos.
lintian --pedantic --display-info --fail-on none "$deb" >"$dir/lintian.log" 2>/dev/null || fallito "lintian did not run"
if grep -Ev '^I: tivarda: (spelling-error-in-binary forse force \[usr/bin/tivarda\]|typo-in-manual-page possibile possible \[usr/share/man/man1/tivarda\.1\.gz:[0-9]+\])$' \
        "$dir/lintian.log" >"$dir/altro.log"; then
    cat "$dir/altro.log" >&2
    fallito "lintian --pedantic"
fi

# The binaries are hardened as Debian's are and stripped as Debian strips.
dpkg-deb -x "$deb" "$dir/radice"
for programma in tivarda kvn; do
    binario=$dir/radice/usr/bin/$programma
    readelf -h "$binario" | grep -q 'Type: *DYN' || fallito "$programma is not position-independent"
    readelf -d "$binario" | grep -q 'FLAGS_1.*PIE' || fallito "$programma is not a PIE"
    readelf -lW "$binario" | grep -q GNU_RELRO || fallito "$programma has no relro"
    readelf -d "$binario" | grep -Eq 'BIND_NOW|FLAGS.*[^_]NOW' || fallito "$programma is not bound now"
    simboli=$(readelf --dyn-syms -W "$binario")
    grep -q __stack_chk_fail <<<"$simboli" || fallito "$programma has no stack protector"
    grep -Eq '__[a-z0-9_]+_chk@' <<<"$simboli" || fallito "$programma uses no fortified functions"
    sezioni=$(readelf -SW "$binario")
    for sezione in .symtab .comment .note '.debug_[a-z]*'; do
        grep -Eq "\] $sezione " <<<"$sezioni" && fallito "$programma keeps its $sezione section"
    done
done

dipendenze=$(dpkg-deb -f "$deb" Depends)
for pacchetto in libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 libqt6texttospeech6 qt6-qpa-plugins fonts-dejavu-core \
                xdg-utils; do
    [[ ", $dipendenze," == *", $pacchetto"[\ ,]* ]] || fallito "Depends lacks $pacchetto: $dipendenze"
done
# Wayland's plugin, and what her voice needs: Qt's speech-dispatcher plugin and an Italian voice.
[ "$(dpkg-deb -f "$deb" Recommends)" = "qt6-wayland, qt6-speech-speechd-plugin, speech-dispatcher-espeak-ng" ] ||
    fallito "Recommends: $(dpkg-deb -f "$deb" Recommends)"

kvn=$dir/radice/usr/bin/kvn
[ -x "$dir/radice/usr/bin/tivarda" ] || fallito "no tivarda in the package"
[ "$("$kvn" insegna --memoria "$dir/m.kvn" "COME TI CHIAMI" "TIVARDA")" = 244 ] || fallito "unpacked kvn insegna"
[ "$("$kvn" chiedi --memoria "$dir/m.kvn" "COME TI CHIAMI")" = "$(printf '1\tTIVARDA')" ] || fallito "unpacked kvn chiedi"
echo "package: 1 passed, 0 failed"
