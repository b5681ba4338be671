#!/bin/bash
# Installs the Debian packages the build and the tests need, when missing:
#   pacchetti.sh "PACKAGES" "WITHOUT_RECOMMENDS"
# the second list without what its packages recommend. A package whose
# triggers are still to run (man-db's, after any install) is installed. When
# another apt-get or an updating desktop holds apt's locks, this waits for
# them instead of failing.
set -u -o pipefail
pacchetti=$1
senza_consigliati=${2:-}
attesa=${ATTESA_APT:-600}  # seconds to wait for a lock, at most
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo

mancanti() {
    for p in "$@"; do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null |
            grep -Eq '^(install|hold) ok (installed|triggers-pending|triggers-awaited)$' || echo "$p"
    done
}

# dpkg's lock is waited for by apt itself; the package lists' lock, taken by
# apt-get update, is not: it is tried again every few seconds.
apt() {
    local fine=$(($(date +%s) + attesa)) registro
    registro=$(mktemp)
    while :; do
        $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$attesa" "$@" 2>&1 | tee "$registro"
        local stato=$?
        if [ $stato -eq 0 ] || ! grep -q '^E: Could not get lock' "$registro" || [ "$(date +%s)" -ge "$fine" ]; then
            rm -f "$registro"
            return $stato
        fi
        echo "apt è occupato da un altro programma: si aspetta che finisca..."
        sleep "${PAUSA_APT:-5}"
    done
}

# shellcheck disable=SC2086  # the lists are words
mancano=$(mancanti $pacchetti)
# shellcheck disable=SC2086
mancano_senza=$(mancanti $senza_consigliati)
[ -n "$mancano$mancano_senza" ] || exit 0
echo "Installing:" $mancano $mancano_senza
apt update -q || exit 1
# shellcheck disable=SC2086
[ -z "$mancano" ] || apt install -y -q $mancano || exit 1
# shellcheck disable=SC2086
[ -z "$mancano_senza" ] || apt install -y -q --no-install-recommends $mancano_senza || exit 1
