#!/bin/sh
# Checks every include of src/ (given as $1) against the layers' table of
# docs/architecture.md: from the bottom pc, tty, view, dos, vga, then the
# programs (render, web, make) and the player's own kaflo.cpp. A file may
# include its own layer and what its row below allows, nothing else; an
# include that climbs out of its folder ("../") is refused too.
set -eu
src="$1"

# The row of the table a file (its path under src/) falls under, and what
# that row may include from the other layers: folders ending in /, or single
# files. Sets row and list.
row_of() {
    case "$1" in
    dos/terminal_backend.cpp) row=$1 ;;
    */*) row=${1%%/*} ;;
    *) row=$1 ;;
    esac
    case "$row" in
    pc | tty) list="" ;;
    view) list="pc/ tty/sequences.h" ;;
    dos/terminal_backend.cpp) list="pc/ view/ tty/" ;;
    dos) list="pc/" ;;
    vga) list="pc/" ;;
    render | web | make) list="pc/ tty/ view/ dos/ vga/" ;;
    kaflo.cpp) list="dos/dos.h" ;;
    *) list=unknown ;;
    esac
}

# Whether target (a path under src/, as included) is in the list of allowed.
allows() {
    for a in $1; do
        case "$a" in
        */) case "$2" in "$a"*) return 0 ;; esac ;;
        *) if [ "$a" = "$2" ]; then return 0; fi ;;
        esac
    done
    return 1
}

layers="pc tty view dos vga render web make"
status=0
for entry in "$src"/*; do
    name=${entry##*/}
    case " $layers kaflo.cpp CMakeLists.txt " in
    *" $name "*) ;;
    *)
        echo "check-layers: src/$name is in no row of the table of layers; add it here and to" \
            "docs/architecture.md" >&2
        status=1
        ;;
    esac
done

# Every include, quoted or angled, that names a layer's folder or climbs up:
# "file:line:#include "dir/name"".
cd "$src"
hits=$(grep -rHn -E --include='*.cpp' --include='*.h' --include='*.cc' --include='*.hpp' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([a-z_]+/|\.\./)' . | sed 's|^\./||')

# Each hit as file, then target, on one line; the loop reads them back.
checked=$(printf '%s\n' "$hits" | sed -n 's|^\([^:]*\):[0-9]*:.*include[[:space:]]*["<]\([^">]*\)[">].*|\1 \2|p')
bad=$(printf '%s\n' "$checked" | while read -r file target; do
    [ -n "$file" ] || continue
    row_of "$file"
    own=${file%%/*}
    case "$target" in
    ../* | */../*)
        echo "check-layers: src/$file includes $target, which climbs out of its folder"
        continue
        ;;
    esac
    top=${target%%/*}
    case " $layers " in
    *" $top "*) ;;
    *) continue ;; # a library's header found on the path (<sys/stat.h>), no layer's
    esac
    if [ "$list" = unknown ]; then
        echo "check-layers: src/$file is in no row of the table of layers"
    elif [ "$top" != "$own" ] && ! allows "$list" "$target"; then
        echo "check-layers: src/$file includes $target; $row includes ${list:-no other layer}" \
            "(docs/architecture.md)"
    fi
done)
if [ -n "$bad" ]; then
    printf '%s\n' "$bad" >&2
    status=1
fi
exit "$status"
