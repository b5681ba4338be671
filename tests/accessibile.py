"""What a screen reader hears of the window, through AT-SPI (pyatspi): the
window is a frame, the answer box read-only and not editable until it is
opened for a lesson, and its description tells the kind of answer the
colour shows. Drives the window with xdotool.
    accessibile.py PID"""
import sys
import time

import pyatspi

import atspi_finestra as prova
from atspi_finestra import casella, controlla, esci, tastiera_a, testo, xdotool

pid = int(sys.argv[1])


def aspetta(condizione, secondi=20):
    return prova.aspetta(condizione, secondi)


def finestra(titolo):
    return prova.finestra(pid, titolo)


def stati(oggetto):
    return set(oggetto.getState().getStates())


conversazione = aspetta(lambda: finestra("Tivarda ver 1.0"))
if conversazione is None:
    sys.exit("FAILED: no window of the program on the accessibility bus")
controlla(conversazione.getRole() == pyatspi.ROLE_FRAME, "the window's role is " + conversazione.getRoleName())

risposta = aspetta(lambda: casella(conversazione, "Risposta"))
if risposta is None:
    sys.exit("FAILED: no answer box")
s = stati(risposta)
controlla(pyatspi.STATE_READ_ONLY in s, "the answer box is not read-only at start")
controlla(pyatspi.STATE_EDITABLE not in s, "the answer box is editable at start")
controlla(testo(risposta) == "", "the answer box reads %r at start" % testo(risposta))
controlla(risposta.description == "Questa è la risposta di Tivarda",
          "the answer box's description at start: %r" % risposta.description)

x_finestra = xdotool("search", "--sync", "--pid", str(pid), "--name", "^Tivarda ver 1\\.0$").split()[0]
if not tastiera_a(x_finestra):
    sys.exit("FAILED: the window does not get the keyboard")
time.sleep(0.3)
casi = [
    ("ciao", "risposta esatta", "CIAO, COME STAI?"),
    ("quanti anni hai", "non ha capito", "NON HO CAPITO LA DOMANDA"),
    ("ciao!", "risposta simile", "CIAO, COME STAI?"),
]
for domanda, detto, atteso in casi:
    xdotool("type", "--delay", "0", domanda)
    xdotool("key", "Return")
    # The description changes with the answer's text.
    controlla(aspetta(lambda: testo(risposta) == atteso) is not None,
              "after %r the answer box reads %r" % (domanda, testo(risposta)))
    controlla(detto in risposta.description, "after %r the description is %r" % (domanda, risposta.description))
    s = stati(risposta)
    controlla(pyatspi.STATE_READ_ONLY in s and pyatspi.STATE_EDITABLE not in s,
              "after %r the answer box is editable" % domanda)

# Opened for a lesson, the box (named by its label as it reads then) is editable.
xdotool("key", "alt+m")
xdotool("type", "--delay", "0", "come stai")
nuova = aspetta(lambda: casella(conversazione, "Scrivi qui la nuova risposta"))
controlla(nuova is not None, "no answer box open for a lesson")
if nuova is not None:
    controlla(aspetta(lambda: testo(nuova) == "COME STAI") is not None,
              "the box open for a lesson reads %r" % testo(nuova))
    s = stati(nuova)
    controlla(pyatspi.STATE_EDITABLE in s and pyatspi.STATE_READ_ONLY not in s,
              "the box open for a lesson is not editable, or still read-only")

# The notes are a frame too.
xdotool("key", "F1")
consigli = aspetta(lambda: finestra("Consigli per l'uso"))
controlla(consigli is not None, "F1 showed no notes on the accessibility bus")
if consigli is not None:
    controlla(consigli.getRole() == pyatspi.ROLE_FRAME, "the notes' role is " + consigli.getRoleName())

esci("screen reader through AT-SPI")
