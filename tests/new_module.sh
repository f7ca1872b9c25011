#!/usr/bin/env bash
# A module is its folder and one word in GAUGE_MODULES. In a scratch copy of the tree's tracked files, this
# adds a module with the developers' guide's steps ("Adding a module") run as written, then shows:
#   - that nothing outside the new folder changed but the module list;
#   - that the build picks the module up: its bitmaps drawn, its resource script written, its .gau and .so
#     built, its previews rendered;
#   - that the suite does: its scenario, the shipped-file checks, the frame tests and the damaged copies
#     run on it and pass, the workbench's browser test counts its gauges;
#   - that a declaration contradicting the built file (a wrong import, a wrong size in pixels and in
#     millimetres) fails, each contradiction with one line naming the module.
# Only the targets the new module touches are built, so that it takes a few minutes on two cores.
#
#   new_module.sh SOURCE_DIR [JOBS]
set -euo pipefail
root=$(cd "$1" && pwd)
jobs=${2:-2}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/tree
logs=$scratch/logs
mkdir -p "$tree" "$logs"

say() { printf 'new_module: %s\n' "$*"; }
fail() {
    printf 'new_module: FAILED: %s\n' "$*" >&2
    exit 1
}
# Runs a step quietly; on failure shows its output.
quietly() {
    local log=$logs/$1
    shift
    if ! "$@" >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        fail "$* (output above)"
    fi
}
fingerprint() { (cd "$tree" && find . -path ./build -prune -o -type f -print0 | sort -z | xargs -0 sha1sum); }

# The tracked files as they stand in the work tree; not the build folder.
git -C "$root" rev-parse --git-dir >/dev/null 2>&1 || fail "$root is no git work tree: its tracked files are the tree"
(cd "$root" && git ls-files -z) | while IFS= read -r -d '' file; do
    if [ -e "$root/$file" ]; then printf '%s\0' "$file"; fi
done | (cd "$root" && tar --null -T - -cf -) | (cd "$tree" && tar -xf -)
fingerprint >"$scratch/before"

# The guide's steps, as written.
steps=$(awk '/^### Adding a module/ {section = 1} section && /^```sh$/ {inside = 1; next}
             inside && /^```$/ {exit} inside {print}' "$root/docs/DEVELOPING.md")
[ -n "$steps" ] || fail "docs/DEVELOPING.md has no \"### Adding a module\" section with a sh block"
say "the guide's steps, run in a scratch copy of the tree:"
printf '%s\n' "$steps" | sed 's/^/    /'
(cd "$tree" && bash -euo pipefail -c "$steps") || fail "the guide's steps failed"

modules() { sed -n 's/^set(GAUGE_MODULES \(.*\))$/\1/p' "$1/CMakeLists.txt"; }
added=$(comm -13 <(modules "$root" | tr ' ' '\n' | sort) <(modules "$tree" | tr ' ' '\n' | sort))
[ "$(printf '%s\n' "$added" | grep -c .)" = 1 ] || fail "the steps added the modules \"$added\", not one"
module=$added
declaration=$tree/gauges/$module/module.cmake
title=$(sed -n 's/^gauge("\{0,1\}\([^"]*\)"\{0,1\} PIXELS .*/\1/p' "$declaration" | head -n 1)
[ -n "$title" ] || fail "gauges/$module/module.cmake declares no gauge"
say "module $module, gauge \"$title\", listed in GAUGE_MODULES: $(modules "$tree")"

fingerprint >"$scratch/after"
changed=$(diff "$scratch/before" "$scratch/after" | sed -n 's/^[<>] [0-9a-f]*  \.\///p' | sort -u |
    grep -v "^gauges/$module/" || true)
[ "$changed" = "CMakeLists.txt" ] || fail "files outside gauges/$module/ changed: $changed"
say "outside gauges/$module/ only CMakeLists.txt changed"

# Build what the new module touches, in the order a fresh tree needs.
cd "$tree"
previews=$(sed -n 's/^gauge_\(preview\|animation\)(\([^ ]*\) .*/previews\/\2.png/p' "$declaration" | tr '\n' ' ')
# The test programs and tools that iterate over the declared modules.
programs="gaugeview gauge_fuzz shipped_files_test frame_test"
say "building: artwork (its bitmaps), windows ($module.gau), linux32 ($module.so, $programs, $previews)"
started=$SECONDS
quietly configure-artwork cmake --preset artwork
quietly build-artwork cmake --build --preset artwork -j "$jobs" --target "bitmaps/$module/bitmaps.rc"
quietly configure-windows cmake --preset windows
quietly build-windows cmake --build --preset windows -j "$jobs" --target "$module"
quietly configure-linux32 cmake --preset linux32
# shellcheck disable=SC2086
quietly build-linux32 cmake --build --preset linux32 -j "$jobs" --target "$module" $programs $previews
say "built in $((SECONDS - started)) s"

bitmaps=$(grep -c BITMAP "build/artwork/bitmaps/$module/bitmaps.rc")
say "artwork: drew $bitmaps bitmaps into build/artwork/bitmaps/$module/"
grep -q "\"$module\"" "build/windows/resources/$module.rc" ||
    fail "build/windows/resources/$module.rc does not name the module"
say "resource script: build/windows/resources/$module.rc, $(sed -n 's/#define GAUGE_FILE_DESCRIPTION //p' \
    "build/windows/resources/$module.rc")"
for file in "build/windows/gau/$module.gau" "build/linux32/modules/$module.so"; do
    [ -s "$file" ] || fail "$file was not built"
    say "built $file ($(stat -c %s "$file") bytes)"
done
for preview in $previews; do
    [ -s "build/linux32/$preview" ] || fail "build/linux32/$preview was not rendered"
    say "preview: build/linux32/$preview"
done

# The suite's tests of the module: those registered by its name, and the cases of the test programs that
# iterate over the declared modules, run through their filter.
cases() {  # PROGRAM...: runs each program's cases of the module; prints the passed ones, fails if one fails
    local program status=0
    for program in "$@"; do
        qemu-i386 -L / "build/linux32/tests/$program" --gtest_filter="*/${module}:*/${module}_so:*/${module}_gau" \
            >>"$logs/cases" 2>&1 || status=1
    done
    sed -n 's/^\[       OK \] \([^ ]*\).*/\1/p' "$logs/cases"
    return $status
}
ctest --test-dir build/linux32 --no-tests=error -R "$module" -j "$jobs" --output-on-failure >"$logs/ctest" 2>&1 || {
    cat "$logs/ctest" >&2
    fail "the suite's tests of $module failed (output above)"
}
ran=$(sed -n "s/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .*Passed.*/\1/p" "$logs/ctest" | sort)
passed_cases=$(cases shipped_files_test frame_test) || {
    cat "$logs/cases" >&2
    fail "the test programs' cases of $module failed (output above)"
}
ran=$(printf '%s\n%s\n' "$ran" "$passed_cases" | grep . | sort)
for family in "gaugeview.scenario.$module" "no_code_at_load.$module" "imports_only.$module" \
    "fuzz.damaged_copies.$module" "/$module\$" "/${module}_so\$" "/${module}_gau\$"; do
    printf '%s\n' "$ran" | grep -q "$family" || fail "no test of the kind $family ran and passed for $module"
done
say "the suite ran and passed $(printf '%s\n' "$ran" | grep -c .) tests of $module:"
printf '%s\n' "$ran" | sed 's/^/    /'

declared_gauges=$(cat gauges/*/module.cmake | grep -c '^gauge(')
ctest --test-dir build/linux32 -N -V -R '^workbench\.browser$' >"$logs/browser" 2>&1 || true
grep -q -E -- "--declared-gauges\"? \"?$declared_gauges\b" "$logs/browser" ||
    fail "the workbench's browser test is not told of the $declared_gauges gauges declared"
say "the workbench's browser test expects the $declared_gauges gauges declared on the sample panel"

# A declaration that contradicts the built file: an import it does not make, a size in pixels and in
# millimetres that is not the gauge's.
pixels=$(sed -n 's/^gauge(.* PIXELS \([0-9]*\)x\([0-9]*\) .*/\1 \2/p' "$declaration" | head -n 1)
read -r width height <<<"$pixels"
millimetres=$(sed -n 's/^gauge(.* SIZE_X_MM \([0-9]*\)).*/\1/p' "$declaration" | head -n 1)
sed -i -e "0,/^    SOURCES /s//    IMPORTS USER32.dll:wsprintfA\n&/" \
    -e "0,/ PIXELS ${width}x${height} /s// PIXELS $((width + 5))x${height} /" \
    -e "0,/ SIZE_X_MM ${millimetres})/s// SIZE_X_MM $((millimetres + 3)))/" "$declaration"
say "contradicting declaration: gauges/$module/module.cmake now says"
sed 's/^/    /' "$declaration" | grep -E 'IMPORTS|PIXELS'
quietly rebuild-windows cmake --build --preset windows -j "$jobs" --target "$module"
quietly rebuild-linux32 cmake --build --preset linux32 -j "$jobs" --target "$module" shipped_files_test frame_test
rm -f "$logs/cases"
if cases shipped_files_test frame_test >/dev/null; then
    fail "the tests pass although gauges/$module/module.cmake contradicts the built files"
fi
cp "$logs/cases" "$logs/contradiction"
said=$(grep "^$module: " "$logs/contradiction" | sort -u)
for expected in \
    "^$module: gauges/$module/module.cmake declares the import USER32.dll:wsprintfA, which $module.gau does not import\$" \
    "^$module: \"$title\" is $width x $height pixels in $module.gau, gauges/$module/module.cmake declares $((width + 5)) x $height\$" \
    "^$module: \"$title\" has size_x_mm $millimetres in $module.gau, gauges/$module/module.cmake declares $((millimetres + 3))\$" \
    "^$module: \"$title\" has size_x_mm $millimetres in $module.so, gauges/$module/module.cmake declares $((millimetres + 3))\$"; do
    printf '%s\n' "$said" | grep -q -- "$expected" || {
        cat "$logs/contradiction" >&2
        fail "no line $expected"
    }
done
say "the contradictions fail, each with one line naming the module:"
printf '%s\n' "$said" | sed 's/^/    /'
say "a new module is its folder and one word in GAUGE_MODULES"
