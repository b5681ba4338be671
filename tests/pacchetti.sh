#!/bin/bash
# make's set-up (dist/pacchetti.sh) on a machine that is updating itself:
# with dpkg-query, apt-get and sudo of the test's own on the PATH, a package
# waiting for its triggers counts as installed, and a lock that another
# apt-get holds is waited for, not a failure.
set -u
script=$1/dist/pacchetti.sh
finto=$(mktemp -d)
trap 'rm -rf "$finto"' EXIT
errori=0

cat >"$finto/dpkg-query" <<'FINE'
#!/bin/bash
stato=$(grep "^${@: -1} " "$STATI" | cut -d' ' -f2-)
[ -n "$stato" ] || exit 1
echo "$stato"
FINE
# apt-get: refused for the lists' lock as many times as $OCCUPATO says.
cat >"$finto/apt-get" <<'FINE'
#!/bin/bash
echo "$*" >>"$CHIAMATE"
n=$(cat "$OCCUPATO")
if [ "$n" -gt 0 ]; then
    echo $((n - 1)) >"$OCCUPATO"
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 1 (apt-get)" >&2
    exit 100
fi
FINE
printf '#!/bin/sh\nexec "$@"\n' >"$finto/sudo"
chmod +x "$finto"/*
export STATI=$finto/stati CHIAMATE=$finto/chiamate OCCUPATO=$finto/occupato PAUSA_APT=0.1
PATH=$finto:$PATH

prova() {  # NAME EXPECTED_CALLS
    local chiamate
    chiamate=$(cat "$CHIAMATE" 2>/dev/null)
    if [ "$chiamate" != "$2" ]; then
        echo "FALLITO $1: apt-get chiamato con"$'\n'"$chiamate"$'\n'"invece di"$'\n'"$2"
        errori=1
    fi
    rm -f "$CHIAMATE"
}

printf 'man-db install ok triggers-pending\ncmake install ok installed\nxvfb hold ok installed\n' >"$STATI"
echo 0 >"$OCCUPATO"
bash "$script" "man-db cmake" "xvfb" >/dev/null || errori=1
prova "pacchetti installati o in attesa dei trigger" ""

echo "gcc deinstall ok config-files" >>"$STATI"
echo 2 >"$OCCUPATO"
bash "$script" "man-db gcc" "" >/dev/null || { echo "FALLITO: il lock occupato è un errore"; errori=1; }
prova "lock occupato due volte" "-o DPkg::Lock::Timeout=600 update -q
-o DPkg::Lock::Timeout=600 update -q
-o DPkg::Lock::Timeout=600 update -q
-o DPkg::Lock::Timeout=600 install -y -q gcc"

# Waiting has its end: a lock never released is a failure, in time.
echo 1000 >"$OCCUPATO"
if ATTESA_APT=1 bash "$script" "gcc" "" >/dev/null 2>&1; then echo "FALLITO: un lock mai lasciato"; errori=1; fi
rm -f "$CHIAMATE"

exit $errori
