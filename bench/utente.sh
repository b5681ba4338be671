#!/bin/bash
# The figures as a user meets them: each command a new process, timed from
# outside by hyperfine, beside cat of the same memory in the same run.
#   bench/utente.sh BUILD            memories of 1,000,000 and 3,000,000 records
#   BENCH_10M=1 bench/utente.sh ...  and one of 10,000,000 (1.2 GB, several minutes)
#   UTENTE_RECORD="200000" ...       other sizes
# It prints one table (bench/utente_tabella.py): the time of each command in
# reads of the file (its time divided by cat's), and for the commands that
# make or hold much, the memory they hold and the durable copies they cost
# (their time divided by that of cat into a new file and its sync), each
# beside its goal.
set -euo pipefail

build=$(cd "${1:?uso: utente.sh BUILD}" && pwd)
qui_script=$(cd "$(dirname "$0")" && pwd)
kvn=$build/kvn
for programma in "$kvn" "$build/genera_memoria" "$build/finestra_chiede"; do
    [ -x "$programma" ] || { echo "utente.sh: manca $programma (make bench lo costruisce)" >&2; exit 1; }
done
for comando in hyperfine python3 /usr/bin/time; do
    command -v "$comando" >/dev/null || { echo "utente.sh: manca $comando (make deps lo installa)" >&2; exit 1; }
done

record="1000000 3000000"
[ "${BENCH_10M:-}" != 1 ] || record+=" 10000000"
record=${UTENTE_RECORD:-$record}
cartella=$(mktemp -d "${TMPDIR:-/tmp}/tivarda-utente-XXXXXX")
trap 'rm -rf "$cartella"' EXIT

esatta="CHI HA SCRITTO LA DIVINA COMMEDIA?"
simile="DOVE ABITA ADESSO LA TUA FAMIGLIA"
ignota="SAI DIRMI CHE ORE SONO A TIMBUCTU, TIVARDA?"

# Runs hyperfine on the named commands, cat first; its results to FILE.json.
misura() {
    local uscita=$1 giri=$2; shift 2
    local argomenti=(--style basic --shell=bash --runs "$giri" --warmup 1 --export-json "$uscita"
                     -n cat "cat m.kvn >/dev/null")
    while [ $# -gt 0 ]; do argomenti+=(-n "$1" "$2"); shift 2; done
    hyperfine "${argomenti[@]}" >/dev/null
}

# The memory a command holds at most, as "NAME KB", appended to risorse.txt.
risorse() {
    local nome=$1; shift
    /usr/bin/time -o kb.txt -f '%M' bash -c "$* >/dev/null 2>&1"
    echo "$nome $(tail -1 kb.txt)" >>risorse.txt
}

for n in $record; do
    qui=$cartella/$n
    mkdir -p "$qui/finestra"
    cd "$qui"
    echo "== $n record: la memoria si fa" >&2
    "$build/genera_memoria" "$n" m.kvn
    ln m.kvn finestra/memoria.kvn
    # Four inputs for unisci, a quarter of the records each.
    split -d -b $((n / 4 * 122)) m.kvn parte.
    for formato in tsv csv json jsonl; do "$kvn" esporta m.kvn -o "m.$formato" --forza >/dev/null; done
    # 400 questions: stored ones, the same with their last word gone, and
    # ones nobody taught.
    "$kvn" elenca m.kvn | awk -F'\t' -v passo=$((n / 134)) \
        'NR % passo == 1 && conti < 134 { print $2; sub(/ [^ ]*$/, "", $2); print $2; print "CHE ORE SONO A TIMBUCTU " NR; conti++ }' |
        head -400 >domande.txt

    echo "== $n record: domande" >&2
    misura domande.json 5 \
        "chiedi, nessuna domanda" "'$kvn' chiedi -m m.kvn </dev/null" \
        "chiedi, esatta" "'$kvn' chiedi -m m.kvn '$esatta'" \
        "chiedi, simile" "'$kvn' chiedi -m m.kvn '$simile'" \
        "chiedi, non capita" "'$kvn' chiedi -m m.kvn '$ignota'" \
        "chiedi, due di fila" "'$kvn' chiedi -m m.kvn '$esatta' '$simile'" \
        "chiedi, 400 domande" "'$kvn' chiedi -m m.kvn <domande.txt" \
        "finestra, partenza" "cd finestra && '$build/finestra_chiede' 2>/dev/null" \
        "finestra, esatta" "cd finestra && '$build/finestra_chiede' '$esatta' 2>/dev/null" \
        "finestra con la voce, partenza" "cd finestra && '$build/finestra_chiede' --parla 2>/dev/null" \
        "finestra con la voce, esatta" "cd finestra && '$build/finestra_chiede' --parla '$esatta' 2>/dev/null" \
        "finestra, simile" "cd finestra && '$build/finestra_chiede' '$simile' 2>/dev/null" \
        "finestra, non capita" "cd finestra && '$build/finestra_chiede' '$ignota' 2>/dev/null"

    echo "== $n record: i comandi di chi raccoglie" >&2
    comandi=(copia "cat m.kvn >copia.kvn && sync copia.kvn")
    for formato in tsv csv json jsonl; do
        comandi+=("elenca $formato" "'$kvn' elenca m.kvn --formato $formato >/dev/null")
    done
    for formato in tsv csv json jsonl; do
        comandi+=("esporta $formato" "'$kvn' esporta m.kvn -o e.$formato --forza >/dev/null")
    done
    for formato in tsv csv json jsonl; do
        comandi+=("importa $formato" "'$kvn' importa m.$formato -o i.kvn --forza >/dev/null")
    done
    comandi+=(statistiche "'$kvn' statistiche m.kvn >/dev/null"
              "controlla" "'$kvn' controlla m.kvn >/dev/null"
              "unisci" "'$kvn' unisci parte.* -o u.kvn --forza >/dev/null"
              "unisci senza doppioni" "'$kvn' unisci --senza-doppioni parte.* -o u.kvn --forza >/dev/null")
    misura comandi.json 3 "${comandi[@]}"

    : >risorse.txt
    for formato in tsv csv json jsonl; do
        risorse "importa $formato" "'$kvn' importa m.$formato -o i.kvn --forza"
    done
    risorse statistiche "'$kvn' statistiche m.kvn"
    risorse "unisci senza doppioni" "'$kvn' unisci --senza-doppioni parte.* -o u.kvn --forza"
    risorse "chiedi, 400 domande" "'$kvn' chiedi -m m.kvn <domande.txt"

    mv domande.json "$cartella/domande-$n.json"
    mv comandi.json "$cartella/comandi-$n.json"
    mv risorse.txt "$cartella/risorse-$n.txt"
    stat -c %s m.kvn >"$cartella/byte-$n.txt"
    cd "$cartella"
    rm -rf "$qui"
done

cd "$cartella"
python3 "$qui_script/utente_tabella.py" $record
