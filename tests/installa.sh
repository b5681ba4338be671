#!/bin/bash
# The installed program: `cmake --install` into a scratch prefix lays out
# the executables, the desktop entry, the software centres' entry, the icons,
# the manual pages and the documents; the desktop and software centre entries
# are valid, and the menu's command starts the program in the user's memory
# directory. make uninstall takes away what make install put there, and the
# folders it made once they are empty.
#   installa.sh BUILD
set -euo pipefail
build=$(realpath "$1")
sorgente=$(realpath "$(dirname "$0")/..")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fallito() { echo "FAILED: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$dir/usr" >/dev/null
cd "$dir/usr"
for file in bin/tivarda bin/kvn share/applications/tivarda.desktop \
            share/icons/hicolor/48x48/apps/tivarda.png share/icons/hicolor/scalable/apps/tivarda.svg \
            share/man/man1/tivarda.1.gz share/man/man1/kvn.1.gz \
            share/doc/tivarda/copyright share/doc/tivarda/changelog.gz; do
    [ -s "$file" ] || fallito "$file not installed"
done
[ -x bin/tivarda ] && [ -x bin/kvn ] || fallito "the executables are not executable"

# The icon is a 48 by 48 PNG (its header's width and height).
[ "$(od -An -tx1 -j16 -N8 share/icons/hicolor/48x48/apps/tivarda.png | tr -d ' \n')" = 0000003000000030 ] ||
    fallito "the icon is not 48 by 48"

desktop-file-validate share/applications/tivarda.desktop || fallito "desktop entry"

# The software centres' entry is valid, points to the desktop entry and has
# a content rating.
metainfo=share/metainfo/example.parvolenti.tivarda.metainfo.xml
[ -s "$metainfo" ] || fallito "$metainfo not installed"
appstreamcli validate --no-net "$metainfo" >"$dir/appstream.log" 2>&1 || { cat "$dir/appstream.log"; fallito "metainfo"; }
appstreamcli validate-tree --no-net "$dir" >"$dir/appstream.log" 2>&1 || { cat "$dir/appstream.log"; fallito "metainfo with the desktop entry"; }
grep -q '<launchable type="desktop-id">tivarda.desktop</launchable>' "$metainfo" || fallito "metainfo: no launchable"
grep -q '<content_rating type="oars-1.1"' "$metainfo" || fallito "metainfo: no content rating"
# The screenshot is doc/finestra.png, put on the site: the sizes must be its own.
read -r larghezza altezza < <(od -An -tu4 --endian=big -j16 -N8 "$sorgente/doc/finestra.png")
grep -q "<image type=\"source\" width=\"$larghezza\" height=\"$altezza\">https://www.parvolenti.example/tivarda/finestra.png</image>" \
    "$metainfo" || fallito "metainfo: no screenshot of doc/finestra.png ($larghezza by $altezza)"

# Manual pages render without a warning and name their program.
for pagina in tivarda kvn; do
    avvisi=$(MANWIDTH=80 man --warnings -E UTF-8 -l "share/man/man1/$pagina.1.gz" 2>&1 >"$dir/$pagina.txt") ||
        fallito "man $pagina"
    [ -z "$avvisi" ] || fallito "man $pagina: $avvisi"
    grep -q "^       $pagina - " "$dir/$pagina.txt" || fallito "man $pagina has no name line"
done

# The menu's commands, run as a desktop would (their quoting undone), with a
# stand-in program that tells where it was started and with what: the
# entry's own, then its action's (her voice on).
mkdir "$dir/casa" "$dir/finto"
printf '#!/bin/sh\npwd >"%s/partito"\necho "$*" >>"%s/partito"\n' "$dir" "$dir" >"$dir/finto/tivarda"
chmod +x "$dir/finto/tivarda"
[ "$(grep -c '^Exec=' share/applications/tivarda.desktop)" = 2 ] || fallito "the desktop entry has not two commands"
for argomenti in "" --parla; do
    comando=$(sed -n 's/^Exec=//p' share/applications/tivarda.desktop | sed -n "$([ -z "$argomenti" ] && echo 1 || echo 2)p" |
              sed 's/\\\\/\\/g')
    for volta in prima seconda; do
        (export HOME="$dir/casa" PATH="$dir/finto:$PATH"; eval "set -- $comando"; cd /; "$@") ||
            fallito "the desktop entry's command ($argomenti) failed the $volta time"
        [ "$(cat "$dir/partito")" = "$(printf '%s\n%s' "$dir/casa/.local/share/tivarda" "$argomenti")" ] ||
            fallito "the desktop entry started $(cat "$dir/partito")"
    done
done
# make install, then make uninstall, into a prefix that partly exists: a
# folder of the user's with a file of another program, and an empty one.
# Uninstall removes what install put there and the folders it made once
# they are empty: a file the user added keeps its folder, and the folders
# that were there before stay.
cd /
fai() {  # fai PREFIX TARGET
    make -s -C "$sorgente" -o build "$2" BUILD="$build" PREFIX="$1" \
        INSTALLATI="$dir/installati.txt" CARTELLE="$dir/cartelle.txt" >"$dir/make.log" 2>&1 ||
        { cat "$dir/make.log" >&2; fallito "make $2 into $1"; }
}
elenco() { (cd "$1" && find . | sort | tr '\n' ' '); }
altro=$dir/altro
mkdir -p "$altro/share/applications" "$altro/share/man"
echo "[Desktop Entry]" >"$altro/share/applications/altro.desktop"
fai "$altro" install
[ -x "$altro/bin/tivarda" ] && [ -s "$altro/share/doc/tivarda/copyright" ] || fallito "make install put nothing there"
echo "mie note" >"$altro/share/doc/tivarda/appunti.txt"
fai "$altro" uninstall
attesi=". ./share ./share/applications ./share/applications/altro.desktop ./share/doc ./share/doc/tivarda \
./share/doc/tivarda/appunti.txt ./share/man "
[ "$(elenco "$altro")" = "$attesi" ] || fallito "make uninstall left $(elenco "$altro")"

# Into a prefix that did not exist, installed twice: nothing is left, the
# prefix and the folder above it included.
nuovo=$dir/nuovo/prefisso
fai "$nuovo" install
fai "$nuovo" install
fai "$nuovo" uninstall
[ ! -e "$dir/nuovo" ] || fallito "make uninstall left $(elenco "$dir/nuovo")"
echo "install: 1 passed, 0 failed"
