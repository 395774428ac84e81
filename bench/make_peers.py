"""kaflo-make's peers, each given its settings that do best on a black on
grey screen: chafa with a wide search of its settings, img2txt and jp2a.
Every text is mapped to code page 437 (what it cannot say becomes '?') and
written as a kaflo file of ROWS lines.

chafa's search: --symbols ascii, all, block+border+space and exactly the
glyphs of code page 437 the player draws; --dither none, ordered and
diffusion; --preprocess on and off; with and without --glyph-file of the
VGA font (console-data's, turned into BDF here, in the work folder, its
ninth column as the VGA draws it), so that chafa matches the very glyphs
kaflo's screen shows.
"""

import gzip
import itertools
import os
import tempfile

from PIL import Image

import make_measure as M

VGA_FONT = "/usr/share/consolefonts/default8x16.psf.gz"
# The PC's glyphs of the control bytes and DEL, which Python's cp437 codec
# reads as controls.
CONTROL_GLYPHS = dict(zip(list(range(1, 32)) + [0x7F],
                          "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂"))
ACTING = {0x00, 0x07, 0x08, 0x09, 0x0A, 0x0D, 0x1A}  # the bytes the player acts on


def glyph_char(b):
    return CONTROL_GLYPHS[b] if b in CONTROL_GLYPHS else bytes([b]).decode("cp437")


GLYPH_BYTES = [b for b in range(1, 256) if b not in ACTING]
TO_BYTE = {glyph_char(b): b for b in GLYPH_BYTES}


def text_to_cp437(text, path):
    """Terminal output (UTF-8 with escapes) to a kaflo file of ROWS lines."""
    lines = M.ESCAPE.sub("", text).replace("\r", "").split("\n")
    lines = [ln[:M.COLUMNS] for ln in lines][:M.ROWS]
    lines += [""] * (M.ROWS - len(lines))
    with open(path, "wb") as f:
        f.write(b"\n".join(bytes(TO_BYTE.get(c, ord("?")) for c in ln) for ln in lines))


def vga_bdf(work):
    """The VGA font as BDF, 9 pixels wide as the VGA draws it."""
    data = gzip.open(VGA_FONT).read()
    assert data[:2] == b"\x36\x04", "a PSF 1 font"
    height = data[3]
    out = ["STARTFONT 2.1", "FONT -kaflo-vga-medium-r-normal--16-160-75-75-c-90-iso10646-1",
           "SIZE 16 75 75", f"FONTBOUNDINGBOX 9 {height} 0 -4",
           # FreeType gives a Unicode charmap only with these two.
           "STARTPROPERTIES 5", "PIXEL_SIZE 16", "FONT_ASCENT 12", "FONT_DESCENT 4",
           'CHARSET_REGISTRY "ISO10646"', 'CHARSET_ENCODING "1"', "ENDPROPERTIES",
           f"CHARS {len(GLYPH_BYTES)}"]
    for b in GLYPH_BYTES:
        rows = data[4 + b * height:4 + (b + 1) * height]
        # The line-drawing glyphs repeat their eighth column in the ninth.
        ninth = 0xC0 <= b <= 0xDF
        out += [f"STARTCHAR u{ord(glyph_char(b)):04X}", f"ENCODING {ord(glyph_char(b))}",
                "SWIDTH 540 0", "DWIDTH 9 0", f"BBX 9 {height} 0 -4", "BITMAP"]
        out += [f"{(r << 8) | ((r & 1) << 7 if ninth else 0):04X}" for r in rows]
        out.append("ENDCHAR")
    path = os.path.join(work, "vga.bdf")
    with open(path, "w") as f:
        f.write("\n".join(out + ["ENDFONT", ""]))
    return path


def cp437_symbols():
    """chafa's --symbols for exactly the glyphs the player draws."""
    return "+".join(f"u{ord(glyph_char(b)):x}..u{ord(glyph_char(b)):x}" for b in GLYPH_BYTES)


def chafa_settings(bdf):
    symbols = {"ascii": "ascii", "all": "all", "block+border+space": "block+border+space",
               "cp437": cp437_symbols()}
    for (name, sym), dither, pre, font in itertools.product(
            symbols.items(), ("none", "ordered", "diffusion"), ("on", "off"), (None, bdf)):
        argv = ["--symbols", sym, "--dither", dither, "-p", pre]
        label = f"--symbols {name} --dither {dither} -p {pre}"
        if font:
            argv += ["--glyph-file", font]
            label += " --glyph-file VGA"
        yield label, argv


def chafa(picture, argv):
    return M.run(["chafa", "-c", "none", "--invert", "-f", "symbols",
                  "--size", f"{M.COLUMNS}x{M.ROWS}", "--stretch", "-w", "9", "--animate", "off",
                  "--polite", "on", *argv, picture]).decode("utf-8")


def img2txt(picture, argv, work):
    # Its text assumes light on dark: it is given the negated picture.
    with tempfile.NamedTemporaryFile(dir=work, suffix=".png") as negated:
        Image.eval(Image.open(picture).convert("RGB"), lambda v: 255 - v).save(negated.name)
        return M.run(["img2txt", "-W", str(M.COLUMNS), "-H", str(M.ROWS), "-f", "utf8", *argv,
                      negated.name]).decode("utf-8", errors="replace")


def jp2a(picture, argv, work):
    del work
    return M.run(["jp2a", f"--width={M.COLUMNS}", f"--height={M.ROWS}", *argv,
                  picture]).decode("utf-8", errors="replace")


OTHERS = {
    "img2txt": (img2txt, [["-d", "none"], ["-d", "fstein"], ["-d", "ordered4"]]),
    "jp2a": (jp2a, [["--background=light"], ["--background=dark"]]),
}
