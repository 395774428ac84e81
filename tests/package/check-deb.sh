#!/bin/sh
# Usage: check-deb.sh CPACK CPACK_CONFIG SCRATCH_DIR SOURCE_DIR VERSION DATE [RENDER [MAKE [WEB]]]
# Makes the .deb with CPack in SCRATCH_DIR, then checks its file list, the
# files themselves and its control fields. RENDER is 1 when kaflo-render was
# built, and then goes into the package too; MAKE likewise for kaflo-make, WEB
# for the web player's site. Exits 77 (skipped) where the
# system has no dpkg-deb to read a package with.
set -eu
cpack=$1 config=$2 scratch=$3 source=$4 version=$5 release_date=$6 render=${7:-0} make=${8:-0}
web=${9:-0}

if ! command -v dpkg-deb >/dev/null 2>&1; then
    echo "dpkg-deb is missing: cannot read a Debian package here"
    exit 77
fi

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

rm -rf "$scratch"
mkdir -p "$scratch"
"$cpack" -G DEB --config "$config" -B "$scratch" >"$scratch/cpack.log" 2>&1 || {
    cat "$scratch/cpack.log"
    echo "FAIL: cpack could not make the package"
    exit 1
}
set -- "$scratch"/kaflo_*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    cat "$scratch/cpack.log"
    echo "FAIL: expected one kaflo_*.deb in $scratch, found: $*"
    exit 1
fi
deb=$1
echo "package: $deb"

# --- file list -------------------------------------------------------------
dpkg-deb -c "$deb" >"$scratch/contents"
# Lines read: MODE OWNER/GROUP SIZE DATE TIME ./PATH
awk '{ print $6 }' "$scratch/contents" | sed 's|/$||' >"$scratch/paths"

has_path() { grep -qx "$1" "$scratch/paths"; }
for wanted in ./usr/bin/kaflo ./usr/bin/kaflo-check ./usr/share/kaflo/kaflo_check/check.py \
    ./usr/share/doc/kaflo/copyright \
    ./usr/share/doc/kaflo/authoring.md ./usr/share/doc/kaflo/serving.md \
    ./usr/share/doc/kaflo/web.md ./usr/share/doc/kaflo/examples/README.md; do
    has_path "$wanted" || fail "package lacks $wanted"
done
if [ "$render" = 1 ]; then
    has_path ./usr/bin/kaflo-render || fail "package lacks ./usr/bin/kaflo-render"
fi
if [ "$make" = 1 ]; then
    has_path ./usr/bin/kaflo-make || fail "package lacks ./usr/bin/kaflo-make"
fi
web_root=./usr/share/kaflo/web
if [ "$web" = 1 ]; then
    for file in index.html kaflo-player.js kaflo-player.mjs kaflo-player.wasm \
        kaflo-player.js.gz kaflo-player.wasm.gz examples/caribou.txt examples/blocks.txt; do
        has_path "$web_root/$file" || fail "package lacks the web player's $web_root/$file"
    done
    has_path ./usr/share/doc/kaflo/examples/kaflo-web.conf ||
        fail "package lacks the nginx configuration kaflo-web.conf"
fi
# Every manual page of docs/, compressed, and no other.
for page in "$source"/docs/*.[1-9]; do
    name=$(basename "$page")
    [ "$name" = kaflo-render.1 ] && [ "$render" != 1 ] && continue # not built here
    [ "$name" = kaflo-make.1 ] && [ "$make" != 1 ] && continue
    has_path "./usr/share/man/man${name##*.}/$name.gz" || fail "package lacks the manual page $name"
    has_path "./usr/share/man/man${name##*.}/$name" && fail "the manual page $name is shipped uncompressed"
done
for shipped in $(grep '^\./usr/share/man/' "$scratch/paths" | grep '\.gz$' || true); do
    name=$(basename "$shipped" .gz)
    [ -f "$source/docs/$name" ] || fail "manual page $name comes from nowhere in docs/"
done

example_count=0
for example in "$source"/examples/*.txt; do
    [ -f "$example" ] || continue
    example_count=$((example_count + 1))
    has_path "./usr/share/doc/kaflo/examples/$(basename "$example")" ||
        fail "package lacks the example $(basename "$example")"
done
[ "$example_count" -gt 0 ] || fail "no example animation in $source/examples to ship"
drop_in=./usr/share/doc/kaflo/examples/kaflo-watch.conf
has_path "$drop_in" || fail "package lacks the sshd drop-in $drop_in"

outside=$(grep -v -x -e '\.' -e '\./usr' -e '\./usr/.*' "$scratch/paths" || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
# Nothing else than those four kinds of files: a stray install rule shows here.
stray=$(awk '$1 !~ /^d/ { print $6 }' "$scratch/contents" | grep -v -x \
    -e '\./usr/bin/kaflo' -e '\./usr/bin/kaflo-check' -e '\./usr/bin/kaflo-render' -e '\./usr/bin/kaflo-make' -e '\./usr/share/man/man[1-9]/[^/]*\.gz' \
    -e '\./usr/share/doc/kaflo/copyright' -e '\./usr/share/doc/kaflo/authoring\.md' \
    -e '\./usr/share/doc/kaflo/serving\.md' -e '\./usr/share/doc/kaflo/web\.md' \
    -e '\./usr/share/kaflo/web/[^/]*' -e '\./usr/share/kaflo/web/examples/[^/]*' \
    -e '\./usr/share/doc/kaflo/examples/[^/]*' -e '\./usr/share/kaflo/kaflo_check/[a-z_]*\.py' || true)
[ -z "$stray" ] || fail "unexpected files in the package: $stray"
not_root=$(awk '$2 != "root/root"' "$scratch/contents")
[ -z "$not_root" ] || fail "entries not owned by root: $not_root"
writable=$(awk 'substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w"' "$scratch/contents")
[ -z "$writable" ] || fail "entries writable by group or others: $writable"
programs="kaflo kaflo-check"
[ "$render" = 1 ] && programs="$programs kaflo-render"
[ "$make" = 1 ] && programs="$programs kaflo-make"
for program in $programs; do
    grep -q "^-rwxr-xr-x .*\./usr/bin/$program\$" "$scratch/contents" ||
        fail "/usr/bin/$program is not mode 755"
done

# --- the files themselves -------------------------------------------------
dpkg-deb -x "$deb" "$scratch/root"
for page in "$source"/docs/*.[1-9]; do
    name=$(basename "$page")
    shipped="$scratch/root/usr/share/man/man${name##*.}/$name.gz"
    if [ -f "$shipped" ]; then
        gzip -dc "$shipped" | cmp -s - "$page" || fail "$name.gz does not hold docs/$name"
    fi
    # .TH TITLE SECTION DATE SOURCE: this release's date and version.
    th=$(grep -m 1 '^\.TH ' "$page" || true)
    case $th in
        ".TH "*" ${name##*.} $release_date \"kaflo $version\""*) ;;
        *) fail "docs/$name: '$th' is not dated $release_date for kaflo $version" ;;
    esac
done
# The web player's wasm is a WebAssembly module, its script the element's.
wasm="$scratch/root/usr/share/kaflo/web/kaflo-player.wasm"
if [ "$web" = 1 ] && [ -f "$wasm" ]; then
    [ "$(head -c 4 "$wasm" | od -An -c | tr -d ' ')" = '\0asm' ] || fail "kaflo-player.wasm is no wasm"
    grep -q "kaflo-player" "$scratch/root/usr/share/kaflo/web/kaflo-player.js" ||
        fail "kaflo-player.js does not define the element"
fi
for guide in authoring.md serving.md web.md; do
    shipped="$scratch/root/usr/share/doc/kaflo/$guide"
    if [ -f "$shipped" ]; then
        cmp -s "$shipped" "$source/docs/$guide" || fail "$guide differs from docs/$guide"
    fi
done
# The examples' README is true where it is installed: every link and every
# path under /usr/share or /usr/bin it names is in the package, and it sends no one to the build
# tree or to the sources' own paths.
readme="$scratch/root/usr/share/doc/kaflo/examples/README.md"
if [ -f "$readme" ]; then
    for link in $(grep -o '](\([^)]*\))' "$readme" | sed 's/^](\(.*\))$/\1/'); do
        case $link in *://*) continue ;; esac
        [ -e "$(dirname "$readme")/$link" ] || fail "examples/README.md links $link, which is not installed"
    done
    for path in $(grep -o -e '/usr/share/[A-Za-z0-9_./-]*[A-Za-z0-9_]' -e '/usr/bin/[A-Za-z0-9_.-]*' "$readme" | sort -u); do
        [ -e "$scratch/root$path" ] || fail "examples/README.md names $path, which the package lacks"
    done
    for command in kaflo kaflo-check; do
        grep -q "^$command /usr/share/doc/kaflo/examples/" "$readme" ||
            fail "examples/README.md does not show $command on an installed example"
    done
    misleading=$(grep -n -e 'build/' -e 'tools/kaflo-check' -e 'python3 examples/' -e '\.\./docs/' "$readme" || true)
    [ -z "$misleading" ] || fail "examples/README.md names what is not installed: $misleading"
fi
for example in "$source"/examples/*.txt; do
    [ -f "$example" ] || continue
    shipped="$scratch/root/usr/share/doc/kaflo/examples/$(basename "$example")"
    if [ -f "$shipped" ] && ! cmp -s "$example" "$shipped"; then
        fail "$(basename "$example") differs from the source"
    fi
done
if [ -f "$scratch/root/$drop_in" ]; then
    cmp -s "$source/contrib/ssh/kaflo-watch.conf" "$scratch/root/$drop_in" ||
        fail "kaflo-watch.conf differs from contrib/ssh/kaflo-watch.conf"
    # It names the paths the package installs.
    grep -q '^ *ForceCommand exec /usr/bin/kaflo /usr/share/doc/kaflo/examples/[^ ]*\.txt ' \
        "$scratch/root/$drop_in" || fail "kaflo-watch.conf does not run the packaged kaflo"
    played=$(sed -n 's|^ *ForceCommand exec /usr/bin/kaflo \([^ ]*\) .*|\1|p' "$scratch/root/$drop_in")
    [ -f "$scratch/root$played" ] || fail "kaflo-watch.conf plays $played, which the package lacks"
fi
grep -q '^Copyright: ' "$scratch/root/usr/share/doc/kaflo/copyright" 2>/dev/null ||
    fail "copyright file has no Copyright field"
# The shipped (stripped) program must still run: with no arguments it shows
# its usage and exits 255.
player="$scratch/root/usr/bin/kaflo"
if [ -x "$player" ]; then
    status=0
    "$player" </dev/null >"$scratch/usage.out" 2>&1 || status=$?
    [ "$status" -eq 255 ] || fail "packaged kaflo without arguments exited $status, not 255"
    grep -q kaflo "$scratch/usage.out" || fail "packaged kaflo printed no usage text"
fi
checker="$scratch/root/usr/bin/kaflo-check"
if [ -x "$checker" ] && command -v python3 >/dev/null 2>&1; then
    [ "$("$checker" --version 2>&1)" = "kaflo-check $version" ] ||
        fail "packaged kaflo-check --version says '$("$checker" --version 2>&1)', not kaflo-check $version"
    # Its modules are found where the package puts them.
    printf 'a\nb\n' | "$checker" - 2 >"$scratch/check.out" 2>&1 ||
        fail "packaged kaflo-check could not check a file: $(cat "$scratch/check.out")"
fi

# The shipped kaflo-render must render with the font the package depends on.
renderer="$scratch/root/usr/bin/kaflo-render"
if [ "$render" = 1 ] && [ -x "$renderer" ]; then
    "$renderer" --version | grep -qx "kaflo-render $version" ||
        fail "packaged kaflo-render --version does not say kaflo-render $version"
    if "$renderer" -o "$scratch/caribou.gif" "$source/examples/caribou.txt" 20 5 \
        2>"$scratch/render.err"; then
        [ "$(head -c 6 "$scratch/caribou.gif")" = GIF89a ] || fail "packaged kaflo-render wrote no GIF"
    else
        cat "$scratch/render.err"
        fail "packaged kaflo-render could not render the caribou"
    fi
    # The shared formats, with the libraries the package depends on: a
    # WebP's RIFF, an SVG's root, an MP4's ftyp and a WebM's EBML header.
    for kind in "webp:0:4:RIFF" "svg:0:4:<svg" "mp4:4:4:ftyp" "webm:0:4:$(printf '\032\105\337\243')"; do
        ext=${kind%%:*} rest=${kind#*:}
        skip=${rest%%:*} rest=${rest#*:}
        count=${rest%%:*} magic=${rest#*:}
        if "$renderer" -o "$scratch/caribou.$ext" "$source/examples/caribou.txt" 20 5 \
            2>"$scratch/render.err"; then
            [ "$(tail -c +$((skip + 1)) "$scratch/caribou.$ext" | head -c "$count")" = "$magic" ] ||
                fail "packaged kaflo-render wrote no .$ext"
        else
            cat "$scratch/render.err"
            fail "packaged kaflo-render could not render the caribou to .$ext"
        fi
    done
fi

# The shipped kaflo-make must turn a picture into an animation.
maker="$scratch/root/usr/bin/kaflo-make"
if [ "$make" = 1 ] && [ -x "$maker" ]; then
    "$maker" --version | grep -qx "kaflo-make $version" ||
        fail "packaged kaflo-make --version does not say kaflo-make $version"
    # A 16x16 grey picture (PGM), made here.
    { printf 'P5 16 16 255\n'; head -c 256 /dev/zero | tr '\0' '\200'; } >"$scratch/grey.pgm"
    if "$maker" -s 4x2 "$scratch/grey.pgm" "$scratch/grey.txt" >"$scratch/make.out" 2>&1; then
        [ "$(wc -c <"$scratch/grey.txt")" -eq 9 ] || fail "packaged kaflo-make wrote no 4x2 picture"
    else
        cat "$scratch/make.out"
        fail "packaged kaflo-make could not convert a picture"
    fi
fi

# --- control fields -------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kaflo ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "Architecture is '$(field Architecture)'"
case $(field Maintainer) in
    *?' <'?*@?*'>') ;;
    *) fail "Maintainer '$(field Maintainer)' is not 'Name <address>'" ;;
esac
depends=$(field Depends)
echo "Depends: $depends"
case ", $depends," in
    *", python3,"* | *", python3 ("*) ;;
    *) fail "Depends does not name python3, which kaflo-check runs on: '$depends'" ;;
esac
# The player carries its C++ runtime; kaflo-render and kaflo-make do not.
libs="libc6"
[ "$render" = 1 ] && libs="$libs libstdc++6 libgif7 libpng16-16 zlib1g libwebp7 libwebpmux3 libavformat59 libavcodec59"
[ "$make" = 1 ] && libs="$libs libstdc++6 zlib1g"
for lib in $libs; do
    # A computed dependency carries a version bound, e.g. "libc6 (>= 2.34)".
    case ", $depends" in
        *", $lib (>= "?*")"*) ;;
        *) fail "Depends does not name $lib with a version: '$depends'" ;;
    esac
done
if [ "$render" = 1 ] || [ "$make" = 1 ]; then
    case ", $depends," in
        *", console-data,"*) ;;
        *) fail "Depends does not name console-data, the font kaflo-render and kaflo-make use: '$depends'" ;;
    esac
fi
if [ "$make" = 1 ]; then
    # FFmpeg's libraries, whatever their soname's number.
    for lib in libavformat libavcodec libswscale libavutil; do
        case ", $depends" in
            *", $lib"[0-9]*" (>= "?*")"*) ;;
            *) fail "Depends does not name $lib with a version: '$depends'" ;;
        esac
    done
fi
description=$(field Description)
summary=$(echo "$description" | head -n 1)
[ -n "$summary" ] || fail "Description has no summary line"
[ "$(echo "$description" | wc -l)" -gt 2 ] || fail "Description has no long text"
installed_size=$(field Installed-Size)
[ "${installed_size:-0}" -gt 0 ] || fail "Installed-Size is '$installed_size'"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "package checks passed"
