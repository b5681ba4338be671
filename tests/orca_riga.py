"""Orca as installed, with its debug file written a line at a time (it opens
it with Python's default buffering, and what it said would reach the file
only in blocks). Its arguments are Orca's, with --debug-file=FILE.
    orca_riga.py ARG..."""
import builtins
import sys

ORCA = "/usr/bin/orca"


def apri(nome, modo="r", *argomenti, **chiavi):
    if "w" in modo and not argomenti and "buffering" not in chiavi:
        chiavi["buffering"] = 1
    return builtins.open(nome, modo, *argomenti, **chiavi)


sys.path.pop(0)  # this folder: none of its files is a module of Orca's
sys.argv = [ORCA, "--debug"] + sys.argv[1:]
with open(ORCA, encoding="utf-8") as sorgente:
    codice = compile(sorgente.read(), ORCA, "exec")
exec(codice, {"__name__": "__main__", "__file__": ORCA, "open": apri})
