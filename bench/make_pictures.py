"""The pictures kaflo-make is measured on, each written as an RGB PNG.

Two sets: the bench's own (the pictures kaflo-make's choices were tuned on)
and a held-out set it was not tuned on, of other kinds: photographs with
dark backgrounds and mid-grey fur, textures, a scanned page, handwriting,
and synthetic pictures (a gradient, thin lines, white text on black). Every
picture comes from a Debian package (scikit-image's data, the fonts) or is
drawn here.
"""

import math
import os
import subprocess

import numpy as np
from PIL import Image, ImageDraw, ImageFont
from skimage import data as skdata

# name -> where it comes from
BENCH = {
    "camera": "scikit-image data: camera (a photo, grey)",
    "astronaut": "scikit-image data: astronaut (a portrait photo)",
    "coffee": "scikit-image data: coffee (a photo)",
    "logo": "scikit-image data: logo (drawing, alpha over white)",
    "horse": "scikit-image data: horse (a silhouette)",
    "text": "scikit-image data: text (printed text on a grey card)",
    "testsrc2": "FFmpeg lavfi testsrc2, 640x360, at 2 s",
    "mandelbrot": "FFmpeg lavfi mandelbrot, 640x360, at 2 s",
}
HELD_OUT = {
    "chelsea": "scikit-image data: chelsea (a cat, mid-grey fur)",
    "rocket": "scikit-image data: rocket (a landscape with sky)",
    "hubble": "scikit-image data: hubble_deep_field (dark background)",
    "retina": "scikit-image data: retina (a fundus photo on black)",
    "coins": "scikit-image data: coins (grey, a dark background)",
    "moon": "scikit-image data: moon (grey surface)",
    "ihc": "scikit-image data: immunohistochemistry (a stained slide)",
    "motorcycle": "scikit-image data: stereo_motorcycle, left (a photo)",
    "brick": "scikit-image data: brick (a texture)",
    "grass": "scikit-image data: grass (a texture)",
    "gravel": "scikit-image data: gravel (a texture)",
    "page": "scikit-image data: page (a scanned page of text)",
    "handwriting": "drawn here: a page written in fonts-dkg-handwriting, lined paper",
    "gradient": "drawn here: black to white, left to right",
    "lines": "drawn here: one-pixel black lines and circles on white",
    "white-text": "drawn here: white DejaVu Sans text on black",
}

LAVFI = {"testsrc2": "testsrc2=size=640x360:rate=25",
         "mandelbrot": "mandelbrot=size=640x360:rate=25"}
SKIMAGE = {"hubble": "hubble_deep_field", "ihc": "immunohistochemistry",
           "motorcycle": "stereo_motorcycle"}
HAND_FONT = "/usr/share/fonts/truetype/fifthhorseman/dkg.ttf"
SANS_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
# What the pictures that are drawn here need besides scikit-image.
PACKAGES = ("fonts-dkg-handwriting", "fonts-dejavu-core")

PROSE = ("The player clears the screen and shows each picture in black on light grey, "
         "then pauses and goes on to the next one until a key is pressed or the file "
         "ends; last it shows its banner. A picture is a few lines of text, each "
         "character one cell of the screen, so a drawing is made of glyphs: blocks, "
         "shades, lines and letters chosen for their shape and their tone.")


def _on_white(img):
    if img.dtype == bool:
        return np.where(img, 0, 255).astype(np.uint8)  # the horse: black on white
    if img.ndim == 3 and img.shape[2] == 4:
        rgba = img.astype(float) / 255
        return ((rgba[..., :3] * rgba[..., 3:] + (1 - rgba[..., 3:])) * 255).astype(np.uint8)
    return img


def _skimage(name):
    img = getattr(skdata, SKIMAGE.get(name, name))()
    if isinstance(img, tuple):
        img = img[0]
    return Image.fromarray(_on_white(np.asarray(img)).astype(np.uint8)).convert("RGB")


def _wrapped(text, font, width, draw):
    lines, line = [], ""
    for word in text.split():
        trial = (line + " " + word).strip()
        if draw.textlength(trial, font=font) > width and line:
            lines.append(line)
            line = word
        else:
            line = trial
    return lines + [line]


def _handwriting():
    img = Image.new("RGB", (800, 600), (246, 244, 236))
    draw = ImageDraw.Draw(img)
    for y in range(70, 600, 36):
        draw.line([(0, y), (800, y)], fill=(170, 190, 215), width=1)
    draw.line([(60, 0), (60, 600)], fill=(215, 150, 150), width=1)
    font = ImageFont.truetype(HAND_FONT, 27)
    rng = np.random.default_rng(7)  # the same wobble on every run
    for i, line in enumerate(_wrapped(PROSE * 2, font, 700, draw)[:14]):
        draw.text((72 + rng.integers(-4, 5), 40 + 36 * i + rng.integers(-3, 2)), line,
                  font=font, fill=(30, 40, 110))
    return img


def _gradient():
    ramp = np.linspace(0, 255, 640)[None, :].repeat(360, axis=0)
    return Image.fromarray(ramp.astype(np.uint8)).convert("RGB")


def _lines():
    img = Image.new("RGB", (640, 360), "white")
    draw = ImageDraw.Draw(img)
    for i in range(12):
        angle = math.pi * i / 12
        draw.line([(170, 180), (170 + 160 * math.cos(angle), 180 - 160 * math.sin(angle))],
                  fill="black", width=1)
    for r in range(20, 161, 35):
        draw.ellipse([470 - r, 180 - r, 470 + r, 180 + r], outline="black", width=1)
    for x in range(20, 640, 40):
        draw.line([(x, 340), (x + 20, 300)], fill="black", width=1)
    return img


def _white_text():
    img = Image.new("RGB", (640, 360), "black")
    draw = ImageDraw.Draw(img)
    draw.text((20, 16), "kaflo", font=ImageFont.truetype(SANS_FONT, 72), fill="white")
    font = ImageFont.truetype(SANS_FONT, 22)
    for i, line in enumerate(_wrapped(PROSE, font, 600, draw)[:9]):
        draw.text((20, 110 + 27 * i), line, font=font, fill="white")
    return img


DRAWN = {"handwriting": _handwriting, "gradient": _gradient, "lines": _lines,
         "white-text": _white_text}


def write(names, work):
    """name -> path of an RGB PNG in work."""
    out = {}
    for name in names:
        path = os.path.join(work, f"{name}.png")
        if name in LAVFI:
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", LAVFI[name],
                            "-ss", "2", "-frames:v", "1", path], check=True)
        else:
            (DRAWN[name]() if name in DRAWN else _skimage(name)).save(path)
        out[name] = path
    return out
