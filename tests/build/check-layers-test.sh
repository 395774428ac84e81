#!/bin/sh
# The layer check against includes planted in a copy of src/: each forbidden
# one is refused with a message naming the file, each allowed one passes.
# $1: check-layers.sh, $2: src/.
set -eu
check="$1"
src="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

cp -R "$src" "$work/src"
if ! sh "$check" "$work/src" 2>"$work/told"; then
    echo "check-layers-test: the tree as it is was refused:" >&2
    cat "$work/told" >&2
    exit 1
fi

failures=0
# A case: refused or allowed, the file the include goes into, the include.
plant() {
    verdict="$1"
    file="$2"
    line="$3"
    rm -rf "$work/planted"
    cp -R "$work/src" "$work/planted"
    mkdir -p "$(dirname "$work/planted/$file")"
    printf '%s\n' "$line" >>"$work/planted/$file"
    if sh "$check" "$work/planted" 2>"$work/told"; then
        got=allowed
    else
        got=refused
    fi
    if [ "$got" != "$verdict" ]; then
        echo "check-layers-test: $line in src/$file: $got, should be $verdict" >&2
        cat "$work/told" >&2
        failures=$((failures + 1))
    elif [ "$got" = refused ] && ! grep -q "src/$file" "$work/told"; then
        echo "check-layers-test: $line in src/$file refused without naming the file:" >&2
        cat "$work/told" >&2
        failures=$((failures + 1))
    fi
}

# vga includes pc only.
plant refused vga/canvas.h '#include "view/terminal_view.h"'
plant refused vga/cell_painter.cpp '#include "dos/machine.h"'
plant refused vga/psf_font.cpp '#include "tty/sequences.h"'
plant allowed vga/canvas.h '#include "pc/attr.h"'
# Only the terminal back end includes view/ and tty/.
plant refused dos/recorder_backend.cpp '#include "tty/terminal.h"'
plant refused dos/web_backend.cpp '#include "view/sgr.h"'
plant refused dos/machine.cpp '#include "view/plain_view.h"'
plant refused dos/backend.h '#include "tty/sequences.h"'
plant allowed dos/terminal_backend.cpp '#include "tty/sequences.h"'
plant allowed dos/recorder_backend.cpp '#include "pc/attr.h"'
# view takes tty's escape sequences and nothing else of it.
plant refused view/sgr.cpp '#include "tty/terminal.h"'
plant refused view/charset.h '#include "tty/terminfo.h"'
plant allowed view/sgr.cpp '#include "tty/sequences.h"'
# Nothing below includes what is above it; no program includes another.
plant refused pc/attr.h '#include "dos/dos.h"'
plant refused pc/text_screen.cpp '#include "tty/sequences.h"'
plant refused tty/terminal.cpp '#include "pc/attr.h"'
plant refused view/plain_view.cpp '#include "dos/dos.h"'
plant refused vga/canvas.h '#include "render/options.h"'
plant refused render/main.cpp '#include "make/options.h"'
plant refused make/main.cpp '#include "web/player.h"'
plant allowed make/main.cpp '#include "dos/dos.h"'
# The player includes dos/dos.h alone.
plant refused kaflo.cpp '#include "dos/machine.h"'
plant refused kaflo.cpp '#include "pc/text_screen.h"'
# However it is written: angled, spaced, or climbing out of the folder.
plant refused vga/canvas.h '#include <view/terminal_view.h>'
plant refused vga/canvas.h '#  include "view/terminal_view.h"'
plant refused vga/canvas.h '#include "../view/terminal_view.h"'
plant allowed vga/canvas.h '#include <sys/stat.h>'
# A folder or a file the table has no row for.
plant refused extra/thing.h '#include "pc/attr.h"'
plant refused player.cpp '#include "dos/dos.h"'

if [ "$failures" -ne 0 ]; then
    echo "check-layers-test: $failures case(s) wrong" >&2
    exit 1
fi
