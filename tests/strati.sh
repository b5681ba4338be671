#!/bin/bash
# The layers' arrows, checked on the sources: each rule names who may not
# include what. Fails with every include that runs the wrong way.
#   strati.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 2

sorgenti() { find "$@" -name '*.cpp' -o -name '*.h' 2>/dev/null; }
sbagliati=0
# regola DESCRIPTION PATTERN FILES...: every include of FILES matching PATTERN
# is wrong, but a line ("file:line:text") that matches $ammesso when set.
regola() {
    local descrizione=$1 modello=$2
    shift 2
    local trovati
    trovati=$(sorgenti "$@" | xargs -r grep -HnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($modello)" || true)
    if [ -n "${ammesso:-}" ] && [ -n "$trovati" ]; then
        trovati=$(echo "$trovati" | grep -vE "$ammesso" || true)
    fi
    if [ -n "$trovati" ]; then
        echo "$descrizione:" >&2
        echo "$trovati" | sed 's/^/  /' >&2
        sbagliati=1
    fi
}

qt='Q[A-Za-z]*[>.]|Qt[A-Za-z]*/'
regola "a Qt header outside platform/finestre, tools, tests, fuzz, bench and the drawing tool" "$qt" \
    core ui platform/sistema Prog_Tivarda.cpp
regola "core/ uses platform/ beyond its system layer, or ui/, or tools/" 'platform/finestre/|platform/[A-Za-z]+\.h|ui/|tools/' core
# The window layer adapts the memory's text to its strings, and takes nothing else of the core.
ammesso='^platform/finestre/[^:]+:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"core/TestoMemoria\.h"' \
    regola "platform/ uses the program above it" 'core/|ui/|tools/' platform
regola "the system layer uses the window layer" 'platform/finestre/' platform/sistema
regola "tools/ uses the window layer" 'ui/|platform/finestre/' tools
regola "ui/ is used by more than the program and its tests" 'ui/' core platform tools fuzz bench
exit $sbagliati
