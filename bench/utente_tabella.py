"""The table of bench/utente.sh: hyperfine's results for each size, in the
working directory, as one Markdown table with each measure beside its goal.
A figure past its goal is marked with an asterisk."""
import json
import sys


def cifra(x, decimali=0):
    return f"{x:,.{decimali}f}".replace(",", " ").replace(".", ",").replace(" ", ".")


def tempi(file):
    return {r["command"]: r["median"] for r in json.load(open(file))["results"]}


def misure(record):
    """Each measure as (name, value, unit, goal or None), for one size."""
    d, c = tempi(f"domande-{record}.json"), tempi(f"comandi-{record}.json")
    byte = int(open(f"byte-{record}.txt").read())
    kb = {}
    for riga in open(f"risorse-{record}.txt"):
        nome, _, valore = riga.rstrip("\n").rpartition(" ")
        kb[nome] = int(valore)
    lettura, copia = d["cat"], c["copia"]
    partenza = d["chiedi, nessuna domanda"]
    fuori = []
    fuori.append(("una lettura del file (cat)", lettura * 1000, "ms", None))
    fuori.append(("una copia durevole (cat in un file nuovo, sync)", copia * 1000, "ms", None))
    fuori.append(("partenza di kvn chiedi, senza domande", partenza / lettura, "letture", None))
    for tipo in ("esatta", "simile", "non capita"):
        fuori.append((f"prima domanda di kvn chiedi, {tipo}", (d[f"chiedi, {tipo}"] - partenza) / lettura, "letture", 1.0))
    fuori.append(("la seconda di due domande di fila", (d["chiedi, due di fila"] - d["chiedi, esatta"]) / lettura, "letture", 1.5))
    fuori.append(("400 domande in un kvn chiedi", (d["chiedi, 400 domande"] - partenza) / lettura, "letture", 12))
    fuori.append(("partenza della finestra", d["finestra, partenza"] / lettura, "letture", None))
    for tipo in ("esatta", "simile", "non capita"):
        fuori.append((f"prima risposta della finestra, {tipo}", (d[f"finestra, {tipo}"] - d["finestra, partenza"]) / lettura, "letture", 1.0))
    # With her voice on, its engine made meanwhile: the same start and answer.
    fuori.append(("partenza della finestra con la voce", d["finestra con la voce, partenza"] / lettura, "letture", None))
    fuori.append(("prima risposta della finestra con la voce, esatta",
                  (d["finestra con la voce, esatta"] - d["finestra con la voce, partenza"]) / lettura, "letture", 1.0))
    for nome in [k for k in c if k not in ("cat", "copia")]:
        t = c[nome]
        if nome.startswith("importa"):
            fuori.append((nome, t / copia, "copie durevoli", 3))
            fuori.append((f"{nome}, memoria tenuta", kb[nome] / 1024, "MB", 64))
        elif nome.startswith("unisci"):
            fuori.append((nome, t / copia, "copie durevoli", None))
        else:
            fuori.append((nome, t / c["cat"], "letture", 15 if nome == "statistiche" else 10 if nome.startswith(("elenca", "esporta")) else None))
        if nome in ("statistiche", "unisci senza doppioni"):
            fuori.append((f"{nome}, memoria tenuta", kb[nome] * 1024 / byte, "del file", 0.25))
    return fuori


def cella(valore, unita, obiettivo):
    decimali = 0 if unita in ("ms", "MB") else 2 if valore < 10 else 1
    testo = f"{cifra(valore, decimali)}"
    return testo + (" *" if obiettivo is not None and valore > obiettivo else "")


record = [int(r) for r in sys.argv[1:]]
tutte = {r: misure(r) for r in record}
print("| misura | " + " | ".join(f"{cifra(r)} record" for r in record) + " | obiettivo |")
print("|---|" + "---|" * len(record) + "---|")
for i, (nome, _, unita, obiettivo) in enumerate(tutte[record[0]]):
    celle = [cella(tutte[r][i][1], unita, obiettivo) for r in record]
    meta = f"≤ {cifra(obiettivo, 0 if obiettivo == int(obiettivo) else 2)} {unita}" if obiettivo is not None else unita
    print(f"| {nome} | " + " | ".join(celle) + f" | {meta} |")
