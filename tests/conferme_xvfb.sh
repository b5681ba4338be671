#!/bin/bash
# Haste and closing on a real X display (Xvfb) under openbox, keys typed by
# xdotool with no pause, in the Italian desktop and in the English one:
# a confirmation that changes the memory (the clearing, a lesson that takes
# an answer's place) is answered neither by its button's letter alone nor
# by keys typed on from before it showed, only by Alt and the letter after
# a look; closing with a lesson typed and not given asks, No keeps it.
# Then, once: a rewrite of a large memory leaves the window drawn and drops
# what is typed meanwhile; a second start on a memory Tivarda holds brings
# that window to the front and says so, while a memory another program
# holds is refused as before.
#   conferme_xvfb.sh TIVARDA CATTURA
set -euo pipefail
tivarda=$(realpath "$1") cattura=$(realpath "$2")

for comando in Xvfb xdotool openbox xprop flock; do
    command -v $comando >/dev/null || { echo "$comando missing: skipped"; exit 77; }
done
# PIL is Debian's, for Debian's own python.
python=/usr/bin/python3
"$python" -c 'import PIL' 2>/dev/null || { echo "python3-pil missing: skipped"; exit 77; }

. "$(dirname "$(realpath "$0")")/schermo_virtuale.sh"
avvia_xvfb 1024x768x24
avvia_openbox

record() {
    printf "\\$(printf %03o ${#1})%s" "$1"; head -c $((60 - ${#1})) /dev/zero
    printf "\\$(printf %03o ${#2})%s" "$2"; head -c $((60 - ${#2})) /dev/zero
}
iniziale() { record "CIAO" "CIAO, COME STAI?"; }

# The conversation window of the program PID. (xdotool's search takes a
# window of any program by --pid when --name matches it.)
conversazione() {
    local w
    for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
        [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "Tivarda ver 1.0" ] && echo "$w" && return 0
    done
    return 1
}
# avvia DIR [ENV...]: the program on DIR's memory, its window focused.
avvia() {
    cd "$1"
    env "${@:2}" "$tivarda" 2>>"$dir/tivarda.err" &
    programma=$!
    finestra=
    for _ in $(seq 200); do finestra=$(conversazione "$programma") && break; sleep 0.1; done
    [ -n "$finestra" ] || fallito "no window in $1"
    tastiera_a "$finestra"
    eval "$(xdotool getwindowgeometry --shell "$finestra")"
    sleep 0.3
}
punto() { echo $(($1 * WIDTH / 613)) $(($2 * WIDTH / 613)); }
colore_risposta() { "$cattura" --colore $(punto 583 118) "$finestra" 2>/dev/null; }
aspetta_colore() {
    for _ in $(seq 100); do [ "$(colore_risposta)" = "$1" ] && return 0; sleep 0.1; done
    fallito "$2: the answer box shows $(colore_risposta), not $1"
}
# The box shown (its title is the program's name; one program at a time
# shows one), once it shows.
# xdotool ends at an X error, which a window that goes while it looks
# (a menu, its tooltip) gives it: then it looks again.
cerca_scatola() {
    local errori trovata
    for _ in 1 2 3 4 5; do
        errori=$(mktemp)
        trovata=$(xdotool search --onlyvisible --name '^tivarda$' 2>"$errori" | head -1)
        if ! grep -q 'X Error' "$errori"; then
            rm -f "$errori"
            [ -n "$trovata" ] && echo "$trovata"
            [ -n "$trovata" ]
            return
        fi
        rm -f "$errori"
    done
    return 1
}
scatola() {
    local trovata
    for _ in $(seq 200); do trovata=$(cerca_scatola) && { echo "$trovata"; return 0; }; sleep 0.1; done
    fallito "no box: $1"
}
aperta() { cerca_scatola >/dev/null; }
aspetta_chiusa() {
    for _ in $(seq 50); do aperta || return 0; sleep 0.1; done
    fallito "$1: the box stays open"
}
uguale() { cmp -s memoria.kvn "$1" || fallito "$2 ($(stat -c %s memoria.kvn) bytes)"; }
# finito WHY [SECONDS]: the program ends, with status 0.
finito() {
    local stato=0
    timeout "${2:-10}" tail --pid="$programma" -f /dev/null || fallito "the program did not end $1"
    wait "$programma" || stato=$?
    programma=
    [ "$stato" = 0 ] || fallito "tivarda exited with $stato $1"
}
# The keyboard still for longer than a box waits, and the box seen.
guarda() { sleep 1; }

for lingua in it en; do
    if [ $lingua = it ]; then lettera=s domanda_dopo="sai cantare"; else lettera=y domanda_dopo="you sing?"; fi
    ambiente=(LANGUAGE=$lingua LANG=C.UTF-8)

    # --- The clearing, from the portrait's menu -------------------------------
    mkdir "$dir/cancella-$lingua"
    { iniziale; record "A" "B"; record "C" "D"; } >"$dir/cancella-$lingua/memoria.kvn"
    cp "$dir/cancella-$lingua/memoria.kvn" "$dir/prima.kvn"
    avvia "$dir/cancella-$lingua" "${ambiente[@]}"
    xdotool mousemove --window "$finestra" $(punto 496 268) click 3
    for _ in $(seq 100); do [ "$(xdotool search --onlyvisible --pid "$programma" | wc -l)" -gt 1 ] && break; sleep 0.1; done
    # The entry, then at once what a hurried hand types on: the letter,
    # Tab and Space, Alt and the letter, Enter.
    xdotool key --delay 0 Down Return $lettera Tab space alt+$lettera Return
    cancella=$(scatola "the clearing box")
    guarda
    aperta || fallito "[$lingua] keys typed before the clearing box showed answered it"
    uguale "$dir/prima.kvn" "[$lingua] keys typed before the clearing box changed the memory"
    # Seen, a letter alone still answers nothing; Alt and the letter do.
    xdotool type --delay 0 $lettera
    guarda
    aperta || fallito "[$lingua] \"$lettera\" alone answered the clearing box"
    uguale "$dir/prima.kvn" "[$lingua] \"$lettera\" alone cleared the memory"
    xdotool key alt+$lettera
    aspetta_chiusa "[$lingua] Alt+$lettera in the clearing box"
    for _ in $(seq 50); do [ "$(stat -c %s memoria.kvn)" = 122 ] && break; sleep 0.1; done
    iniziale >"$dir/attesa.kvn"
    uguale "$dir/attesa.kvn" "[$lingua] Alt+$lettera did not clear the memory"
    xdotool key alt+c
    finito "[$lingua] after the clearing"

    # --- A lesson that takes an answer's place, the next question typed on ---
    mkdir "$dir/sostituisci-$lingua"
    { iniziale; record "COME STAI" "BENE"; } >"$dir/sostituisci-$lingua/memoria.kvn"
    avvia "$dir/sostituisci-$lingua" "${ambiente[@]}"
    xdotool type --delay 0 "chi sei"
    xdotool key --delay 0 Return alt+m
    xdotool type --delay 0 "tivarda"
    xdotool key --delay 0 Return
    xdotool type --delay 0 "come stai"
    xdotool key --delay 0 Return
    aspetta_colore "#00ff00" "[$lingua] an answer known"
    { iniziale; record "COME STAI" "BENE"; record "CHI SEI" "TIVARDA"; } >"$dir/prima.kvn"
    uguale "$dir/prima.kvn" "[$lingua] the first lesson"
    xdotool key --delay 0 Tab
    xdotool type --delay 0 "benissimo"
    xdotool key --delay 0 Return
    xdotool type --delay 0 "$domanda_dopo"
    xdotool key --delay 0 Tab space Return
    scatola "[$lingua] the replacement's box" >/dev/null
    guarda
    aperta || fallito "[$lingua] a question typed on answered the replacement's box"
    uguale "$dir/prima.kvn" "[$lingua] a question typed on changed the memory"
    xdotool key alt+$lettera
    aspetta_chiusa "[$lingua] Alt+$lettera in the replacement's box"
    { iniziale; record "CHI SEI" "TIVARDA"; record "COME STAI" "BENISSIMO"; } >"$dir/attesa.kvn"
    for _ in $(seq 50); do cmp -s memoria.kvn "$dir/attesa.kvn" && break; sleep 0.1; done
    uguale "$dir/attesa.kvn" "[$lingua] Alt+$lettera did not put the lesson in place"

    # --- Closing with a lesson typed and not given ----------------------------
    # Tab goes to Close and Enter presses it: the window asks, and Enter
    # (No) keeps it, with the lesson, which Enter in its box then gives.
    cp memoria.kvn "$dir/prima.kvn"
    xdotool type --delay 0 "una domanda nuova"
    xdotool key --delay 0 Return alt+m
    xdotool type --delay 0 "bene grazie"
    xdotool key --delay 0 Tab Return
    scatola "[$lingua] closing with a lesson typed" >/dev/null
    kill -0 "$programma" 2>/dev/null || fallito "[$lingua] Tab and Enter closed the program with a lesson typed"
    uguale "$dir/prima.kvn" "[$lingua] closing changed the memory"
    guarda
    xdotool key Return
    aspetta_chiusa "[$lingua] Enter in the closing box"
    sleep 0.3
    kill -0 "$programma" 2>/dev/null || fallito "[$lingua] No to the closing box closed the program"
    xdotool key --delay 0 Return
    { cat "$dir/prima.kvn"; record "UNA DOMANDA NUOVA" "BENE GRAZIE"; } >"$dir/attesa.kvn"
    for _ in $(seq 50); do cmp -s memoria.kvn "$dir/attesa.kvn" && break; sleep 0.1; done
    uguale "$dir/attesa.kvn" "[$lingua] the lesson kept by No was not given by Enter"
    # A lesson given asks nothing; one typed and dropped on purpose goes.
    xdotool key --delay 0 alt+m
    xdotool type --delay 0 "arrivederci"
    xdotool key --delay 0 alt+c
    scatola "[$lingua] closing with another lesson typed" >/dev/null
    guarda
    xdotool key alt+$lettera
    finito "[$lingua] after Yes to the closing box"
    uguale "$dir/attesa.kvn" "[$lingua] the lesson dropped on purpose was stored"
    avvia "$dir/sostituisci-$lingua" "${ambiente[@]}"
    xdotool key alt+c
    finito "[$lingua] with no lesson typed"
done

# --- A rewrite of a large memory ---------------------------------------------
# 10 * 2^20 records and one (1.3 GB): the rewrite takes a second or more. The window
# is drawn again where the box was, and the word typed meanwhile is
# dropped: after it the question box still holds the question, exact.
mkdir "$dir/grande"
cd "$dir/grande"
record "DOMANDA" "RISPOSTA" >uno
for _ in $(seq 20); do cat uno uno >due && mv due uno; done
{ iniziale; for _ in $(seq 10); do cat uno; done; } >memoria.kvn
rm uno
avvia "$dir/grande" LANGUAGE=it
xdotool type --delay 0 "chi sei"
xdotool key --delay 0 Return alt+m
xdotool type --delay 0 "tivarda"
xdotool key --delay 0 Return
xdotool type --delay 0 "ciao"
xdotool key --delay 0 Return
aspetta_colore "#00ff00" "an answer known in a large memory"
xdotool key --delay 0 Tab
xdotool type --delay 0 "salve"
xdotool mousemove 1000 700  # no tooltip over the window
sleep 0.3
"$cattura" "$dir/prima.png"
xdotool key --delay 0 Return
riquadro=$(scatola "the replacement's box on a large memory")
eval "$(xdotool getwindowgeometry --shell --prefix BOX_ "$riquadro")"
inode=$(stat -c %i memoria.kvn)
guarda
xdotool key alt+s
sleep 0.2
[ "$(stat -c %i memoria.kvn)" = "$inode" ] || fallito "the rewrite was over before it could be watched"
xdotool type --delay 0 "durante"
xdotool mousemove --window "$finestra" $(punto 292 420) click 1 mousemove 1000 700
sleep 0.1
"$cattura" "$dir/durante.png"
[ "$(stat -c %i memoria.kvn)" = "$inode" ] || fallito "the rewrite was over before the window could be looked at"
# Where the box was, the window as it was before the box.
diversi=$("$python" - "$dir/prima.png" "$dir/durante.png" $BOX_X $BOX_Y $BOX_WIDTH $BOX_HEIGHT <<'FINE'
import sys
from PIL import Image, ImageChops
x, y, l, a = map(int, sys.argv[3:7])
prima, durante = (Image.open(f).convert("RGB").crop((x, y, x + l, y + a)) for f in sys.argv[1:3])
differenza = ImageChops.difference(prima, durante).convert("L")
print(sum(1 for p in differenza.getdata() if p) * 100 // (l * a))
FINE
)
[ "$diversi" -le 2 ] || fallito "during the rewrite $diversi% of where the box was is not the window as it was"
for _ in $(seq 300); do [ "$(stat -c %i memoria.kvn)" != "$inode" ] && break; sleep 0.1; done
[ "$(stat -c %i memoria.kvn)" != "$inode" ] || fallito "the rewrite did not end"
sleep 0.5
xdotool key --delay 0 Return
aspetta_colore "#00ff00" "the question after the rewrite (what was typed during it went into the question)"
xdotool key alt+c
finito "after the rewrite" 60  # the index of a large memory may be under way
rm memoria.kvn

# --- A second start -----------------------------------------------------------
# On a memory Tivarda holds: that window comes in front of another one,
# and the second start says so and ends with 0.
mkdir "$dir/prima" "$dir/altra"
avvia "$dir/prima"
prima=$programma finestra_prima=$finestra
avvia "$dir/altra"
altra=$programma finestra_altra=$finestra
processi+=("$prima" "$altra")
davanti() {
    local ordine
    ordine=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/, /\n/g' | tr -d ' ')
    local a b
    a=$(grep -nix "$(printf '0x%x' "$finestra_prima")" <<<"$ordine" | cut -d: -f1)
    b=$(grep -nix "$(printf '0x%x' "$finestra_altra")" <<<"$ordine" | cut -d: -f1)
    [ -n "$a" ] && [ -n "$b" ] && [ "$a" -gt "$b" ]
}
davanti && fallito "the first window is in front before the second start"
cd "$dir/prima"
stato=0
"$tivarda" 2>"$dir/seconda.err" &
seconda=$!
nota=$(scatola "the second start's note")
for _ in $(seq 50); do davanti && break; sleep 0.1; done
davanti || fallito "the second start did not bring the first window to the front"
tastiera_a "$nota"
xdotool key Return
timeout 10 tail --pid="$seconda" -f /dev/null || fallito "the second start's note did not close"
wait "$seconda" || stato=$?
[ "$stato" = 0 ] || fallito "the second start exited with $stato"
grep -qx "tivarda: Tivarda è già aperta su questa memoria ($dir/prima/memoria.kvn): la sua finestra viene portata davanti" \
    "$dir/seconda.err" || fallito "the second start said: $(cat "$dir/seconda.err")"
kill -0 "$prima" 2>/dev/null || fallito "the second start ended the first"
ferma "$prima"
ferma "$altra"
programma=

# Killed outright, the first leaves its socket: a start after it is a first.
avvia "$dir/prima"
kill -9 "$programma"
wait "$programma" 2>/dev/null || true
avvia "$dir/prima"
xdotool key alt+c
finito "after a start on a killed one's memory"

# Held by another program: refused as before, status 1.
mkdir "$dir/tenuta"
cd "$dir/tenuta"
iniziale >memoria.kvn
flock memoria.kvn sleep 60 &
processi+=($!)
for _ in $(seq 50); do flock -n memoria.kvn true || break; sleep 0.1; done
stato=0
"$tivarda" 2>"$dir/tenuta.err" &
terza=$!
scatola "the error box for a memory held by another program" >/dev/null
xdotool key Return
timeout 10 tail --pid="$terza" -f /dev/null || fallito "the error box did not close"
wait "$terza" || stato=$?
[ "$stato" = 1 ] || fallito "a start on a memory held by another program exited with $stato"
grep -qx "tivarda: Cannot open file memoria.kvn: in uso da un altro programma" "$dir/tenuta.err" ||
    fallito "a start on a memory held by another program said: $(cat "$dir/tenuta.err")"
echo "confirmations, closing, a long rewrite and a second start under Xvfb: 1 passed, 0 failed"
