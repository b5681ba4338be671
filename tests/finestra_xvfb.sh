#!/bin/bash
# The real program on a real X display (Xvfb), used as a person would:
# typed keys, Tab and Enter on an answer, a click on the change-answer
# button, the notes window, Alt+C (which asks first while a lesson is typed).
# Then the memory is checked byte for byte. A second copy must leave the
# held memory to the first, and a copy killed with SIGKILL must not keep
# the next one from starting.
#   finestra_xvfb.sh TIVARDA CATTURA [FINESTRA.png CONSIGLI.png [MENU.png]]
# saves pictures of the two windows (and of the screen with the portrait's
# menu open) when given their files.
set -euo pipefail
tivarda=$(realpath "$1") cattura=$(realpath "$2")
foto=${3:+$(realpath -m "$3")} foto_consigli=${4:+$(realpath -m "$4")}
foto_menu=${5:+$(realpath -m "$5")}

for comando in Xvfb xdotool openbox xprop; do
    command -v $comando >/dev/null || { echo "$comando missing: skipped"; exit 77; }
done

. "$(dirname "$(realpath "$0")")/schermo_virtuale.sh"
avvia_xvfb 1024x768x24

mkdir "$dir/vuota"
cd "$dir/vuota"
"$tivarda" 2>"$dir/tivarda.err" &
programma=$!
finestra=$(timeout 20 xdotool search --sync --name '^Tivarda ver 1\.0$' | head -1) || fallito "no window"
[ "$(stat -c %s memoria.kvn)" = 122 ] || fallito "memoria.kvn not made at start"
eval "$(xdotool getwindowgeometry --shell "$finestra")"
# The layout is 613 pixels wide; the window scales it to the screen.
# Points count from the window's corner, wherever a window manager puts it.
punto() { echo $(($1 * WIDTH / 613)) $(($2 * WIDTH / 613)); }
clicca() { xdotool mousemove --window "$finestra" $(punto "$1" "$2") click 1; }
colore_risposta() { "$cattura" --colore $(punto 583 118) "$finestra" 2>/dev/null; }
# X events are handled in order, so only what the screen shows needs waiting for.
aspetta_colore() {
    for _ in $(seq 100); do [ "$(colore_risposta)" = "$1" ] && return 0; sleep 0.1; done
    fallito "$2: the answer box shows $(colore_risposta), not $1"
}

tastiera_a "$finestra"
sleep 0.3
# Tab and Enter in the read-only answer box: after "not understood" they
# store nothing and give the keyboard back to the question box; after a
# guess they store the pair shown, which then comes back exact.
xdotool type --delay 20 "quanti anni hai"
xdotool key Return
aspetta_colore "#ff0000" "not understood"
xdotool key Tab Return
xdotool type --delay 20 "ciao!"
xdotool key Return
aspetta_colore "#ffff00" "a question typed after Tab and Enter"
[ "$(stat -c %s memoria.kvn)" = 122 ] || fallito "Tab and Enter stored the answer to a question not understood"
xdotool key Tab Return
for _ in $(seq 50); do [ "$(stat -c %s memoria.kvn)" = 244 ] && break; sleep 0.1; done
[ "$(stat -c %s memoria.kvn)" = 244 ] || fallito "Tab and Enter did not store the guess ($(stat -c %s memoria.kvn) bytes)"
xdotool key Return
aspetta_colore "#00ff00" "the guess confirmed"

xdotool type --delay 20 "come ti chiami"
xdotool key Return
aspetta_colore "#ff0000" "not understood"

clicca 292 420
xdotool type --delay 20 "tivarda"
xdotool key Return
xdotool type --delay 20 "come ti chiami"
xdotool key Return
aspetta_colore "#00ff00" "taught answer"
[ -z "$foto" ] || "$cattura" "$foto" "$finestra"

# The notes: in front, 339 by 467 as laid out (no frame yet), typed into;
# Esc and Enter leave them open.
clicca 356 420
consigli=$(timeout 20 xdotool search --sync --onlyvisible --name "^Consigli per l'uso\$" | head -1) ||
    fallito "the notes button showed no notes"
geometria=$(xdotool getwindowgeometry "$consigli" | tr -s ' \n' ' ')
[[ $geometria == *"Position: 252,134 "*"Geometry: 339x467 "* ]] || fallito "notes window at$geometria"
[ -z "$foto_consigli" ] || "$cattura" "$foto_consigli" "$consigli"
tastiera_a "$consigli"
xdotool key Escape Return
xdotool type --delay 20 "appunti"
sleep 0.5
xdotool search --onlyvisible --name "^Consigli per l'uso\$" >/dev/null || fallito "Esc or Enter closed the notes"

# Closed the way a window manager closes a window (Alt+F4), the notes give
# the keyboard back: a typed question is answered at once.
avvia_openbox
# openbox counts its desktops before it has taken the windows already there
# and its keys: a press it has not grabbed yet is pressed again, until the
# notes go (a press that reaches the notes themselves does nothing).
# While openbox frames the notes they may not take the focus for a moment.
for _ in $(seq 10); do
    if ! xdotool windowfocus --sync "$consigli" 2>/dev/null; then
        xdotool search --onlyvisible --name "^Consigli per l'uso\$" >/dev/null || break
        sleep 0.3
        continue
    fi
    xdotool key alt+F4
    for _ in $(seq 30); do xdotool search --onlyvisible --name "^Consigli per l'uso\$" >/dev/null || break 2; sleep 0.1; done
done
xdotool search --onlyvisible --name "^Consigli per l'uso\$" >/dev/null && fallito "Alt+F4 did not close the notes"
# The conversation has a single border and only the system menu: the
# window manager may close and move it, not resize or maximise it.
azioni=$(xprop -id "$finestra" _NET_WM_ALLOWED_ACTIONS)
[[ $azioni == *_NET_WM_ACTION_CLOSE* ]] || fallito "the window cannot be closed: $azioni"
[[ $azioni == *RESIZE* || $azioni == *MAXIMIZE* ]] && fallito "the window may be resized: $azioni"
xdotool type --delay 20 "chi sei"
xdotool key Return
aspetta_colore "#ff0000" "question after the notes"

# --- Enter in the clearing box, released over the conversation -------------
# While an answer is being taught, the portrait's menu opens the clearing
# box. Enter there answers No (its default) as it goes down; a person lets
# go of it a moment later, when the conversation has the keyboard again:
# the release must neither clear the memory nor store the lesson typed.
cp memoria.kvn "$dir/prima.kvn"
clicca 292 420
xdotool type --delay 20 "una elfa"
# The menu must be up before the keys go; it opens with its corner at the
# pointer, where no tooltip goes.
menu_aperto() {
    local w dove
    dove=$(xdotool getmouselocation | sed 's/^x:\([0-9]*\) y:\([0-9]*\) .*/\1,\2/')
    for w in $(xdotool search --onlyvisible --pid "$programma" 2>/dev/null); do
        [[ "$(xdotool getwindowgeometry "$w" | tr -s ' \n' ' ')" == *"Position: $dove "* ]] && return 0
    done
    return 1
}
xdotool mousemove --window "$finestra" $(punto 496 268) click 3
for _ in $(seq 100); do menu_aperto && break; sleep 0.1; done
menu_aperto || fallito "the portrait showed no menu"
xdotool key Down Return
cancella=$(timeout 20 xdotool search --sync --onlyvisible --name '^tivarda$' | head -1) || fallito "no clearing box"
tastiera_a "$cancella"
sleep 1  # the box takes keys once the keyboard has been still a moment
# Let go well before the key would repeat (the server's 660 ms).
xdotool keydown Return
sleep 0.3
xdotool keyup Return
for _ in $(seq 100); do xdotool search --onlyvisible --name '^tivarda$' >/dev/null || break; sleep 0.1; done
xdotool search --onlyvisible --name '^tivarda$' >/dev/null && fallito "Enter did not close the clearing box"
sleep 0.5
cmp -s memoria.kvn "$dir/prima.kvn" || fallito "Enter in the clearing box changed the memory ($(stat -c %s memoria.kvn) bytes)"
# A late release would show in the byte-for-byte check at the end.
# --- end of the clearing box ----------------------------------------------

# A second copy finds the memory held by this one: a note, a line, status 0.
stato=0
"$tivarda" 2>"$dir/seconda.err" &
seconda=$!
scatola=$(timeout 20 xdotool search --sync --onlyvisible --name '^tivarda$' | head -1) || fallito "no note for the second copy"
tastiera_a "$scatola"
xdotool key Return
timeout 10 tail --pid="$seconda" -f /dev/null || fallito "the note did not close"
wait "$seconda" || stato=$?
[ "$stato" = 0 ] || fallito "second copy exited with $stato"
grep -qx "tivarda: Tivarda è già aperta su questa memoria ($dir/vuota/memoria.kvn): la sua finestra viene portata davanti" \
    "$dir/seconda.err" || fallito "second copy said: $(cat "$dir/seconda.err")"

# Alt+C closes the window; the program ends with status 0.
chiudi() {
    tastiera_a "$finestra"
    xdotool key alt+c
    local stato=0
    timeout 10 tail --pid="$programma" -f /dev/null || fallito "Alt+C did not close the window $1"
    wait "$programma" || stato=$?
    programma=
    [ "$stato" = 0 ] || fallito "tivarda exited with $stato $1"
}
# With a lesson typed and not given Alt+C asks first, and Yes (Tab from
# No, then Space, once the box has been seen) closes.
chiudi_chiedendo() {
    tastiera_a "$finestra"
    xdotool key alt+c
    local scatola stato=0
    scatola=$(timeout 20 xdotool search --sync --onlyvisible --name '^tivarda$' | head -1) ||
        fallito "Alt+C with a lesson typed closed without asking $1"
    tastiera_a "$scatola"
    sleep 1
    xdotool key Tab space
    timeout 10 tail --pid="$programma" -f /dev/null || fallito "Yes to the closing box did not close the window $1"
    wait "$programma" || stato=$?
    programma=
    [ "$stato" = 0 ] || fallito "tivarda exited with $stato $1"
}
chiudi_chiedendo "after the lesson"  # "una elfa" is still typed

# Killed outright, the program leaves no lock behind: the next start works.
"$tivarda" 2>"$dir/uccisa.err" &
programma=$!
# A window id may come again with a new program, so windows go by process.
timeout 20 xdotool search --sync --pid "$programma" --name '^Tivarda ver 1\.0$' >/dev/null || fallito "no window after a restart"
kill -9 "$programma"
wait "$programma" 2>/dev/null || true
"$tivarda" 2>"$dir/dopo.err" &
programma=$!
finestra=$(timeout 20 xdotool search --sync --pid "$programma" --name '^Tivarda ver 1\.0$' | head -1) ||
    fallito "no start after a kill"
chiudi "after a kill"

record() {
    printf "\\$(printf %03o ${#1})%s" "$1"; head -c $((60 - ${#1})) /dev/zero
    printf "\\$(printf %03o ${#2})%s" "$2"; head -c $((60 - ${#2})) /dev/zero
}
{ record "CIAO" "CIAO, COME STAI?"; record "CIAO!" "CIAO, COME STAI?"; record "COME TI CHIAMI" "TIVARDA"; } \
    >"$dir/attesa.kvn"
cmp memoria.kvn "$dir/attesa.kvn" || fallito "memoria.kvn differs from the lessons taught"

# ---- A memory replaced while the window runs (cp + mv) -----------------------
# The lesson goes into the file that now has the name, and the answers come from it.
mkdir "$dir/sostituita"
cd "$dir/sostituita"
"$tivarda" 2>"$dir/sostituita.err" &
programma=$!
finestra=$(timeout 20 xdotool search --sync --pid "$programma" --name '^Tivarda ver 1\.0$' | head -1) ||
    fallito "no window for the replaced memory"
{ record "CIAO" "CIAO, COME STAI?"; record "CANE" "BAU"; } >"$dir/altra.kvn"
cp "$dir/altra.kvn" t && mv t memoria.kvn
tastiera_a "$finestra"
sleep 0.3
xdotool type --delay 20 "come ti chiami"
xdotool key Return
aspetta_colore "#ff0000" "question to the replaced memory"
clicca 292 420
xdotool type --delay 20 "tivarda"
xdotool key Return
xdotool type --delay 20 "cane"
xdotool key Return
aspetta_colore "#00ff00" "answer from the replaced memory"
chiudi "after the memory was replaced"
{ cat "$dir/altra.kvn"; record "COME TI CHIAMI" "TIVARDA"; } >"$dir/attesa.kvn"
cmp memoria.kvn "$dir/attesa.kvn" || fallito "the lesson did not go into the replaced memory"

# ---- A file-size limit (ulimit -f) ---------------------------------------------
# A lesson past it fails as on a full disk: an error box, the window goes
# on, the memory as it was.
mkdir "$dir/limite"
cd "$dir/limite"
for i in $(seq 67); do record "DOMANDA $i" "RISPOSTA"; done >memoria.kvn  # 8174 bytes: the next lesson crosses 8192
cp memoria.kvn "$dir/limite.kvn"
(ulimit -f 8 && exec "$tivarda") 2>"$dir/limite.err" &
programma=$!
finestra=$(timeout 20 xdotool search --sync --pid "$programma" --name '^Tivarda ver 1\.0$' | head -1) ||
    fallito "no window under a file-size limit"
tastiera_a "$finestra"
sleep 0.3
xdotool type --delay 20 "chi sei"
xdotool key Return
aspetta_colore "#ff0000" "question under a file-size limit"
clicca 292 420
xdotool type --delay 20 "tivarda"
xdotool key Return
scatola=$(timeout 20 xdotool search --sync --onlyvisible --name '^tivarda$' | head -1) ||
    fallito "no error box for a lesson past the file-size limit"
kill -0 "$programma" 2>/dev/null || fallito "the file-size limit killed the program"
tastiera_a "$scatola"
xdotool key space  # the OK button acts on the release, which stays with the box
for _ in $(seq 50); do xdotool search --onlyvisible --name '^tivarda$' >/dev/null || break; sleep 0.1; done
cmp memoria.kvn "$dir/limite.kvn" || fallito "a lesson past the file-size limit left the memory changed"
chiudi_chiedendo "after a lesson past the file-size limit"  # the lesson is not in the memory

# ---- Sending the memory, through a stand-in xdg-email ----------------------------
# The portrait's entries, at the end of the question box's menu that the
# menu key opens, reach the mail program with the memory attached; a
# memory of 40 kb or more goes without a question.
mkdir "$dir/posta" "$dir/manda"
cat >"$dir/posta/xdg-email" <<FINE
#!/bin/sh
printf '%s\n' "\$@" >"$dir/posta/argomenti"
FINE
chmod +x "$dir/posta/xdg-email"
cd "$dir/manda"
for i in $(seq 336); do record "DOMANDA $i" "RISPOSTA"; done >memoria.kvn
PATH="$dir/posta:$PATH" "$tivarda" 2>"$dir/manda.err" &
programma=$!
finestra=$(timeout 20 xdotool search --sync --pid "$programma" --name '^Tivarda ver 1\.0$' | head -1) ||
    fallito "no window to send the memory from"
tastiera_a "$finestra"
xdotool mousemove 1000 700  # away from the window: no tooltip to take for a menu
sleep 0.3
xdotool key Menu
for _ in $(seq 100); do [ "$(xdotool search --onlyvisible --pid "$programma" | wc -l)" -gt 1 ] && break; sleep 0.1; done
[ "$(xdotool search --onlyvisible --pid "$programma" | wc -l)" -gt 1 ] || fallito "the menu key opened no menu"
[ -z "$foto_menu" ] || "$cattura" "$foto_menu"
xdotool key Down Down Return  # past the empty box's own entries (all disabled): the second of the portrait's
for _ in $(seq 100); do [ -s "$dir/posta/argomenti" ] && break; sleep 0.1; done
printf '%s\n' --subject "Memoria di Tivarda" --attach "$dir/manda/memoria.kvn" memoria@parvolenti.example >"$dir/attesi"
cmp "$dir/posta/argomenti" "$dir/attesi" || fallito "xdg-email got: $(cat "$dir/posta/argomenti" 2>/dev/null)"
chiudi "after sending the memory"
echo "window under Xvfb: 1 passed, 0 failed"
