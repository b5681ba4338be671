# Sound for the scripts that listen to the program: a PulseAudio of the
# script's own with one null sink, "prova", whose monitor is recorded, and a
# speech-dispatcher of its own that speaks through it with espeak-ng. Read
# with "." after schermo_virtuale.sh, whose $processi (stopped at the end)
# and fallito it uses; each function takes a directory of the script's own,
# short enough for a socket's name (under mktemp -d it is):
#
#   avvia_pulse "$dir/pulse"         the sound server; exports PULSE_SERVER
#   senza_pulse "$dir/pulse"         no sound server at all, and none started
#                                    by a client that misses it
#   avvia_speechd "$dir/speechd"     exports SPEECHD_ADDRESS, for libspeechd;
#       [--senza-italiano]           with espeak-ng's data lacking Italian
#   registra "$dir/voce.raw"         records the sink until ferma_registrazione
#   ferma_registrazione
#   durata_suono "$dir/voce.raw"     seconds of sound, silence at either end
#                                    left out: 0 for silence
#
# Nothing here is the user's: HOME, the configurations and the sockets are
# under the directories given, so the desktop's own servers (or another
# test's) are never reached. Running as root works as well.

# The sink's format, for recording and measuring alike.
suono_formato=(--format=s16le --rate=22050 --channels=1)
suono_sox=(-t raw -e signed -b 16 -r 22050 -c 1)

# A client configuration that never starts a server of its own.
suono_client() {
    mkdir -p "$1"
    printf 'autospawn = no\n' >"$1/client.conf"
    export PULSE_CLIENTCONFIG=$1/client.conf
}

avvia_pulse() {
    local cartella=$1
    mkdir -p "$cartella/casa"
    suono_client "$cartella"
    export PULSE_SERVER=unix:$cartella/native
    # -n: no default.pa, only the modules named; anonymous clients, so that
    # no cookie is needed.
    HOME=$cartella/casa PULSE_RUNTIME_PATH=$cartella/run PULSE_STATE_PATH=$cartella/stato \
        pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=false \
        --log-target=file:"$cartella/pulse.log" \
        -L "module-native-protocol-unix socket=$cartella/native auth-anonymous=1" \
        -L "module-null-sink sink_name=prova rate=22050 channels=1" \
        -L "module-always-sink" >"$cartella/pulse.err" 2>&1 &
    processi+=($!)
    for _ in $(seq 300); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    pactl info >/dev/null 2>&1 || fallito "PulseAudio did not start: $(tail -3 "$cartella/pulse.err" "$cartella/pulse.log" 2>/dev/null)"
    pactl set-default-sink prova
}

senza_pulse() {
    suono_client "$1"
    export PULSE_SERVER=unix:$1/nessuno
}

avvia_speechd() {
    local cartella=$1 dati=
    mkdir -p "$cartella/modules" "$cartella/log"
    cp /etc/speech-dispatcher/modules/espeak-ng.conf "$cartella/modules/"
    cat >"$cartella/speechd.conf" <<EOF
LogLevel 3
LogDir "$cartella/log"
AudioOutputMethod "pulse"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
EOF
    if [ "${2:-}" = --senza-italiano ]; then
        # espeak-ng's data as installed, but for the Italian language and
        # its dictionary.
        local origine=/usr/lib/x86_64-linux-gnu/espeak-ng-data voce
        [ -d "$origine" ] || origine=$(dirname "$(find /usr/lib /usr/share -name it_dict -path '*espeak-ng-data*' -print -quit)")
        dati=$cartella/espeak/espeak-ng-data
        mkdir -p "$dati"
        for voce in "$origine"/*; do
            case $(basename "$voce") in lang | it_dict) ;; *) ln -s "$voce" "$dati/" ;; esac
        done
        cp -r "$origine/lang" "$dati/lang"
        find "$dati/lang" -name it -delete
    fi
    export SPEECHD_ADDRESS=unix_socket:$cartella/speechd.sock
    env HOME="$cartella" ${dati:+ESPEAK_DATA_PATH="$(dirname "$dati")"} \
        speech-dispatcher -s -t 0 -C "$cartella" -S "$cartella/speechd.sock" -L "$cartella/log" \
        -P "$cartella/speechd.pid" >"$cartella/speechd.err" 2>&1 &
    processi+=($!)
    for _ in $(seq 300); do [ -S "$cartella/speechd.sock" ] && break; sleep 0.1; done
    [ -S "$cartella/speechd.sock" ] || fallito "speech-dispatcher did not start: $(tail -3 "$cartella/speechd.err")"
}

registra() {
    parec -d prova.monitor --raw "${suono_formato[@]}" >"$1" 2>"$1.err" &
    registratore=$!
    processi+=($registratore)
    # Recording from the moment the server counts the stream.
    for _ in $(seq 100); do pactl list short source-outputs 2>/dev/null | grep -q . && return; sleep 0.1; done
    fallito "parec does not record: $(cat "$1.err")"
}

ferma_registrazione() {
    ferma "$registratore"
}

durata_suono() {
    [ -s "$1" ] || { echo 0; return; }
    sox "${suono_sox[@]}" "$1" -n silence 1 0.02 1% reverse silence 1 0.02 1% reverse stat 2>&1 |
        sed -n 's/^Length (seconds): *//p'
}
