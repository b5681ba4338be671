"""Putting answers right as a user does at full speed: keys typed by xdotool
with no pause, the replacement's box answered by Alt and its letter once it
shows. The memory is checked byte for byte, the answer box's colour on the
screen, its text and description through AT-SPI (pyatspi).
    correzione.py PID CATTURA LINGUA    (in the memory's directory)"""
import subprocess
import sys
import time

import pyatspi

import atspi_finestra as prova
from atspi_finestra import aspetta, controlla, fallito, figli, tastiera_a, testo, xdotool

pid, cattura, lingua = int(sys.argv[1]), sys.argv[2], sys.argv[3]
SI = {"it": ("Sì", "alt+s"), "en": ("Yes", "alt+y")}[lingua]
VERDE, GIALLO, ROSSO = "#00ff00", "#ffff00", "#ff0000"
ESATTA = "Questa è la risposta di Tivarda: una risposta esatta, imparata per questa domanda"
prova.etichetta = lingua


def scrivi(testo):
    xdotool("type", "--delay", "0", testo)


def tasti(*nomi):
    xdotool("key", "--delay", "0", *nomi)


def record(domanda, risposta):
    d, r = domanda.encode("cp1252")[:60], risposta.encode("cp1252")[:60]
    return bytes([len(d)]) + d.ljust(60, b"\0") + bytes([len(r)]) + r.ljust(60, b"\0")


def memoria():
    with open("memoria.kvn", "rb") as file:
        return file.read()


def aspetta_memoria(attesa, cosa):
    controlla(aspetta(lambda: memoria() == attesa) is not None,
              "%s: the memory is %d bytes, not the %d expected" % (cosa, len(memoria()), len(attesa)))


def finestre():
    return prova.finestre(pid)


def finestra(titolo):
    return prova.finestra(pid, titolo)


# The conversation, its answer box, and where its colour is seen.
conversazione = aspetta(lambda: finestra("Tivarda ver 1.0"), 20)
if conversazione is None:
    sys.exit("FAILED (%s): no window of the program on the accessibility bus" % lingua)
risposta = aspetta(lambda: next(f for f in conversazione if f.getRole() == pyatspi.ROLE_TEXT and f.name == "Risposta"))
if risposta is None:
    sys.exit("FAILED (%s): no answer box" % lingua)
x_finestra = xdotool("search", "--sync", "--pid", str(pid), "--name", "^Tivarda ver 1\\.0$").split()[0]
if not tastiera_a(x_finestra):
    sys.exit("FAILED (%s): the window does not get the keyboard" % lingua)
time.sleep(0.3)
larghezza = int(dict(r.split("=") for r in xdotool("getwindowgeometry", "--shell", x_finestra).split())["WIDTH"])


def colore():
    # The layout is 613 pixels wide; the window scales it to the screen.
    punto = [str(583 * larghezza // 613), str(118 * larghezza // 613)]
    return subprocess.run([cattura, "--colore", *punto, x_finestra], capture_output=True, text=True).stdout.strip()


def mostra(atteso, tinta, cosa):
    """The answer box shows the text in the colour, and says the kind."""
    controlla(aspetta(lambda: colore() == tinta) is not None, "%s: the answer box is %s, not %s" % (cosa, colore(), tinta))
    controlla(aspetta(lambda: testo(risposta) == atteso) is not None,
              "%s: the answer box reads %r, not %r" % (cosa, testo(risposta), atteso))


def stato():
    """What the window shows, for a failure: each box's text, and the focus."""
    caselle = ["%s %r" % (f.name or "?", testo(f)[-120:]) for f in figli(conversazione)
               if f.getRole() == pyatspi.ROLE_TEXT]
    fuoco = [f.name or str(f.getRole()) for w in finestre() for f in figli(w)
             if pyatspi.STATE_FOCUSED in f.getState().getStates()]
    return "%s; the focus on %s" % ("; ".join(caselle), fuoco or "nothing")


def scatola():
    """The replacement's box, once it shows, and its Yes button's name."""
    x = aspetta(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^tivarda$"],
                                       capture_output=True, text=True).stdout.split())
    if not x:
        return None
    bottoni = [b.name for w in finestre() for b in figli(w) if b.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    controlla(SI[0] in bottoni, "the box's buttons are %r, no %r" % (bottoni, SI[0]))
    time.sleep(0.5)  # the box seen, as a person would see it before answering
    return x


def rispondi(tasto):
    tasti(tasto)
    if not aspetta(lambda: not subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^tivarda$"],
                                              capture_output=True).stdout.strip()):
        fallito("%s did not close the box" % tasto)


def correggi(nuova):
    """Alt+T, the menu's last entry, and the new answer typed once the box
    for it has the focus: keys typed while the menu still holds the
    keyboard are the menu's."""
    tasti("alt+t", "Up", "Return")
    if not aspetta(lambda: {pyatspi.STATE_FOCUSED, pyatspi.STATE_EDITABLE} <= set(risposta.getState().getStates())):
        fallito("«Correggi questa risposta...» gave the answer box no focus: " + stato())
    time.sleep(0.1)  # the menu's hold on the keyboard, let go as it closed, ends at the X server
    scrivi(nuova)
    tasti("Return")


attesa = memoria()

# An exact answer on a fresh start, put right from the portrait's menu. No
# keeps it, and the box shows what she answers while the question is open
# and after it; Yes puts the new one in its place. Whatever opened in the
# box's place is closed with Esc, for the checks after these.
scrivi("ciao")
tasti("Return")
mostra("CIAO, COME STAI?", VERDE, "a fresh start's exact answer")
correggi("salve")
if scatola() or fallito("«Correggi questa risposta...» and a new answer asked nothing: " + stato()):
    mostra("CIAO, COME STAI?", VERDE, "while the replacement is asked")
    controlla(risposta.description == ESATTA, "while asked, the description is %r" % risposta.description)
    rispondi("alt+n")
    mostra("CIAO, COME STAI?", VERDE, "after No")
    controlla(risposta.description == ESATTA, "after No, the description is %r" % risposta.description)
    aspetta_memoria(attesa, "after No")
    correggi("salve")
    if scatola() or fallito("a second correction asked nothing: " + stato()):
        rispondi(SI[1])
        attesa = record("CIAO", "SALVE")
        aspetta_memoria(attesa, "after Yes")
        scrivi("ciao")
        tasti("Return")
        mostra("SALVE", VERDE, "the corrected answer")
else:
    tasti("Escape")
    time.sleep(0.5)
    tastiera_a(x_finestra)

# A question past 60 characters comes back exact, and Tab and Enter on it
# copy nothing; the lesson after them comes right after.
lunga = "perche il cielo di sera si fa rosso quando il sole tramonta dietro le montagne lontane"
scrivi(lunga)
tasti("Return", "alt+m")
scrivi("per la luce")
tasti("Return")
attesa += record(lunga.upper(), "PER LA LUCE")
aspetta_memoria(attesa, "a long question taught")
scrivi("buongiorno")
tasti("Return")
mostra("NON HO CAPITO LA DOMANDA", ROSSO, "a question between")
scrivi(lunga)
tasti("Return")
mostra("PER LA LUCE", VERDE, "the long question asked again")
tasti("Tab", "Return")
scrivi("quanti anni hai")
tasti("Return", "alt+m")
scrivi("mille")
tasti("Return")
attesa = memoria() if memoria()[:len(attesa)] != attesa else attesa  # one fault, not every one after it
attesa += record("QUANTI ANNI HAI", "MILLE")
aspetta_memoria(attesa, "Tab and Enter on the long question's answer, then a lesson")

# Her answer for a question not understood is no lesson, in any case: by
# the button, and typed over her answer in the box open since the first
# lesson. Refused, it stays in the answer box: Shift+Tab goes back.
attesa = memoria()
scrivi("come ti chiami")
tasti("Return", "alt+m")
scrivi("non ho capito la domanda")
tasti("Return", "shift+Tab")
scrivi("come ti chiami")
tasti("Return", "Tab")
scrivi("Non Ho Capito La Domanda")
tasti("Return", "shift+Tab")
scrivi("buongiorno")
tasti("Return")
mostra("NON HO CAPITO LA DOMANDA", ROSSO, "a question between")
scrivi("come ti chiami")
tasti("Return")
mostra("NON HO CAPITO LA DOMANDA", ROSSO, "a question taught her answer for not understanding")
aspetta_memoria(attesa, "after teaching «non ho capito la domanda»")

prova.esci("putting answers right under Xvfb (%s)" % lingua)
