"""What Orca says of the window, from its debug file, as xdotool types at
it: where the keyboard is at start, each answer with its kind while the
focus stays in the question box, each key echoed once, the teaching mode
and its end, the notes after a lesson, and the portrait's menu, found in
the accessible tree while it is open.
    lettore_schermo.py PID ORCA_LOG"""
import os
import re
import sys
import time

import pyatspi

import atspi_finestra as prova
from atspi_finestra import controlla, figli, xdotool

pid = int(sys.argv[1])
registro = sys.argv[2]
DETTO = re.compile(r"SPEECH OUTPUT: '(.*)'\s*(\{.*|\[.*)?$")


def detti():
    """Everything Orca has said so far, in order."""
    with open(registro, encoding="utf-8", errors="replace") as f:
        return [m.group(1) for m in map(DETTO.search, f) if m]


class Ascolto:
    """What Orca says from now on."""

    def __init__(self):
        self.inizio = len(detti())

    def nuovi(self):
        return detti()[self.inizio:]

    def aspetta(self, *pezzi, secondi=30):
        """The first thing said that holds every piece, or None."""
        fine = time.time() + secondi
        while time.time() < fine:
            for frase in self.nuovi():
                if all(p in frase for p in pezzi):
                    return frase
            time.sleep(0.1)
        return None


def scrivi(testo):
    # At a typist's pace: each key is echoed as it goes down.
    xdotool("type", "--delay", "120", testo)
    quiete()


def quiete(secondi=60):
    """Waits until Orca has dealt with what it was told: its debug file,
    which it writes as it handles each event, still for a second and a half.
    Orca drops a notification while more than a hundred events wait (a
    "deluge"), which a long text typed on a loaded machine can make."""
    fine, ultima, ferma = time.time() + secondi, -1, time.time()
    while time.time() < fine:
        dimensione = os.path.getsize(registro)
        if dimensione != ultima:
            ultima, ferma = dimensione, time.time()
        elif time.time() - ferma >= 1.5:
            return
        time.sleep(0.1)


def chiedi(domanda, *attesi, cosa):
    ascolto = Ascolto()
    scrivi(domanda)
    xdotool("key", "Return")
    frase = ascolto.aspetta("notification", *attesi)
    controlla(frase is not None, "%s: Orca said %r" % (cosa, ascolto.nuovi()))
    # Heard where the user is: the focus never went to the answer box.
    controlla(not any(f.startswith("Risposta") for f in ascolto.nuovi()),
              "%s: the focus went to the answer box: %r" % (cosa, ascolto.nuovi()))
    return ascolto


def menu_aperto():
    """The popup menu under the conversation's window, if one is open."""
    finestra = prova.finestra(pid, "Tivarda ver 1.0")
    return next((o for o in figli(finestra) if o.getRole() == pyatspi.ROLE_POPUP_MENU), None) if finestra else None


# At start: the window, then where the keyboard is.
avvio = Ascolto()
avvio.inizio = 0
controlla(avvio.aspetta("Tivarda ver 1.0", secondi=60) is not None, "the window was not announced: %r" % detti())
xdotool("search", "--sync", "--pid", str(pid), "--name", "^Tivarda ver 1\\.0$", "windowactivate", "--sync")
controlla(avvio.aspetta("Domanda", secondi=30) is not None, "the question box was not announced at start: %r" % detti())
time.sleep(1)

# An exact answer, each letter echoed once: a box that puts the capital in
# place of the whole text has the growing text read back ("CI", "CIA").
ascolto = chiedi("ciao", "CIAO, COME STAI?", "Risposta esatta", cosa="an exact answer")
echi = [f for f in ascolto.nuovi() if not f.startswith("notification")]
for lettera in "ciao":
    controlla(echi.count(lettera + " ") == 1, "%r was not echoed once: %r" % (lettera, echi))
controlla(not any(f.strip() in ("CI", "CIA", "C I", "I", "A") for f in echi), "the text was read back: %r" % echi)

chiedi("ciao!", "CIAO, COME STAI?", "Risposta simile", cosa="a similar answer")
chiedi("quanti anni hai", "NON HO CAPITO LA DOMANDA", "Non ha capito", cosa="a question not understood")

# The teaching mode, a lesson and the note that it was stored, cut to 60.
ascolto = Ascolto()
xdotool("key", "alt+m")
controlla(ascolto.aspetta("Scrivi qui la nuova risposta") is not None,
          "the teaching mode was not heard: %r" % ascolto.nuovi())
lunga = "ne ho cento e ventidue come la lunghezza di un record della memoria"
ascolto = Ascolto()
scrivi(lunga)
xdotool("key", "Return")
controlla(ascolto.aspetta("notification", "Tivarda ha imparato", "QUANTI ANNI HAI", "NE HO CENTO",
                          "tagliata a 60 caratteri") is not None,
          "the lesson and its cut were not heard: %r" % ascolto.nuovi())
controlla(ascolto.aspetta("Domanda") is not None, "the end of the teaching mode was not heard: %r" % ascolto.nuovi())

# An empty lesson is refused, and told so.
ascolto = Ascolto()
xdotool("key", "alt+m")
ascolto.aspetta("Scrivi qui la nuova risposta")
xdotool("key", "Return")
controlla(ascolto.aspetta("notification", "una risposta vuota non si impara") is not None,
          "the empty lesson's refusal was not heard: %r" % ascolto.nuovi())
xdotool("key", "shift+Tab")

# A lesson for a question she answers already: the question box read out,
# and No leaves her answer, which is told.
chiedi("quanti anni hai", "NE HO CENTO", "Risposta esatta", cosa="the answer just taught")
ascolto = Ascolto()
xdotool("key", "alt+t")
ascolto.aspetta("Menu aperto")
xdotool("key", "Up")
ascolto.aspetta("Correggi questa risposta")
xdotool("key", "Return")
ascolto.aspetta("Scrivi qui la nuova risposta")
scrivi("dieci")
xdotool("key", "Return")
controlla(ascolto.aspetta("Vuoi che d'ora in poi risponda", "DIECI") is not None,
          "the question box was not read: %r" % ascolto.nuovi())
time.sleep(1)  # the box takes no key until the keyboard has been still a while
xdotool("key", "alt+n")
controlla(ascolto.aspetta("notification", "Lezione lasciata", "NE HO CENTO") is not None,
          "No and the answer left were not heard: %r" % ascolto.nuovi())

# The portrait's menu: its opening told, each entry read as the arrows
# reach it, the menu in the tree under the window while it is open.
ascolto = Ascolto()
xdotool("key", "alt+t")
controlla(ascolto.aspetta("notification", "Menu aperto") is not None, "the menu's opening was not heard: %r"
          % ascolto.nuovi())
xdotool("key", "Down")
controlla(ascolto.aspetta("Cancella tutta la memoria") is not None, "the first entry was not read: %r"
          % ascolto.nuovi())
xdotool("key", "Down")
controlla(ascolto.aspetta("Manda la memoria a Parvolenti") is not None, "the second entry was not read: %r"
          % ascolto.nuovi())
menu = menu_aperto()
controlla(menu is not None, "the open menu is not in the accessible tree")
if menu is not None:
    voci = [menu[i].name for i in range(menu.childCount)]
    controlla("Tivarda parla" in voci or "Correggi questa risposta..." in voci, "the menu's entries: %r" % voci)
xdotool("key", "Escape")

prova.esci("what Orca says")
