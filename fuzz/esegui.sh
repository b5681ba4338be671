#!/bin/bash
# Fuzzes each target for SECONDS from its committed corpus, with a fixed
# seed; new inputs go to a scratch corpus in the build directory, never
# into fuzz/corpus. Says for each target, on one line, how many inputs it
# ran a minute. Fails on the first finding and says where its input is:
# once the fault is fixed, that input goes into fuzz/corpus/TARGET/ so that
# the replay keeps it from coming back.
#   esegui.sh BUILD_DIR SECONDS [TARGET...]
set -euo pipefail
build=$1 secondi=$2
shift 2
sorgenti=$(cd "$(dirname "$0")" && pwd)
bersagli=("$@")
[ ${#bersagli[@]} -gt 0 ] || bersagli=(fuzz_rispondi fuzz_dividi fuzz_kvn)

declare -A lunghezza=([fuzz_rispondi]=2048 [fuzz_dividi]=512 [fuzz_kvn]=2048)
for bersaglio in "${bersagli[@]}"; do
    lavoro=$build/fuzz/$bersaglio
    mkdir -p "$lavoro/corpus"
    inizio=$(date +%s%N)
    if ! "$build/$bersaglio" -seed=1 -max_total_time="$secondi" -max_len="${lunghezza[$bersaglio]:-2048}" \
            -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -close_fd_mask=1 \
            -artifact_prefix="$lavoro/" "$lavoro/corpus" "$sorgenti/corpus/$bersaglio" 2>"$lavoro/log"; then
        tail -n 60 "$lavoro/log" >&2
        echo "FAULT found by $bersaglio; its input: $(ls -t "$lavoro"/crash-* "$lavoro"/leak-* "$lavoro"/timeout-* "$lavoro"/oom-* 2>/dev/null | head -1)" >&2
        exit 1
    fi
    # Over the whole run, the committed inputs' first replay included.
    millisecondi=$(( ($(date +%s%N) - inizio) / 1000000 ))
    eseguiti=$(grep -a '^stat::number_of_executed_units' "$lavoro/log" | awk '{print $2}' || true)
    nuovi=$(grep -a '^stat::new_units_added' "$lavoro/log" | awk '{print $2}' || true)
    echo "$bersaglio: $(( ${eseguiti:-0} * 60000 / (millisecondi > 0 ? millisecondi : 1) )) inputs a minute" \
         "(${eseguiti:-0} in $(( millisecondi / 1000 )) s, ${nuovi:-0} new)"
done
