#!/usr/bin/env python3
"""Draws examples/blocks.txt: a boxed title and a bouncing ball over a
progress bar, in the block and box characters of code page 437.

The file is written in code page 437 bytes, the way the PC keeps its text,
not in UTF-8.  Every picture is HEIGHT lines of WIDTH characters.  Play it with

    kaflo examples/blocks.txt 22 10

The drawing is deterministic: running this script again gives the same file.
The file has no line end after its very last line, so that the playback ends
on the last picture (with one, the player would show one more, empty, picture).

    make-blocks.py [OUTPUT]     (default: blocks.txt beside this script)
"""

import argparse
import pathlib

HEIGHT = 22
WIDTH = 78  # the frame, one column short of 80 so nothing wraps
INNER = WIDTH - 2
PICTURES = 60

# Rows of the layout.
TITLE_TOP = 2  # three rows of half-block letters
SUBTITLE = 5
ARENA_TOP = 7
ARENA_ROWS = 10  # twenty half-block pixel rows
BAR_ROW = 19

# A 5x6 pixel font for the title; every pixel is drawn two columns wide.
FONT = {
    "K": ["X...X", "X..X.", "XXX..", "X.X..", "X..X.", "X...X"],
    "A": [".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X"],
    "F": ["XXXXX", "X....", "XXXX.", "X....", "X....", "X...."],
    "L": ["X....", "X....", "X....", "X....", "X....", "XXXXX"],
    "O": [".XXX.", "X...X", "X...X", "X...X", "X...X", ".XXX."],
}
TITLE = "KAFLO"
LETTER_GAP = 2

BALL = [".XXXX.", "XXXXXX", "XXXXXX", ".XXXX."]
SQUASHED_BALL = [".XXXXXX.", "XXXXXXXX", ".XXXXXX."]  # as it meets the floor
BOUNCE_PERIOD = 12  # pictures from one bounce to the next
BALL_STEP = 3  # columns the ball moves per picture
TRAIL = "▓▒░"  # the ball's wake, newest first

HALF_BLOCKS = {(0, 0): " ", (1, 0): "▀", (0, 1): "▄", (1, 1): "█"}


def pixels_to_rows(pixels):
    """Two pixel rows make one text row of half blocks."""
    rows = []
    for top, bottom in zip(pixels[0::2], pixels[1::2]):
        rows.append("".join(HALF_BLOCKS[(a, b)] for a, b in zip(top, bottom)))
    return rows


def title_rows(shine):
    width = len(TITLE) * (10 + LETTER_GAP) - LETTER_GAP
    pixels = [[0] * width for _ in range(6)]
    for n, letter in enumerate(TITLE):
        for y, line in enumerate(FONT[letter]):
            for x, bit in enumerate(line):
                if bit == "X":
                    col = n * (10 + LETTER_GAP) + 2 * x
                    pixels[y][col] = pixels[y][col + 1] = 1
    rows = [list(row) for row in pixels_to_rows(pixels)]
    # A band of light sweeps across the letters: full blocks under it turn
    # to shades.
    for row in rows:
        for col, glyph in enumerate(row):
            distance = abs(col - shine)
            if glyph == "█" and distance < 3:
                row[col] = "▓" if distance else "▒"
    return ["".join(row).center(INNER) for row in rows]


def ball_position(n):
    """Column and pixel row of the ball's top-left corner in picture n."""
    span = INNER - len(BALL[0])
    travel = (n * BALL_STEP) % (2 * span)
    col = travel if travel <= span else 2 * span - travel
    t = n % BOUNCE_PERIOD
    half = BOUNCE_PERIOD / 2
    floor = 2 * ARENA_ROWS - len(BALL)
    height = floor * (1 - ((t - half) / half) ** 2)
    return col, round(floor - height), t == 0


def arena_rows(n):
    pixels = [[0] * INNER for _ in range(2 * ARENA_ROWS)]
    col, top, on_floor = ball_position(n)
    shape = SQUASHED_BALL if on_floor else BALL
    if on_floor:
        col -= 1
        top = 2 * ARENA_ROWS - len(shape)
    for y, line in enumerate(shape):
        for x, bit in enumerate(line):
            if bit == "X" and 0 <= col + x < INNER:
                pixels[top + y][col + x] = 1
    rows = [list(row) for row in pixels_to_rows(pixels)]
    # The wake: where the ball was in the pictures before, fading out.
    for age, shade in enumerate(TRAIL, start=1):
        if n - age < 0:
            break
        old_col, old_top, _ = ball_position(n - age)
        row = (old_top + len(BALL) // 2) // 2
        for x in range(old_col + 1, old_col + len(BALL[0]) - 1):
            if rows[row][x] == " ":
                rows[row][x] = shade
    return ["".join(row) for row in rows]


def bar_rows(n):
    cells = INNER - 11
    done = n * cells / (PICTURES - 1)
    full = int(done)
    bar = "█" * full
    if full < cells:
        bar += "▓▒"[int((done - full) * 2) % 2] if done > full else "░"
        bar += "░" * (cells - full - 1)
    percent = f"{round(100 * n / (PICTURES - 1)):3d}%"
    rows = [
        "  ┌" + "─" * cells + "┐",
        "  │" + bar[:cells] + "│ " + percent,
        "  └" + "─" * cells + "┘",
    ]
    return [row.ljust(INNER) for row in rows]


def picture(n):
    title_span = len(TITLE) * (10 + LETTER_GAP)
    left = (INNER - title_span) // 2
    shine = (n * 3) % (INNER + 12) - 6 - left
    inner = [" " * INNER]
    inner += title_rows(shine)
    inner += ["░▒▓█ page de code 437 █▓▒░".center(INNER)]
    rows = ["╔" + "═" * INNER + "╗"]
    rows += ["║" + line + "║" for line in inner]
    rows += ["╠" + "═" * INNER + "╣"]
    rows += ["║" + line + "║" for line in arena_rows(n)]
    rows += ["╟" + "─" * INNER + "╢"]
    rows += ["║" + line + "║" for line in bar_rows(n)]
    rows += ["╚" + "═" * INNER + "╝"]
    assert rows[BAR_ROW].startswith("║  │"), rows[BAR_ROW]
    assert len(rows) == HEIGHT, len(rows)
    assert all(len(row) == WIDTH for row in rows)
    return rows


def main():
    parser = argparse.ArgumentParser(description="Draws the blocks example animation.")
    parser.add_argument("output", nargs="?", type=pathlib.Path,
                        default=pathlib.Path(__file__).with_name("blocks.txt"),
                        help="the file to write (blocks.txt beside this script)")
    out = parser.parse_args().output
    lines = [line.encode("cp437") for n in range(PICTURES) for line in picture(n)]
    with out.open("wb") as f:
        f.write(b"\n".join(lines))
    print(f"{out}: {PICTURES} pictures of {HEIGHT} lines, code page 437")


if __name__ == "__main__":
    main()
