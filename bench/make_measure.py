"""How like its source a text looks on kaflo's screen, two ways, and the two
baselines every converter is held against.

The source is made grey by BT.709's weights (rgb2gray), resized with
anti-aliasing to the pictures' 711x384 pixels and scaled to 0..170 (paper
0xAA, ink 0); the text is drawn by kaflo-render at scale 1 and its cells'
pixels kept.

- tone: PSNR (data range 170) of the two, each blurred by a Gaussian of
  sigma 4 pixels: the picture as seen from a normal distance;
- structure: SSIM (Gaussian weights of sigma 1.5, no sample covariance, data
  range 170) of the two, each blurred by sigma 2: a shading's texture is
  gone, a cell's edges are kept;
- the old figure, kept beside them for one release: the mean SSIM after
  blurs of 1, 2 and 4.

Baselines: the blank screen, and the naive shading: each cell the one of
space, ░, ▒, ▓ and █ whose shown mean tone is nearest the source cell's.
"""

import os
import re
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image
from scipy.ndimage import gaussian_filter
from skimage.color import rgb2gray
from skimage.metrics import peak_signal_noise_ratio, structural_similarity
from skimage.transform import resize

COLUMNS, ROWS = 79, 24
CELL_W, CELL_H = 9, 16
WIDTH, HEIGHT = COLUMNS * CELL_W, ROWS * CELL_H
PAPER = 0xAA
TONE_BLUR, STRUCTURE_BLUR = 4, 2
OLD_BLURS = (1, 2, 4)
SHADES = b" \xb0\xb1\xb2\xdb"  # space ░ ▒ ▓ █
ESCAPE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][A-Za-z0-9]|\x1b[=>78]")


def run(argv, **kw):
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False, **kw)
    if done.returncode != 0:
        sys.exit(f"make_bench: {' '.join(argv)} failed ({done.returncode}): "
                 f"{done.stderr.decode(errors='replace')}")
    return done.stdout


def source_tones(path):
    """The source as the screen should show it: luminance resized, 0..0xAA."""
    rgb = np.asarray(Image.open(path).convert("RGB")).astype(float) / 255
    return resize(rgb2gray(rgb), (HEIGHT, WIDTH), anti_aliasing=True) * PAPER


def screen_tones(render, text, work, picture=1):
    """The pixels kaflo's screen shows for one picture of the animation."""
    with tempfile.NamedTemporaryFile(dir=work, suffix=".png") as png:
        run([render, "-o", png.name, "--picture", str(picture), "--", text, str(ROWS), "10"])
        rgb = np.asarray(Image.open(png.name).convert("RGB")).astype(float) / 255
    return rgb2gray(rgb)[:HEIGHT, :WIDTH] * 255


def tone(shown, source):
    return peak_signal_noise_ratio(gaussian_filter(source, TONE_BLUR, mode="reflect"),
                                   gaussian_filter(shown, TONE_BLUR, mode="reflect"),
                                   data_range=PAPER)


def ssim_after_blur(shown, source, sigma):
    return structural_similarity(gaussian_filter(shown, sigma, mode="reflect"),
                                 gaussian_filter(source, sigma, mode="reflect"),
                                 gaussian_weights=True, sigma=1.5, use_sample_covariance=False,
                                 data_range=PAPER)


def structure(shown, source):
    return ssim_after_blur(shown, source, STRUCTURE_BLUR)


def measures(shown, source):
    """{'tone': dB, 'structure': SSIM, 'old': the old mean SSIM}"""
    return {"tone": tone(shown, source), "structure": structure(shown, source),
            "old": float(np.mean([ssim_after_blur(shown, source, s) for s in OLD_BLURS]))}


def write_cells(cells, path):
    """ROWS lines of COLUMNS bytes each, no line end after the last."""
    with open(path, "wb") as f:
        f.write(b"\n".join(bytes(row) for row in cells))


def cell_means(tones):
    return tones.reshape(ROWS, CELL_H, COLUMNS, CELL_W).mean(axis=(1, 3))


class Baselines:
    """The blank screen and the naive shading, written as kaflo files."""

    def __init__(self, render, work):
        self.work = work
        line = os.path.join(work, "shades.txt")
        write_cells([SHADES * (COLUMNS // len(SHADES))] + [b" "] * (ROWS - 1), line)
        cells = cell_means(screen_tones(render, line, work))[0]
        # The glyphs' shown means, as kaflo-render draws them.
        self.shade_means = np.array([cells[i] for i in range(len(SHADES))])

    def blank(self, name):
        path = os.path.join(self.work, f"{name}-blank.txt")
        write_cells([b" " * COLUMNS] * ROWS, path)
        return path

    def shading(self, name, source):
        means = cell_means(source)
        nearest = np.abs(means[..., None] - self.shade_means[None, None, :]).argmin(axis=2)
        path = os.path.join(self.work, f"{name}-shading.txt")
        write_cells([bytes(SHADES[i] for i in row) for row in nearest], path)
        return path
