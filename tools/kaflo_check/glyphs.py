"""The PC's glyphs of code page 437, and the three conversions, each fed
its input a piece at a time so that a file of any length takes bounded
memory."""

import codecs

LINE_END = 0x0A
CARRIAGE_RETURN = 0x0D
END_OF_FILE = 0x1A
TAB = 0x09
BELL = 0x07
BACKSPACE = 0x08
NUL = 0x00

# The PC's glyphs for the bytes below 0x20 and for 0x7F; 0x20-0x7E are ASCII
# and 0x80-0xFF are Python's "cp437" codec.
LOW_GLYPHS = (
    " \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c"
    "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc"
)
DELETE_GLYPH = "\u2302"

# Bytes that do something on the player's screen instead of showing a glyph.
ACTING_BYTES = {
    BELL: "a bell",
    BACKSPACE: "a backspace",
    TAB: "a tab",
    LINE_END: "a line end",
    CARRIAGE_RETURN: "a carriage return (dropped when the file is read)",
    END_OF_FILE: "the end-of-file mark (Ctrl-Z)",
}

# Letters that are easily typed for a look-alike glyph of the PC.
ALIASES = {"\u03b2": 0xE1}  # beta for the sharp s


def glyph_of(byte):
    if byte < 0x20:
        return LOW_GLYPHS[byte]
    if byte == 0x7F:
        return DELETE_GLYPH
    return bytes([byte]).decode("cp437")


ENCODE = {glyph_of(b): b for b in range(1, 256) if b not in ACTING_BYTES}
ENCODE.update(ALIASES)
# The characters of the text that mean what they say: line ends, tabs and
# carriage returns (which the player drops anyway).
ENCODE.update({"\n": LINE_END, "\t": TAB, "\r": CARRIAGE_RETURN})

_KEPT = {LINE_END: "\n", TAB: "\t", CARRIAGE_RETURN: "\r"}
_DECODE = [(_KEPT.get(b) or glyph_of(b)).encode("utf-8") for b in range(256)]


def to_utf8(data):
    """The UTF-8 bytes of a piece of code page 437."""
    return b"".join(map(_DECODE.__getitem__, data))


class NotUtf8(Exception):
    def __init__(self, offset):
        super().__init__(f"not UTF-8 (byte {offset})")


class Cp437Encoder:
    """UTF-8 text into code page 437 bytes, including the PC's glyphs for
    control bytes (the smileys, the arrows, the card suits) that iconv does
    not produce. Characters it cannot convert are told to complain as
    (line, column, message), and left out."""

    def __init__(self, complain):
        self.complain = complain
        self.decoder = codecs.getincrementaldecoder("utf-8")()
        self.fed = 0  # bytes given so far
        self.line, self.column = 1, 1

    def feed(self, data, final=False):
        held = len(self.decoder.getstate()[0])
        try:
            text = self.decoder.decode(data, final)
        except UnicodeDecodeError as e:
            raise NotUtf8(self.fed - held + e.start) from None
        self.fed += len(data)
        return self.encode(text)

    def encode(self, text):
        out = bytearray()
        for char in text:
            byte = ENCODE.get(char)
            if byte is None and ord(char) < 0x20:
                byte = ord(char)  # a control byte typed as itself stays one
            if byte is None:
                self.complain(self.line, self.column, self.why_not(char))
            else:
                out.append(byte)
            if char == "\n":
                self.line, self.column = self.line + 1, 1
            else:
                self.column += 1
        return bytes(out)

    @staticmethod
    def why_not(char):
        name = f"{char!r} (U+{ord(char):04X})"
        acting = [b for b, what in ACTING_BYTES.items() if glyph_of(b) == char]
        if acting:
            return (f"{name} is the PC glyph of byte 0x{acting[0]:02X}, which the player takes "
                    f"as {ACTING_BYTES[acting[0]]} instead of drawing it")
        return f"{name} has no code page 437 glyph"


class FinalLineEndStripper:
    """The file without the line end that ends what the player reads: the
    last LF before the end (or before the first Ctrl-Z), the CR before it
    and the CRs after it, which the player drops anyway. What may be that
    line end is held back until what follows shows whether it is."""

    def __init__(self):
        self.ended = False  # past the first Ctrl-Z: copied as it is
        self.held = b""  # b"", b"\r" (a CR an LF may follow), b"\n" or b"\r\n"
        self.crs_after = 0  # CRs after a held LF

    def feed(self, data):
        if self.ended:
            return data
        stop = data.find(bytes([END_OF_FILE]))
        if stop < 0:
            return self.take(data)
        self.ended = True
        return self.take(data[:stop]) + self.finish_line_end() + data[stop:]

    def finish(self):
        return b"" if self.ended else self.finish_line_end()

    def holds_line_end(self):
        return self.held.endswith(b"\n")

    def finish_line_end(self):
        """The held bytes at the end: a line end goes, a lone CR stays."""
        kept = b"" if self.holds_line_end() else self.held
        self.held, self.crs_after = b"", 0
        return kept

    def take(self, data):
        body = data.rstrip(b"\r\n")
        tail = data[len(body):]
        if body:  # what was held is followed by text: no final line end
            out = self.held + b"\r" * self.crs_after + body
            self.held, self.crs_after = b"", 0
            return out + self.hold_from(tail)
        if self.holds_line_end() and b"\n" not in tail:
            self.crs_after += len(tail)
            return b""
        tail = self.held + b"\r" * self.crs_after + tail
        self.held, self.crs_after = b"", 0
        return self.hold_from(tail)

    def hold_from(self, tail):
        """Holds what of tail (CRs and LFs after text) may end the file;
        returns the rest, which comes before it."""
        last_lf = tail.rfind(b"\n")
        if last_lf < 0:
            self.held = tail[-1:]
            return tail[:-1]
        start = last_lf - 1 if last_lf > 0 and tail[last_lf - 1] == CARRIAGE_RETURN else last_lf
        self.held, self.crs_after = tail[start:last_lf + 1], len(tail) - last_lf - 1
        return tail[:start]
