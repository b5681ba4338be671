# Orca started for a test, read with "." inside a D-Bus session of the
# test's own, in a PID namespace of its own (Orca waits for, or with
# --replace ends, every other Orca of the same user it can see: never
# --replace here). Its debug file, $1/orca.log, is written line by line,
# so that what it said is there as it says it.
#   avvia_orca DIR
avvia_orca() {
    local cartella=$1 tentativo
    # Orca is started again when it finds no desktop: the accessibility bus
    # it starts on demand may not answer yet on a loaded machine.
    for tentativo in 1 2 3; do
        /usr/bin/python3 "$qui/orca_riga.py" -u "$cartella/orca" --debug-file="$cartella/orca.log" \
            >"$cartella/orca.err" 2>&1 &
        orca=$!
        for _ in $(seq 600); do
            grep -q "SPEECH OUTPUT: 'Screen reader on" "$cartella/orca.log" 2>/dev/null && return 0
            kill -0 $orca 2>/dev/null || break
            sleep 0.1
        done
        kill $orca 2>/dev/null || true
        wait $orca 2>/dev/null || true
    done
    echo "FAILED: Orca did not start: $(tail -3 "$cartella/orca.err")" >&2
    cat "$cartella/orca.err" >&2
    exit 1
}
