#!/bin/sh
# Usage: check-docs.sh SOURCE_DIR
# The words that point the way: every manual page's SEE ALSO names every
# other program of kaflo, and the README's first command builds in parallel.
set -eu
source=$1
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

programs="kaflo kaflo-check kaflo-make kaflo-render"
for page in "$source"/docs/*.1; do
    name=$(basename "$page" .1)
    # The section from .SH SEE ALSO to the next .SH, with roff's \- as -.
    see_also=$(sed -n '/^\.SH SEE ALSO/,/^\.SH [^S]/p' "$page" | sed 's/\\-/-/g')
    [ -n "$see_also" ] || fail "$name(1) has no SEE ALSO"
    for program in $programs; do
        [ "$program" = "$name" ] && continue
        printf '%s\n' "$see_also" | grep -q "^\.BR $program (1)" ||
            fail "$name(1)'s SEE ALSO does not name $program(1)"
    done
done

# The README's first command: the first line of its first sh block.
first=$(sed -n '/^```sh$/{n;p;q}' "$source/README.md")
case "$first" in
*"cmake --build "*" -j"* | *"cmake --build "*" --parallel"* | *CMAKE_BUILD_PARALLEL_LEVEL=*) ;;
*) fail "the README's first command builds with one job: $first" ;;
esac

[ "$failures" -eq 0 ] || exit 1
echo "docs: every SEE ALSO names every program; the first command builds in parallel"
