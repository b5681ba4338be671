#!/bin/bash
# A memory through a real spreadsheet and back: kvn esporta writes a csv,
# headless LibreOffice Calc opens it and saves it as ODS, then the ODS as
# csv again, and kvn importa gives back the same texts, record for record.
# The texts are those a spreadsheet likes to read as something else:
# numbers, dates, times, currencies, percentages and truth values, alone,
# with apostrophes in front, among words, and made up at random from their
# pieces; then every character of code page 1252. Calc opens the csv in the
# languages whose words for dates kvn knows (English, Italian, German,
# French and Spanish), and saves it as UTF-8 with ",", and as Windows-1252
# with ";" as an Italian spreadsheet on Windows does.
# Last, esporta names the texts with a tab or a control character, which
# a spreadsheet does not keep.
#   foglio_calcolo.sh KVN
set -euo pipefail
kvn=$(realpath "$1")

for comando in soffice python3; do
    command -v $comando >/dev/null || { echo "$comando missing: skipped"; exit 77; }
done

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fallito() { echo "FAILED: $*" >&2; exit 1; }
cd "$dir"

# The texts, as a jsonl that importa makes the memory of.
python3 - > testi.jsonl <<'EOF'
import json, random

fissi = """2. | 1997. | 0012 | 1.000 | 1E5 | 12/03/2024 | FEB 1990 | € 100 | 1,5 | FUNZIONERÀ
0 | 00 | -0 | +0 | -5 | +5 | 5- | 5+ | (5) | .5 | ,5 | 5, | 5.0 | 5.00 | 1. | 12.30 | 12,30
1,000 | 1,000.5 | 1.000,5 | 1.234.567 | 1,234,567 | 1 000 | 1 000,5 | 1 000 | 1'000 | 1'000.5
9999999999999999999 | 1E-3 | 1E+5 | 1 E 5 | 5E | E5 | 1D5 | 0X10 | 1_000
1/2 | 3 1/2 | 1/2/3 | 2/3/4 | 03/24 | 3/2024 | 12.03.2024 | 12.03. | 3.4. | 1.5.2 | 3.4 | 3,4
2024-03-12 | 2024/03/12 | 2024.03.12 | 1-2 | 3-4 | 1-2-3 | 2024-03-12T10:00 | T10:00 | 10:00Z
12:30 | 12:30:15 | 10:30:15.5 | 1:2 | 12 PM | 12 AM | 12:30 PM | 12:30 A | 12:30P | 12A | 1 A | 1 P | 12H30
MARCH 3, 2024 | MONDAY, MARCH 3, 2024 | 12-MAR-2024 | MAR-12 | SEPT2 | MARCH1 | DEC1 | MAY 5 | JUNE 3
OCT 12 | 3 MARZO | MARZO 2024 | GIUGNO 3 | 12 GIU | GEN 2024 | GEN. 2024 | SET 2024 | SETT. 2024 | MAG 12
AGO 3 | OTT 2024 | DIC 24 | 1 MAR | 12 MAG 2024 | 12-DIC | MÄR 2024 | MÄRZ 2024 | MRZ 2024 | MARS 2024
FÉVR. 2024 | JANVIER 2024 | ENE 2024 | ABR 2024 | LUN 12 | LUNEDÌ 12 | MON 12 | 2024 MAR 1
TRUE | FALSE | VERO | FALSO | WAHR | FALSCH | VRAI | FAUX | VERDADERO | TRUE. | VERO  |  TRUE
€10 | 10 € | EUR 10 | USD 10 | £5 | ¥5 | $5 | ¤5 | ƒ5 | 50% | 50 % | %50 | 5‰ | $ | % | € | .
'12 | ''12 | 'CIAO | ' | '' | '=1+1 | '-5 | ''+ | ''@' | =1+1 | @A | #N/A | #DIV/0! | NAN | INF
 CIAO | CIAO  |   DUE  SPAZI   | 3 GATTI | 1ST | 2ND | 3RD MARCH | Q1 2024 | 12 UHR | 1½ | 20° | 1²
–5 | 5– | MARZO | GENNAIO | MAY | MAR. | A1 | 5 M | AD 2024 | 1 2 | 1 2 3 | 12 30 | 06 1234 5678"""
testi = [t.strip("\n") for riga in fissi.split("\n") for t in riga.split(" | ")]
testi += [t.strip() for t in testi if t.strip() != t]

# Made up from the pieces of values, with a few words that are none.
pezzi = ["0", "1", "12", "007", "2024", "1.5", "3,25", " ", " ", "\u00a0", ".", ",", "/", "-", ":", "'",
         "(", ")", "+", "%", "€", "$", "£", "E", "E", "AM", "PM", "A", "P", "T", "H", "MAR", "MARZO",
         "FEB", "SETT", "DEC", "MAI", "JUNI", "OTT", "LUN", "MON", "SAB", "VERO", "TRUE", "GATTO", "CIAO",
         "X", "#", "°"]
caso = random.Random(1252)
for _ in range(3000):
    testi.append("".join(caso.choice(pezzi) for _ in range(caso.randint(1, 6))))
testi += ["'" + t for t in testi[:400]]

# Every character of code page 1252 but the controls, 40 to a text.
cp1252 = bytes(b for b in range(0x20, 0x100) if b != 0x7F and b not in (0x81, 0x8D, 0x8F, 0x90, 0x9D))
segni = cp1252.decode("cp1252")
testi += [segni[i:i + 40] for i in range(0, len(segni), 40)]

testi = [t[:60] for t in testi]
for i in range(0, len(testi), 2):
    print(json.dumps({"domanda": testi[i], "risposta": testi[i + 1] if i + 1 < len(testi) else ""}))
EOF
"$kvn" importa testi.jsonl -o m.kvn >/dev/null 2>importa.err || { cat importa.err; fallito "the memory"; }
"$kvn" elenca --formato jsonl m.kvn >attesi.jsonl
"$kvn" esporta m.kvn -o m.csv >/dev/null 2>esporta.err || { cat esporta.err; fallito "esporta"; }
[ ! -s esporta.err ] || { cat esporta.err; fallito "esporta named a text without controls"; }

# soffice FILTER OUTDIR FILE...: one conversion, in a profile of its own.
soffice_() {
    timeout 180 soffice --headless --norestore "-env:UserInstallation=file://$dir/profilo" "$@" \
        >>soffice.log 2>&1 || { cat soffice.log; fallito "soffice $*"; }
}

# The settings: the language Calc opens kvn's csv in (a Windows language
# id), and the csv filter it saves with: UTF-8 (76) with "," (44), or
# Windows-1252 with ";" (59). In LibreOffice's numbering of character sets
# Windows-1252 is 1; 1252 is another one, without "€".
giri=("inglese:1033:44,34,76" "italiano:1040:59,34,1" "tedesco:1031:44,34,76" "francese:1036:44,34,76"
      "spagnolo:3082:59,34,1")
for giro in "${giri[@]}"; do
    IFS=: read -r nome lingua uscita <<<"$giro"
    mkdir -p "$nome"
    cp m.csv "$nome/$nome.csv"
    soffice_ "--infilter=Text - txt - csv (StarCalc):44,34,76,1,,$lingua" --convert-to ods --outdir "$nome/ods" "$nome/$nome.csv"
    [ -s "$nome/ods/$nome.ods" ] || fallito "$nome: no ODS"
    soffice_ --convert-to "csv:Text - txt - csv (StarCalc):$uscita" --outdir "$nome/csv" "$nome/ods/$nome.ods"
    salvato="$nome/csv/$nome.csv"
    [ -s "$salvato" ] || fallito "$nome: no csv"
    if [ "${uscita%%,*}" = 59 ]; then
        [ "$(head -1 "$salvato" | tr -d '\r')" = "numero;domanda;risposta" ] || fallito "$nome: not saved with ;"
    fi

    "$kvn" importa "$salvato" -o "$nome/copia.kvn" >"$nome/importa.out" 2>"$nome/importa.err" ||
        { cat "$nome/importa.err"; fallito "$nome: importa"; }
    if [ "${uscita##*,}" = 1 ]; then
        grep -q "non è UTF-8, letto come code page 1252" "$nome/importa.out" || fallito "$nome: not read as code page 1252"
        # Told too: what would read otherwise as UTF-8 (the capitals of "þÿ").
        sed -i '/non è UTF-8: letto come code page 1252/d; /^kvn: riga [0-9]*: in code page 1252 «/d' "$nome/importa.err"
    fi
    [ ! -s "$nome/importa.err" ] || { head -20 "$nome/importa.err"; fallito "$nome: importa changed texts"; }
    "$kvn" elenca --formato jsonl "$nome/copia.kvn" >"$nome/tornati.jsonl"
    python3 - attesi.jsonl "$nome/tornati.jsonl" "$nome" <<'EOF' || fallito "$nome: texts changed"
import json, sys
attesi = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
tornati = [json.loads(l) for l in open(sys.argv[2], encoding="utf-8")]
cambiati = [(a[k], t[k]) for a, t in zip(attesi, tornati) for k in ("domanda", "risposta") if a[k] != t[k]]
for prima, dopo in cambiati[:30]:
    print(f"{sys.argv[3]}: {prima!r} came back as {dopo!r}")
if len(attesi) != len(tornati):
    print(f"{sys.argv[3]}: {len(attesi)} records went, {len(tornati)} came back")
sys.exit(1 if cambiati or len(attesi) != len(tornati) else 0)
EOF
done

# Tabs and controls, which a spreadsheet does not keep, are named by esporta.
printf '%s\n' '{"domanda":"A\tB","risposta":"CIAO"}' '{"domanda":"RIGA\nDUE","risposta":"X\u0001\r"}' >controlli.jsonl
"$kvn" importa controlli.jsonl -o controlli.kvn >/dev/null
"$kvn" esporta controlli.kvn -o controlli.csv >/dev/null 2>controlli.err
grep -q '^kvn: record 1, domanda: .*\\t$' controlli.err || { cat controlli.err; fallito "the tab not named"; }
grep -q '^kvn: record 2, domanda: .*\\n$' controlli.err || { cat controlli.err; fallito "the line end not named"; }
grep -q '^kvn: record 2, risposta: .*\\x01 \\r$' controlli.err || { cat controlli.err; fallito "the controls not named"; }
[ "$(wc -l <controlli.err)" = 3 ] || { cat controlli.err; fallito "a text without controls named"; }
echo "the texts came back from LibreOffice Calc in ${#giri[@]} settings"
