#!/usr/bin/env bash
# Redraws every bitmap in resources/ from its SVG drawing.
# Run it from the project's root:  resources/disegna.sh
# The drawing tool is built on the way, in build-disegna/, apart from the program.
set -euo pipefail

cd "$(dirname "$0")/.."
if [ ! -f resources/disegna/CMakeLists.txt ]; then
    echo "disegna.sh: resources/disegna/ non trovata; lancialo dalla cartella del progetto" >&2
    exit 1
fi

costruzione=build-disegna
cmake -S resources/disegna -B "$costruzione" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$costruzione" -j "$(nproc)" >/dev/null
disegna="$costruzione/disegna"

# Qt wants a private runtime directory even to paint off screen.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi

"$disegna" bmp8 resources/ritratto.svg        resources/ritratto.bmp        152x173
"$disegna" bmp4 resources/cambia_risposta.svg resources/cambia_risposta.bmp 32x16
"$disegna" bmp4 resources/consigli.svg        resources/consigli.bmp        32x32
"$disegna" png  resources/tivarda.svg         resources/tivarda.png         48x48
