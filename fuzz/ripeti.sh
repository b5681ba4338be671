#!/bin/bash
# Runs a fuzz target once on each of its committed inputs (the seeds and
# the inputs of faults once found); fails on any finding.
#   ripeti.sh TARGET CORPUS_DIR
set -euo pipefail
shopt -s nullglob
ingressi=("$2"/*)
[ ${#ingressi[@]} -gt 0 ] || { echo "no inputs in $2" >&2; exit 1; }
exec "$1" -close_fd_mask=1 "${ingressi[@]}"
