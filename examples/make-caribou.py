#!/usr/bin/env python3
"""Draws examples/caribou.txt: a caribou walks across a snowy valley at night.

Every picture is HEIGHT lines of at most WIDTH characters, so that it fits an
80x25 screen without wrapping or scrolling.  Play it with

    kaflo examples/caribou.txt 20 5

The drawing is deterministic: running this script again gives the same file.
The file has no line end after its very last line, so that the playback ends
on the last picture (with one, the player would show one more, empty, picture).

    make-caribou.py [OUTPUT]     (default: caribou.txt beside this script)
"""

import argparse
import pathlib
import random

HEIGHT = 20
WIDTH = 79
STEP = 2  # columns the caribou moves per picture
LEAD_IN = 6  # pictures of snow alone before the caribou walks in
LEAD_OUT = 8  # and after it has left

# The background: sky, moon, a mountain range and two pine trees.  Spaces are
# open sky where snow may fall.
BACKGROUND = r"""
                                                               _.._
                                                             .' .-'`
                                                            /  /
                                                           |  |
                         /\                                 \  \
           /\           /  \/\                     /\        '._`-._
          /  \    /\   / ^ /  \        /\         /  \    /\    `''`
         /^ ^ \  /  \ /   /    \      /  \  /\   / ^  \  /  \
        /      \/ ^  \   /  ^   \    / ^  \/  \ /      \/ ^  \     /\
   /\  /    ^   \     \_/        \  /      \ ^ \   ^    \     \   /  \
  /  \/          \                \/        \   \        \     \_/  ^ \
_/ ^  \___________\________________\_________\___\________\_____\______\__
                                                                 /\
    /\                                                          /  \
   /  \                                                         /  \
   /  \                   ,                                    /    \
  /    \                                         ,            /      \
 /______\         ,                                          /________\
    ||                                 ,                         ||
  ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~
""".strip("\n").split("\n")

# The caribou, facing right.  '#' marks its body: drawn as a blank that hides
# what lies behind it.  Plain spaces around it stay transparent.
BODY = r"""
                    \ | /    \ | /
                  \_ \|/      \|/ _/
                    \_|  __    |_/
                      \\/##\__//
                       \\__#_//__
                       /##o####`-.__
                      |######.----._)
 _.-------------.___ /######.'
'###################`######/
|##########################|
|;#########################|
 \\#######################/
  \`-._###_________###.-'
""".strip("\n").split("\n")

LEG_ROWS = 4
HIND_HIP = 7  # column of the hind legs under the body
FRONT_HIP = 19  # column of the front legs
FAR_LEG_OFFSET = 2  # the far leg of a pair stands two columns further on

# One leg, hip at column 0: (column, glyph) for each row, by swing.  A
# positive swing reaches forward (to the right).
LEG_SHAPES = {
    -2: [(0, "/"), (-1, "/"), (-2, "/"), (-3, "'")],
    -1: [(0, "|"), (0, "/"), (-1, "/"), (-2, "'")],
    0: [(0, "|"), (0, "|"), (0, "|"), (0, "'")],
    1: [(0, "|"), (0, "\\"), (1, "\\"), (2, "'")],
    2: [(0, "\\"), (1, "\\"), (2, "\\"), (3, "'")],
}
SWING_CYCLE = [0, 1, 2, 1, 0, -1, -2, -1]

SPRITE_TOP = HEIGHT - 1 - len(BODY) - LEG_ROWS  # hooves rest on the row above the drift


def blank_canvas():
    return [list(row.ljust(WIDTH)[:WIDTH]) for row in BACKGROUND]


def put(canvas, row, col, glyph):
    if 0 <= row < HEIGHT and 0 <= col < WIDTH:
        canvas[row][col] = glyph


def draw_caribou(canvas, left, phase, mask):
    for r, line in enumerate(BODY):
        for c, glyph in enumerate(line):
            if glyph == " ":
                continue
            row, col = SPRITE_TOP + r, left + c
            put(canvas, row, col, " " if glyph == "#" else glyph)
            if 0 <= col < WIDTH:
                mask.add((row, col))
    legs_top = SPRITE_TOP + len(BODY)
    # Near and far legs of a pair swing half a cycle apart; the front pair
    # follows the hind pair by a quarter.
    for hip, lag in ((HIND_HIP, 0), (FRONT_HIP, 2)):
        for far, extra in ((True, 4), (False, 0)):
            swing = SWING_CYCLE[(phase + lag + extra) % len(SWING_CYCLE)]
            base = left + hip + (FAR_LEG_OFFSET if far else 0)
            for r, (dc, glyph) in enumerate(LEG_SHAPES[swing]):
                put(canvas, legs_top + r, base + dc, glyph)
                mask.add((legs_top + r, base + dc))


class Flake:
    def __init__(self, rng, row):
        self.rng = rng
        self.row = row
        self.col = rng.randrange(WIDTH)
        self.near = rng.random() < 0.35

    def fall(self):
        self.row += 1
        self.col += self.rng.choice((-1, 0, 0, 1))
        if self.row >= HEIGHT - 1:
            self.row = 0
            self.col = self.rng.randrange(WIDTH)
        self.col %= WIDTH

    @property
    def glyph(self):
        return "*" if self.near else "."


def main():
    parser = argparse.ArgumentParser(description="Draws the caribou example animation.")
    parser.add_argument("output", nargs="?", type=pathlib.Path,
                        default=pathlib.Path(__file__).with_name("caribou.txt"),
                        help="the file to write (caribou.txt beside this script)")
    out = parser.parse_args().output
    rng = random.Random(1979)
    flakes = [Flake(rng, rng.randrange(HEIGHT - 1)) for _ in range(46)]
    sprite_width = max(len(line) for line in BODY)
    start = -sprite_width
    walking = (WIDTH - start) // STEP + 1
    tracks = set()
    pictures = []
    for n in range(LEAD_IN + walking + LEAD_OUT):
        canvas = blank_canvas()
        step = n - LEAD_IN
        mask = set()
        # Hoofprints stay in the snow behind the caribou.
        for col in tracks:
            if canvas[HEIGHT - 2][col] == " ":
                canvas[HEIGHT - 2][col] = "."
        if 0 <= step < walking:
            left = start + step * STEP
            draw_caribou(canvas, left, step, mask)
            for hip in (HIND_HIP, FRONT_HIP):
                col = left + hip - 1
                if 0 <= col < WIDTH and step % 2 == 0:
                    tracks.add(col)
        for flake in flakes:
            row, col = flake.row, flake.col
            behind_sprite = (row, col) in mask
            if canvas[row][col] == " " and not behind_sprite:
                canvas[row][col] = flake.glyph
            flake.fall()
        pictures.append(["".join(row).rstrip() for row in canvas])
    lines = []
    for picture in pictures:
        assert len(picture) == HEIGHT
        for line in picture:
            assert len(line) <= WIDTH
            lines.append(line)
    with out.open("w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines))
    print(f"{out}: {len(pictures)} pictures of {HEIGHT} lines")


if __name__ == "__main__":
    main()
