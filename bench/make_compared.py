#!/usr/bin/python3
"""docs/images/make-compared.png: six pictures of different kinds, each as
its source (in the screen's tones), kaflo-make, the naive shading and
chafa's best, every text drawn by kaflo-render at scale 1 as kaflo's screen
shows it, with each one's tone and structure.

    make_compared.py --make PATH --render PATH [--out PNG]

chafa's best for a picture: of its 48 settings (make_peers.py), the one
with the most structure among those whose tone is within 3 dB of the
shading's, else the one with the most tone.
"""

import argparse
import os
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from PIL import Image, ImageDraw, ImageFont

import make_bench
import make_measure as M
import make_pictures

KINDS = {
    "coins": "a photo with a dark background",
    "gradient": "a gradient",
    "page": "a page of text",
    "lines": "line art",
    "astronaut": "a face",
    "rocket": "a landscape",
}
GAP = 8
CAPTION = 26
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def chafa_best(row):
    shading = row["shading"]["tone"]
    settings = row["chafa settings"]
    holding = [lb for lb, (m, _) in settings.items() if m["tone"] >= shading - 3]
    if holding:
        return max(holding, key=lambda lb: settings[lb][0]["structure"])
    return max(settings, key=lambda lb: settings[lb][0]["tone"])


def screen(render, text, work):
    """The text as kaflo's screen shows it, 0..255 grey (paper 0xAA)."""
    return M.screen_tones(render, text, work)


def panel_row(args, work, row, path):
    label = chafa_best(row)
    chafa_figures, chafa_text = row["chafa settings"][label]
    panels = [(M.source_tones(path), f"{row['picture']}: {KINDS[row['picture']]}")]
    for who, figures, text in (("kaflo-make", row["kaflo-make"], row["texts"]["kaflo-make"]),
                               ("naive shading", row["shading"], row["texts"]["shading"]),
                               ("chafa " + label.replace(" --glyph-file VGA", ", VGA font"),
                                chafa_figures, chafa_text)):
        panels.append((screen(args.render, text, work),
                       f"{who}: {figures['tone']:.1f} dB, {figures['structure']:.3f}"))
    return panels


def draw(rows, out):
    width = 4 * M.WIDTH + 3 * GAP
    height = len(rows) * (M.HEIGHT + CAPTION) + (len(rows) - 1) * GAP
    sheet = Image.new("L", (width, height), 255)
    pen = ImageDraw.Draw(sheet)
    font = ImageFont.truetype(FONT, 15)
    for r, panels in enumerate(rows):
        top = r * (M.HEIGHT + CAPTION + GAP)
        for c, (pixels, caption) in enumerate(panels):
            left = c * (M.WIDTH + GAP)
            pen.text((left + 2, top + 4), caption, font=font, fill=0)
            tile = Image.fromarray(np.clip(pixels, 0, 255).astype(np.uint8))
            sheet.paste(tile, (left, top + CAPTION))
    sheet.save(out, optimize=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--make", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "..", "docs",
                                                      "images", "make-compared.png"))
    parser.add_argument("--jobs", type=int, default=6)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="kaflo-make-compared-") as work:
        paths = make_pictures.write(list(KINDS), work)
        quality = make_bench.Quality(args, work)
        with ThreadPoolExecutor(args.jobs) as pool:
            measured = list(pool.map(quality.row, [(n, paths[n], "") for n in KINDS]))
        draw([panel_row(args, work, row, paths[row["picture"]]) for row in measured], args.out)
    print(f"make_compared: {os.path.normpath(args.out)}")


if __name__ == "__main__":
    sys.exit(main())
