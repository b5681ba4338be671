"""What a compositor's screenshot shows, for the tests under weston:
    schermata.py cambiati PRIMA DOPO X Y L A
        how many of the rectangle's pixels differ between two screenshots,
        in hundredths
    schermata.py colori SCHERMATA X Y L A
        how many colours the rectangle holds (one: nothing drawn there)
    schermata.py colore SCHERMATA X Y
        one pixel's colour, as #rrggbb
    schermata.py cambiato PRIMA DOPO [X Y L A]
        the rectangle where two screenshots differ, as "X Y L A"; outside
        the rectangle given, when one is
    schermata.py ritaglia SCHERMATA X Y L A FILE.png
        saves the rectangle (within the screen) for the README"""
import sys

from PIL import Image, ImageChops


def apri(nome):
    return Image.open(nome).convert("RGB")


def rettangolo(argomenti):
    x, y, l, a = (int(v) for v in argomenti)
    return (x, y, x + l, y + a)


def main(argv):
    comando = argv[1] if len(argv) > 1 else ""
    if comando == "cambiati" and len(argv) == 8:
        dove = rettangolo(argv[4:8])
        differenza = ImageChops.difference(apri(argv[2]).crop(dove), apri(argv[3]).crop(dove))
        diversi = sum(1 for p in differenza.getdata() if p != (0, 0, 0))
        print(100 * diversi // max(1, differenza.width * differenza.height))
        return 0
    if comando == "colori" and len(argv) == 7:
        print(len(apri(argv[2]).crop(rettangolo(argv[3:7])).getcolors(1 << 24)))
        return 0
    if comando == "colore" and len(argv) == 5:
        print("#%02x%02x%02x" % apri(argv[2]).getpixel((int(argv[3]), int(argv[4]))))
        return 0
    if comando == "cambiato" and len(argv) in (4, 8):
        differenza = ImageChops.difference(apri(argv[2]), apri(argv[3]))
        if len(argv) == 8:
            differenza.paste((0, 0, 0), rettangolo(argv[4:8]))
        riquadro = differenza.getbbox()
        if riquadro:
            print(riquadro[0], riquadro[1], riquadro[2] - riquadro[0], riquadro[3] - riquadro[1])
        return 0
    if comando == "ritaglia" and len(argv) == 8:
        schermo = apri(argv[2])
        x0, y0, x1, y1 = rettangolo(argv[3:7])
        schermo.crop((max(x0, 0), max(y0, 0), min(x1, schermo.width), min(y1, schermo.height))).save(argv[7])
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
