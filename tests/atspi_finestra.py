"""What the scripts that drive the real window share: the tally of the
checks, waiting for a condition, xdotool and the keyboard, and the
program's windows and controls on the accessibility bus (pyatspi).
    import atspi_finestra as prova"""
import subprocess
import sys
import time

import pyatspi

falliti = []
etichetta = ""  # said with each failure: the desktop's language, say


def fallito(cosa):
    falliti.append(cosa)
    print("FAILED%s: %s" % (" (%s)" % etichetta if etichetta else "", cosa), file=sys.stderr)


def controlla(vero, cosa):
    if not vero:
        fallito(cosa)
    return vero


def esci(titolo):
    """The tally, then the exit status: 1 when a check failed."""
    print("%s: %d passed, %d failed" % (titolo, 0 if falliti else 1, 1 if falliti else 0))
    sys.exit(1 if falliti else 0)


def aspetta(condizione, secondi=10):
    """The condition's first true value within the time, or None."""
    fine = time.time() + secondi
    while time.time() < fine:
        try:
            valore = condizione()
            if valore:
                return valore
        except Exception:  # the program's objects may not be on the bus yet
            pass
        time.sleep(0.1)
    return None


def xdotool(*argomenti):
    return subprocess.run(["xdotool", *argomenti], check=True, capture_output=True, text=True).stdout


def tastiera_a(x_finestra):
    """The keyboard given to an X window, and whether X says it has it. A
    window is found by its name a moment before it shows, and the window
    manager frames it a moment after: focusing it then is an X error."""
    for _ in range(100):
        subprocess.run(["xdotool", "windowfocus", "--sync", x_finestra], capture_output=True)
        if subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout.strip() == x_finestra:
            return True
        time.sleep(0.1)
    return False


def figli(oggetto):
    """Every object under this one, depth first."""
    for figlio in oggetto:
        if figlio is not None:
            yield figlio
            yield from figli(figlio)


def finestre(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            yield from (w for w in app if w is not None)


def finestra(pid, titolo):
    return next((w for w in finestre(pid) if w.name == titolo), None)


def casella(finestra, nome):
    """A window's edit box, by the name its label gives it."""
    return next((f for f in finestra if f is not None and f.getRole() == pyatspi.ROLE_TEXT and f.name == nome), None)


def testo(oggetto):
    return oggetto.queryText().getText(0, -1)
