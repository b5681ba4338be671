#!/bin/bash
# The keyboard alone at full speed, on a real X display (Xvfb) under
# openbox: keys typed by xdotool with no pause between them. Lesson after
# lesson, a question, Enter, Alt+M and the answer typed straight on, then
# Enter: the memory must hold exactly the pairs taught, none of the answer's
# first letters lost into the question. After an exact answer Alt+M (its
# button disabled) must type nothing into the question, and Tab and Enter
# on an answer she gave must store nothing.
#   tasti_xvfb.sh TIVARDA CATTURA
set -euo pipefail
tivarda=$(realpath "$1") cattura=$(realpath "$2")

for comando in Xvfb xdotool openbox; do
    command -v $comando >/dev/null || { echo "$comando missing: skipped"; exit 77; }
done

. "$(dirname "$(realpath "$0")")/schermo_virtuale.sh"
avvia_xvfb 1024x768x24
avvia_openbox

mkdir "$dir/memoria"
cd "$dir/memoria"
"$tivarda" 2>"$dir/tivarda.err" &
programma=$!
finestra=$(timeout 20 xdotool search --sync --pid "$programma" --name '^Tivarda ver 1\.0$' | head -1) || fallito "no window"
tastiera_a "$finestra"
sleep 0.3

record() {
    printf "\\$(printf %03o ${#1})%s" "$1"; head -c $((60 - ${#1})) /dev/zero
    printf "\\$(printf %03o ${#2})%s" "$2"; head -c $((60 - ${#2})) /dev/zero
}
aspetta_dimensione() {
    for _ in $(seq 100); do [ "$(stat -c %s memoria.kvn)" = "$1" ] && return 0; sleep 0.1; done
    fallito "$2: memoria.kvn is $(stat -c %s memoria.kvn) bytes, not $1"
}

# Each lesson typed in one go; X hands the program the keys in order, as fast as they come.
lezioni=40
record "CIAO" "CIAO, COME STAI?" >"$dir/attesa.kvn"
for i in $(seq $lezioni); do
    xdotool type --delay 0 "quanti anni ha $i"
    xdotool key --delay 0 Return alt+m
    xdotool type --delay 0 "ne ha $i"
    xdotool key --delay 0 Return
    record "QUANTI ANNI HA $i" "NE HA $i" >>"$dir/attesa.kvn"
done
aspetta_dimensione $(((lezioni + 1) * 122)) "after $lezioni lessons"
cmp memoria.kvn "$dir/attesa.kvn" || fallito "the memory differs from the $lezioni lessons taught"

# After an exact answer the change-answer button is off, and its key
# types nothing: End and "!" after it make the question a guess (yellow);
# had Alt+M typed an "M" over the selected question, "M!" would not be
# understood (red).
eval "$(xdotool getwindowgeometry --shell "$finestra")"
colore_risposta() { "$cattura" --colore $((583 * WIDTH / 613)) $((118 * WIDTH / 613)) "$finestra" 2>/dev/null; }
aspetta_colore() {
    for _ in $(seq 100); do [ "$(colore_risposta)" = "$1" ] && return 0; sleep 0.1; done
    fallito "$2: the answer box shows $(colore_risposta), not $1"
}
xdotool type --delay 0 "quanti anni ha 7"
xdotool key --delay 0 Return
aspetta_colore "#00ff00" "a question taught"
xdotool key --delay 0 alt+m End
xdotool type --delay 0 "!"
xdotool key --delay 0 Return
aspetta_colore "#ffff00" "the question after Alt+M on an exact answer"
cmp memoria.kvn "$dir/attesa.kvn" || fallito "Alt+M on an exact answer changed the memory"

# The answer box is editable since the first lesson. Tab and Enter there,
# with nothing typed, store nothing after a red or a green answer; the one
# lesson taught after them must come right after the others.
xdotool key --delay 0 ctrl+a
xdotool type --delay 0 "una domanda mai vista"
xdotool key --delay 0 Return Tab Return
xdotool type --delay 0 "quanti anni ha 8"
xdotool key --delay 0 Return Tab Return
xdotool type --delay 0 "come ti chiami"
xdotool key --delay 0 Return alt+m
xdotool type --delay 0 "tivarda"
xdotool key --delay 0 Return
record "COME TI CHIAMI" "TIVARDA" >>"$dir/attesa.kvn"
aspetta_dimensione $(((lezioni + 2) * 122)) "after Tab and Enter on her own answers and one lesson"
cmp memoria.kvn "$dir/attesa.kvn" || fallito "Tab and Enter on her own answers stored a pair"
echo "keys at full speed under Xvfb: 1 passed, 0 failed"
