#!/bin/bash
# Her voice, heard: the program on a real X display (Xvfb) under openbox,
# with a sound server, a speech server and a D-Bus session of the test's own
# (suono.sh), in a PID namespace of its own so that nothing it starts
# outlives it. What the sink plays is recorded and its length of sound
# measured: with the voice turned on in the menu "ciao" is heard as "Ciao,
# come stai?" is; with the voice off nothing is; tivarda --parla speaks from
# the start. Without an Italian voice, and without a sound server, the
# entry is off and disabled with its reason, the window answers all the
# same, and without a sound server it closes at once and leaves nothing
# running; with a speech server that never answers it closes all the same.
# The window's state is read by voce_finestra, the same window
# driven from within; what the user types goes to tivarda by xdotool.
#   voce_xvfb.sh TIVARDA VOCE_FINESTRA
set -euo pipefail
[ -n "${VOCE_TRACCIA:-}" ] && set -x
qui=$(dirname "$(realpath "$0")")

if [ "${1:-}" != --nello-spazio ]; then
    for comando in Xvfb xdotool openbox dbus-daemon pulseaudio pactl parec sox speech-dispatcher unshare; do
        command -v $comando >/dev/null || { echo "$comando missing: skipped"; exit 77; }
    done
    [ -x /usr/lib/speech-dispatcher-modules/sd_espeak-ng ] || { echo "speech-dispatcher-espeak-ng missing: skipped"; exit 77; }
    ls /usr/lib/*/qt6/plugins/texttospeech/libqtexttospeech_speechd.so >/dev/null 2>&1 ||
        { echo "qt6-speech-speechd-plugin missing: skipped"; exit 77; }
    unshare --pid --fork --mount-proc true 2>/dev/null || { echo "no PID namespace of our own (unshare): skipped"; exit 77; }
    exec unshare --pid --fork --mount-proc bash "$0" --nello-spazio "$(realpath "$1")" "$(realpath "$2")"
fi
tivarda=$2 driver=$3

. "$qui/schermo_virtuale.sh"
. "$qui/suono.sh"
avvia_xvfb 1024x768x24
avvia_openbox
export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/bus
dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" >"$dir/dbus.err" 2>&1 &
processi+=($!)
for _ in $(seq 100); do [ -S "$dir/bus" ] && break; sleep 0.1; done
[ -S "$dir/bus" ] || fallito "no D-Bus session"
export HOME=$dir/casa LANGUAGE=it
mkdir -p "$HOME" "$dir/memoria"
cd "$dir/memoria"
record() {
    [ ${#1} -le 60 ] && [ ${#2} -le 60 ] || fallito "a record's text is past 60 characters: $1 / $2"
    printf "\\$(printf %03o ${#1})%s" "$1"; head -c $((60 - ${#1})) /dev/zero
    printf "\\$(printf %03o ${#2})%s" "$2"; head -c $((60 - ${#2})) /dev/zero
}
{
    record "CIAO" "CIAO, COME STAI?"
    record "RACCONTA" "C'ERA UNA VOLTA UNA CITTA' SUL MARE, E LA' VIVEVA UNA FATA"
} >memoria.kvn

# guida NAME [--parla] STEP...: the window driven from within; its report
# in $dir/NAME.out.
guida() {
    local nome=$1
    shift
    timeout 120 "$driver" "$@" >"$dir/$nome.out" 2>"$dir/$nome.err" || fallito "$nome: the driver ended with $?"
}
riga() { grep -m1 "^$2" "$dir/$1.out" || fallito "$1: no \"$2\" in: $(cat "$dir/$1.out")"; }
attesa() { grep -qxF -- "$2" "$dir/$1.out" || fallito "$1: \"$2\" expected in: $(cat "$dir/$1.out")"; }
# sentito FILE MIN MAX: seconds of sound in the recording, within bounds.
sentito() {
    local durata
    durata=$(durata_suono "$1")
    awk -v d="$durata" -v a="$2" -v b="$3" 'BEGIN { exit !(d >= a && d <= b) }' ||
        fallito "$(basename "$1"): $durata s of sound, expected between $2 and $3"
}
# The recording once its sound has ended: sound heard, then still for 2 s
# (up to 60 s in all).
aspetta_fine_suono() {
    local prima=-1 ora ferma=0
    for _ in $(seq 120); do
        sleep 0.5
        ora=$(durata_suono "$1")
        if awk -v d="$ora" 'BEGIN { exit !(d > 0) }' && [ "$ora" = "$prima" ]; then
            ferma=$((ferma + 1))
            [ $ferma -ge 4 ] && return 0
        else
            ferma=0
        fi
        prima=$ora
    done
}

# The window of the program PID, focused.
finestra_di() {
    local w
    for _ in $(seq 300); do
        w=$(xdotool search --onlyvisible --pid "$1" --name '^Tivarda ver 1\.0$' 2>/dev/null | head -1) && [ -n "$w" ] && break
        sleep 0.1
    done
    [ -n "$w" ] || fallito "no window of tivarda"
    tastiera_a "$w"
}
# chiudi_finestra: Alt+C, the close button; the program must be gone within 10 s.
chiudi_finestra() {
    xdotool key --delay 0 alt+c
    for _ in $(seq 100); do kill -0 "$programma" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$programma" 2>/dev/null && fallito "$1: the window is still open 10 s after Alt+C"
    wait "$programma" || fallito "$1: tivarda ended with $?"
    programma=
}

avvia_pulse "$dir/pulse"
avvia_speechd "$dir/speechd"

# Turned on from the menu: the answer is heard, about a second of speech
# (espeak-ng says "Ciao, come stai?" in about one), cut to nothing long.
registra "$dir/acceso.raw"
guida acceso aspetta accendi chiedi CIAO pausa 8000 chiudi
ferma_registrazione
attesa acceso "VOCE pronta"
attesa acceso "VOCE abilitata=1 accesa=1 suggerimento=Tivarda legge ad alta voce ogni sua risposta"
attesa acceso "RISPOSTA CIAO, COME STAI?"
sentito "$dir/acceso.raw" 0.5 3

# An answer that comes while the one before is spoken cuts it short: the
# long one alone, then cut by the short one.
registra "$dir/lunga.raw"
guida lunga aspetta accendi chiedi RACCONTA pausa 10000 chiudi
ferma_registrazione
registra "$dir/tagliata.raw"
guida tagliata aspetta accendi chiedi RACCONTA pausa 800 chiedi CIAO pausa 8000 chiudi
ferma_registrazione
lunga=$(durata_suono "$dir/lunga.raw") tagliata=$(durata_suono "$dir/tagliata.raw")
awk -v l="$lunga" -v t="$tagliata" 'BEGIN { exit !(l > 2 && t > 0.5 && t < l) }' ||
    fallito "the long answer alone lasts $lunga s, cut short by another $tagliata s"

# Off, as it starts: the same answer is not heard.
registra "$dir/spento.raw"
guida spento aspetta chiedi CIAO pausa 4000 chiudi
ferma_registrazione
attesa spento "VOCE abilitata=1 accesa=0 suggerimento=Tivarda legge ad alta voce ogni sua risposta"
attesa spento "RISPOSTA CIAO, COME STAI?"
sentito "$dir/spento.raw" 0 0

# tivarda --parla, the question typed at once: she says it when her voice
# is ready, and the window closes as ever.
registra "$dir/parla.raw"
"$tivarda" --parla 2>"$dir/tivarda.err" &
programma=$!
finestra_di "$programma"
xdotool type --delay 0 ciao
xdotool key --delay 0 Return
aspetta_fine_suono "$dir/parla.raw"
ferma_registrazione
sentito "$dir/parla.raw" 0.5 3
chiudi_finestra "--parla"

# A voice that stops mid-run (its speech module killed after a first
# answer) is given up as well, the entry off with the reason.
avvia_speechd "$dir/fermata"
timeout 150 "$driver" aspetta accendi chiedi CIAO pausa 3000 attendi "$dir/uccisa" chiedi CIAO persa chiudi \
    >"$dir/fermata.out" 2>"$dir/fermata.err" &
guidatore=$!
for _ in $(seq 600); do grep -q "^RISPOSTA" "$dir/fermata.out" 2>/dev/null && break; sleep 0.1; done
modulo=$(pgrep -P "${processi[$(( ${#processi[@]} - 1 ))]}" sd_espeak-ng) || fallito "no speech module to stop"
sleep 3
kill -9 $modulo
touch "$dir/uccisa"
wait $guidatore || fallito "fermata: the driver failed"
attesa fermata "VOCE assente"
attesa fermata "VOCE abilitata=0 accesa=0 suggerimento=La voce si è fermata: la sintesi vocale non arriva più in fondo a una frase, forse perché il server audio non c'è più"
ferma "${processi[$(( ${#processi[@]} - 1 ))]}"

# No Italian voice: espeak-ng's data without Italian.
avvia_speechd "$dir/senza-italiano" --senza-italiano
guida italiano --parla aspetta chiedi CIAO chiudi
attesa italiano "VOCE assente"
attesa italiano "VOCE abilitata=0 accesa=0 suggerimento=La voce non c'è: la sintesi vocale non ha una voce italiana (la dà il pacchetto speech-dispatcher-espeak-ng)"
attesa italiano "RISPOSTA CIAO, COME STAI?"

# No sound server: the speech server takes the sentence and never ends
# it. The voice is given up with its reason; the window answers, closes at
# once, and leaves no process of its own.
ferma "${processi[$(( ${#processi[@]} - 1 ))]}"  # the speech server without Italian
senza_pulse "$dir/senza-pulse"
avvia_speechd "$dir/senza-suono"
guida muto --parla aspetta chiedi CIAO chiudi
attesa muto "VOCE assente"
attesa muto "VOCE abilitata=0 accesa=0 suggerimento=La voce non c'è: la sintesi vocale non arriva in fondo a una frase, forse perché manca il server audio"
attesa muto "RISPOSTA CIAO, COME STAI?"
chiusa=$(riga muto CHIUSA | cut -d' ' -f2)
[ "$chiusa" -lt 5000 ] || fallito "without sound the window took $chiusa ms to close"

ps -e -o pid= -o comm= | sort >"$dir/prima.ps"
"$tivarda" --parla 2>"$dir/tivarda.err" &
programma=$!
finestra_di "$programma"
xdotool type --delay 0 ciao
xdotool key --delay 0 Return
sleep 1
chiudi_finestra "without sound, right away"
ps -e -o pid= -o comm= | sort >"$dir/dopo.ps"
# The closing, once the voice is given up.
"$tivarda" --parla 2>"$dir/tivarda.err" &
programma=$!
finestra_di "$programma"
xdotool type --delay 0 ciao
xdotool key --delay 0 Return
sleep 20
chiudi_finestra "without sound, after a while"
ps -e -o pid= -o comm= | sort >"$dir/dopo2.ps"
for dopo in dopo dopo2; do
    nuovi=$(comm -13 "$dir/prima.ps" "$dir/$dopo.ps" | grep -vw -e ps -e sort -e bash || true)
    [ -z "$nuovi" ] || fallito "tivarda left processes running: $nuovi"
done
# A speech server that takes the connection and never answers: the voice's
# thread stays in it, and closing at once waits for it a moment only, says
# so, and ends well, what is left behind left on purpose.
python3 -c '
import socket, sys
server = socket.socket(socket.AF_UNIX)
server.bind(sys.argv[1])
server.listen(5)
presi = []
while True:
    presi.append(server.accept()[0])
' "$dir/sordo.sock" &
processi+=($!)
for _ in $(seq 50); do [ -S "$dir/sordo.sock" ] && break; sleep 0.1; done
SPEECHD_ADDRESS=unix_socket:$dir/sordo.sock "$tivarda" --parla 2>"$dir/tivarda.err" &
programma=$!
finestra_di "$programma"
chiudi_finestra "with a speech server that never answers"
grep -qx "tivarda: la sintesi vocale non ha risposto in tempo; la finestra si chiude senza aspettarla" "$dir/tivarda.err" ||
    fallito "with a speech server that never answers, the closing did not say why it did not wait"
echo "her voice: heard when on, silent when off, given up with its reason"
