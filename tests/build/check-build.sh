#!/bin/sh
# Usage: check-build.sh CMAKE SOURCE_DIR SCRATCH_DIR GENERATOR CXX
# Configures SOURCE_DIR in folders under SCRATCH_DIR with the test libraries
# (and kaflo-render's and kaflo-make's) hidden from CMake, and checks that kaflo still
# configures and builds with a notice for what is left out; that a configure
# which asks for the tests, for kaflo-render or for kaflo-make fails without
# them instead
# of leaving them out; and that the benchmarks are not built unless asked for.
set -eu
cmake=$1 source=$2 scratch=$3 generator=$4 cxx=$5

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
render_hidden="-DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON
        -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON"
# kaflo-make finds FFmpeg's libraries through pkg-config.
make_hidden="-DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON"
hidden="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON
        -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON $render_hidden"
configure() { # FOLDER ARGS...: configures into SCRATCH/FOLDER, log in FOLDER.log
    folder=$scratch/$1
    shift
    rm -rf "$folder"
    "$cmake" -S "$source" -B "$folder" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" "$@" \
        >"$folder.log" 2>&1
}
mkdir -p "$scratch"

# --- no test library: the player builds, the tests are left out, said once
# shellcheck disable=SC2086
if configure bare $hidden; then
    grep -q "unit and end-to-end tests are left out" "$scratch/bare.log" ||
        fail "no notice that the unit and end-to-end tests are left out"
    grep -q "kaflo-render is not built" "$scratch/bare.log" ||
        fail "no notice that kaflo-render is left out without giflib, libpng and zlib"
    grep -q "kaflo-make is not built" "$scratch/bare.log" ||
        fail "no notice that kaflo-make is left out without FFmpeg's libraries"
    # And one line that says what is built and what is left out, and why.
    told=$(grep -c '^-- kaflo: builds ' "$scratch/bare.log" || true)
    [ "$told" -eq 1 ] || fail "$told lines say what configuring builds, not one"
    grep -q "^-- kaflo: builds kaflo, kaflo-check, the tests; leaves out kaflo-render (no giflib, libpng or zlib), kaflo-make (no FFmpeg libraries or zlib), the unit and end-to-end tests (no GoogleTest or libvterm)," "$scratch/bare.log" ||
        fail "the line of what is built and left out is not: $(grep '^-- kaflo: builds' "$scratch/bare.log")"
    if "$cmake" --build "$scratch/bare" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >"$scratch/bare-build.log" 2>&1; then
        status=0
        "$scratch/bare/src/kaflo" </dev/null >"$scratch/bare-usage.out" 2>&1 || status=$?
        [ "$status" -eq 255 ] || fail "kaflo built without the test libraries exited $status, not 255"
        grep -q "KAFLO <fichier>" "$scratch/bare-usage.out" || fail "that kaflo printed no usage"
    else
        tail -20 "$scratch/bare-build.log"
        fail "the build without the test libraries failed"
    fi
else
    tail -20 "$scratch/bare.log"
    fail "the configure without the test libraries failed"
fi

# --- tests asked for: their missing libraries stop the configure
# shellcheck disable=SC2086
if configure asked $hidden -DBUILD_TESTING=ON; then
    fail "BUILD_TESTING=ON configured without GoogleTest and libvterm"
fi

# --- kaflo-render asked for: its missing libraries stop the configure
# shellcheck disable=SC2086
if configure render-asked $render_hidden -DKAFLO_RENDER=ON; then
    fail "KAFLO_RENDER=ON configured without giflib, libpng and zlib"
fi

# --- kaflo-make asked for: its missing libraries stop the configure
# shellcheck disable=SC2086
if configure make-asked $make_hidden -DKAFLO_MAKE=ON; then
    fail "KAFLO_MAKE=ON configured without FFmpeg's libraries"
fi

# --- kaflo-render without libwebp and FFmpeg's libraries: built all the
# same, with a notice, and a .webp or a video refused in one plain line
# shellcheck disable=SC2086
if configure render-alone $make_hidden -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON; then
    grep -q "kaflo-render writes no .webp" "$scratch/render-alone.log" ||
        fail "no notice that kaflo-render writes no WebP without libwebp"
    grep -q "^-- kaflo: builds kaflo, kaflo-check, kaflo-render,.* leaves out .*kaflo-render's .mp4 and .webm (no FFmpeg libraries)" "$scratch/render-alone.log" ||
        fail "the line of what is built does not say kaflo-render writes no video: $(grep '^-- kaflo: builds' "$scratch/render-alone.log")"
    grep -q "kaflo-render writes no .mp4 or .webm" "$scratch/render-alone.log" ||
        fail "no notice that kaflo-render writes no video without FFmpeg's libraries"
    if "$cmake" --build "$scratch/render-alone" --target kaflo-render -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" \
        >"$scratch/render-alone-build.log" 2>&1; then
        printf 'a\nb\n' >"$scratch/anim.txt"
        for kind in "webp:libwebp:libwebp-dev" \
            "mp4:FFmpeg's libraries:libavformat-dev libavcodec-dev libswscale-dev libavutil-dev"; do
            ext=${kind%%:*} rest=${kind#*:}
            what=${rest%%:*} packages=${rest#*:}
            status=0
            "$scratch/render-alone/src/render/kaflo-render" -o "$scratch/o.$ext" "$scratch/anim.txt" 1 \
                2>"$scratch/render-alone.err" || status=$?
            expected="kaflo-render: $scratch/o.$ext: this kaflo-render was built without $what, which a .$ext output needs (Debian: $packages)"
            [ "$status" -eq 1 ] || fail "a .$ext without its library exited $status, not 1"
            [ "$(cat "$scratch/render-alone.err")" = "$expected" ] ||
                fail "a .$ext without its library said: $(cat "$scratch/render-alone.err")"
            [ ! -e "$scratch/o.$ext" ] || fail "a .$ext without its library left a file"
        done
    else
        tail -20 "$scratch/render-alone-build.log"
        fail "kaflo-render without libwebp and FFmpeg's libraries did not build"
    fi
else
    tail -20 "$scratch/render-alone.log"
    fail "the configure without libwebp and FFmpeg's libraries failed"
fi

# --- benchmarks only when asked for, even where Google Benchmark is there
if configure plain; then
    [ ! -e "$scratch/plain/bench" ] || fail "the benchmarks are built though not asked for"
else
    tail -20 "$scratch/plain.log"
    fail "the plain configure failed"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "build checks passed"
