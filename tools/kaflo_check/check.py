"""The check of an animation, read the way the player reads it (carriage
returns dropped, a Ctrl-Z byte ends the file, reads of at most 99 bytes,
HEIGHT reads a picture), a piece at a time: an endless input takes bounded
memory. What it reports is kept (the first few of each kind, and a count)
and told at the end, in the order of the file."""

import codecs

from .glyphs import BACKSPACE, BELL, END_OF_FILE, LINE_END, NUL, TAB

READ_SIZE = 99  # bytes one read of the player takes at most (a buffer of 100)
TAB_STOP = 8
REPORTS_PER_KIND = 5  # then only counted, so that one fault does not bury the rest

# The order of what is told: by section, then by line, then within a line.
UTF8, LINES, BYTES, PICTURES = range(4)
CONTROL_BYTES = ((BELL, "bell"), (BACKSPACE, "backspace"), (NUL, "NUL"))


def plural(count, word):
    return f"{count} {word}{'' if count == 1 else 's'}"


class Reports:
    """What was found, kept bounded: the first REPORTS_PER_KIND of each
    kind with where they belong in the told order, and a count of all."""

    def __init__(self):
        self.kept = []  # (order, message)
        self.counts = {}  # kind -> (count, order of its first report)

    def add(self, order, kind, message):
        count, first = self.counts.get(kind, (0, order))
        self.counts[kind] = (count + 1, first)
        if kind is None or count < REPORTS_PER_KIND:
            self.kept.append((order, message))

    def total(self):
        return sum(count for count, _ in self.counts.values())

    def tell(self, out):
        for _, message in sorted(self.kept, key=lambda kept: kept[0]):
            print(message, file=out)
        more = sorted((first, kind, count) for kind, (count, first) in self.counts.items()
                      if kind is not None and count > REPORTS_PER_KIND)
        for _, kind, count in more:
            print(f"... and {count - REPORTS_PER_KIND} more {kind}", file=out)


class Screen:
    """Follows the cursor of the PC text screen: it moves to the next row as
    soon as a character lands in the last column, and a line end starts a
    new row. Counts how far down the cursor went."""

    def __init__(self, columns):
        self.columns = columns
        self.column = 0
        self.row = 0

    def write(self, piece):
        if TAB in piece or BACKSPACE in piece:
            for byte in piece:
                self.write_byte(byte)
            return
        ends_line = piece.endswith(b"\n")
        self.advance(len(piece) - piece.count(BELL) - ends_line)
        if ends_line:
            self.column = 0
            self.row += 1

    def write_byte(self, byte):
        if byte == LINE_END:
            self.column = 0
            self.row += 1
        elif byte == TAB:
            self.advance(TAB_STOP - self.column % TAB_STOP)
        elif byte == BACKSPACE:
            self.column = max(self.column - 1, 0)
        elif byte != BELL:
            self.advance(1)

    def advance(self, glyphs):
        """As many glyphs put one after another, each moving the cursor on."""
        self.row += (self.column + glyphs) // self.columns
        self.column = (self.column + glyphs) % self.columns


class Line:
    """The text line being read: its length before the line end, its width
    in columns (tabs expanded) and the control bytes in it."""

    def __init__(self, number):
        self.number = number
        self.length = 0
        self.width = 0
        self.control = set()

    def add(self, text):
        self.length += len(text)
        self.control.update(byte for byte, _ in CONTROL_BYTES if byte in text)
        if TAB not in text and BACKSPACE not in text:
            self.width += len(text) - text.count(BELL)
            return
        for byte in text:
            if byte == TAB:
                self.width += TAB_STOP - self.width % TAB_STOP
            elif byte == BACKSPACE:
                self.width = max(self.width - 1, 0)
            elif byte != BELL:
                self.width += 1


class Checker:
    """Fed the file's bytes piece by piece; finish() tells what was found
    and returns how many problems."""

    def __init__(self, height, columns, rows, out):
        self.height, self.columns, self.rows, self.out = height, columns, rows, out
        self.reports = Reports()
        self.stopped_at_line = None  # the line of the first Ctrl-Z
        self.utf8 = codecs.getincrementaldecoder("utf-8")()
        self.maybe_utf8 = True
        self.high_bytes = False
        self.line = Line(1)
        self.widest = 0
        self.read_length = 0  # of the read under way
        self.read_line = 1  # the file line it started on
        self.reads = 0
        self.last_read = None  # (ended by a line end, length, the line it started on)
        self.picture_reads = 0
        self.picture_first_line = 1
        self.pictures = 0
        self.screen = Screen(columns)

    def feed(self, data):
        if self.stopped_at_line is not None:
            return
        stop = data.find(bytes([END_OF_FILE]))
        if stop >= 0:
            data = data[:stop]
        data = data.replace(b"\r", b"")
        self.look_for_utf8(data)
        self.split_reads(data)
        if stop >= 0:
            self.stopped_at_line = self.line.number

    def look_for_utf8(self, data, final=False):
        if not self.maybe_utf8:
            return
        if data and not self.high_bytes:
            self.high_bytes = max(data) >= 0x80
        try:
            self.utf8.decode(data, final)
        except UnicodeDecodeError:
            self.maybe_utf8 = False

    def split_reads(self, data):
        """Each read: up to and including the next line end, at most
        READ_SIZE bytes, carried over from one piece to the next."""
        pos = 0
        while pos < len(data):
            room = READ_SIZE - self.read_length
            end = data.find(b"\n", pos, pos + room)
            if end >= 0:
                stop = end + 1
            else:
                stop = min(pos + room, len(data))
            self.take(data[pos:stop])
            pos = stop

    def take(self, piece):
        """A piece of one read: into the line, onto the screen; it ends the
        read at a line end or when the read is full."""
        ends_line = piece.endswith(b"\n")
        self.line.add(piece[:-1] if ends_line else piece)
        self.screen.write(piece)
        self.read_length += len(piece)
        if ends_line or self.read_length == READ_SIZE:
            self.end_read(ends_line)
        if ends_line:
            self.end_line()

    def end_read(self, ends_line):
        if self.picture_reads == 0:
            self.picture_first_line = self.read_line
        self.reads += 1
        self.picture_reads += 1
        self.last_read = (ends_line, self.read_length, self.read_line)
        self.read_length = 0
        self.read_line = self.line.number + ends_line
        if self.picture_reads == self.height:
            self.end_picture()

    def end_line(self):
        line = self.line
        self.widest = max(self.widest, line.width)
        self.report_line(line)
        self.line = Line(line.number + 1)

    def report_line(self, line):
        n = line.number
        if line.length > READ_SIZE - 1:
            count = -(-(line.length + 1) // READ_SIZE)
            self.reports.add((LINES, n, 0), "lines that take more than one read",
                             f"line {n}: {line.length} characters before its line end, more than "
                             f"{READ_SIZE - 1}: it takes {count} reads, {count} of its picture's "
                             f"lines")
        if line.width > self.columns:
            self.reports.add((LINES, n, 1), "lines that wrap",
                             f"line {n}: {line.width} columns wide: it wraps on a "
                             f"{self.columns}-column screen")
        elif line.width == self.columns:
            self.reports.add((LINES, n, 1), "lines that fill their row",
                             f"line {n}: {line.width} columns wide: it fills the row, so the "
                             f"cursor moves on at once and its line end leaves an empty row")
        for sub, (byte, what) in enumerate(CONTROL_BYTES):
            if byte in line.control:
                self.reports.add((BYTES, n, sub), f"lines with a {what} byte",
                                 f"line {n}: a {what} byte (0x{byte:02X}) is not drawn as a glyph")

    def end_picture(self):
        self.pictures += 1
        if self.screen.row >= self.rows:
            first, last = self.picture_first_line, self.last_read[2]
            lost = self.screen.row - self.rows + 1
            self.reports.add((PICTURES, first, 0), "pictures that scroll",
                             f"picture {self.pictures} (lines {first}-{last}): the cursor goes "
                             f"down {self.screen.row} rows, so the {self.columns}x{self.rows} "
                             f"screen scrolls and loses its top "
                             f"{'row' if lost == 1 else f'{lost} rows'}")
        self.picture_reads = 0
        self.screen = Screen(self.columns)

    def finish(self):
        self.look_for_utf8(b"", final=True)
        if self.read_length > 0:
            self.end_read(False)
        self.end_line()
        short = self.picture_reads
        if short > 0:
            self.end_picture()
        if self.maybe_utf8 and self.high_bytes:
            self.reports.add((UTF8, 0, 0), None,
                             "the file looks like UTF-8: the player shows each of its bytes as a "
                             "code page 437 glyph, so convert it first (kaflo-check --to-cp437 IN "
                             "OUT)")
        if self.stopped_at_line is not None:
            print(f"note: the Ctrl-Z byte on line {self.stopped_at_line} ends the animation; "
                  "nothing after it is shown", file=self.out)
        empty = self.empty_picture_follows()
        self.reports.tell(self.out)
        print(self.summary(short, empty), file=self.out)
        # The summary, the empty picture among it, and the note are no
        # problems: many a file ends so on purpose.
        return self.reports.total()

    def empty_picture_follows(self):
        """Whether the player shows one more, empty, picture after the last
        one. Only the read that meets the end of the file sets the
        end-of-file indicator; a read that stops at a line end or at 99
        bytes does not. So when the last picture is full and its last read
        stopped there, another picture starts, and its first read finds
        nothing. An empty file shows that empty picture alone."""
        if self.last_read is None:
            return True
        ended_line, length, _ = self.last_read
        return self.reads % self.height == 0 and (ended_line or length == READ_SIZE)

    def summary(self, short, empty):
        text = f"{plural(self.pictures, 'picture')} of {plural(self.height, 'line')}"
        if short:
            text += f", the last one {plural(short, 'line')}"
        if empty and self.last_read is None:
            text += ", then one empty picture (the file is empty)"
        elif empty and not self.last_read[0]:
            text += ", then one empty picture (the last read is a full 99 bytes)"
        elif empty:
            text += (", then one empty picture (the file ends with a line end after a full "
                     "picture; --strip-final-line-end removes it)")
        return text + f"; widest line {plural(self.widest, 'column')}"


def check(read_piece, height, columns, rows, out):
    """Checks what read_piece() gives until it gives b""; returns how many
    problems it reported."""
    if height <= 0:
        print(f"a height of {height}: every picture is an empty screen and the file is never "
              "read", file=out)
        return 1
    checker = Checker(height, columns, rows, out)
    while piece := read_piece():
        checker.feed(piece)
        if checker.stopped_at_line is not None:
            break
    return checker.finish()
