#!/bin/sh
# Checks that no layer of src/ includes a layer above it. The layers, from
# the bottom: pc, tty, view, dos, vga, then the programs (render, web, make)
# and the player's own kaflo.cpp. A program includes no other program.
set -eu
src="$1"
rank() {
    case "$1" in
    pc) echo 1 ;; tty) echo 2 ;; view) echo 3 ;; dos) echo 4 ;; vga) echo 5 ;;
    render | web | make) echo 6 ;;
    *) echo 0 ;;
    esac
}
status=0
for dir in "$src"/*/; do
    layer=$(basename "$dir")
    own=$(rank "$layer")
    if [ "$own" -eq 0 ]; then
        echo "check-layers: src/$layer is no known layer; add it here and to docs/architecture.md" >&2
        status=1
        continue
    fi
    # Every quoted include naming a folder: "layer/file.h".
    grep -Ho '^#include "[a-z_]*/[^"]*"' "$dir"* 2>/dev/null | while IFS= read -r hit; do
        file=${hit%%:*}
        target=$(echo "${hit#*:}" | sed 's/^#include "\([a-z_]*\)\/.*/\1/')
        theirs=$(rank "$target")
        if [ "$target" != "$layer" ] && { [ "$theirs" -eq 0 ] || [ "$theirs" -ge "$own" ]; }; then
            echo "check-layers: ${file#"$src"/} includes $target/, which is not below $layer/" >&2
            echo bad
        fi
    done | grep -q bad && status=1
done
exit "$status"
