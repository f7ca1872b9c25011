#!/usr/bin/env bash
# Checks a shipped .gau the way the simulator's loader will meet it: a PE32 i386 DLL for Windows 4.0
# (98 and 2000), exporting exactly Linkage and ImportTable, importing only what it is allowed to.
# Usage: check_gau_file.sh FILE [ALLOWED ...], each ALLOWED as DLL:function (or DLL:ordinal).
set -euo pipefail
file=$1
shift
objdump=i686-w64-mingw32-objdump
fail() { echo "$file: $*" >&2; exit 1; }

[ -f "$file" ] || fail "missing"
headers=$($objdump -p "$file")
grep -q '^Magic[[:space:]]*010b[[:space:]]*(PE32)' <<<"$headers" || fail "not PE32"
grep -qE '^[[:space:]]+DLL$' <<<"$headers" || fail "not a DLL"
$objdump -f "$file" | grep -q 'architecture: i386' || fail "not for i386"
for field in MajorOSystemVersion MajorSubsystemVersion; do
    [ "$(awk -v f="$field" '$1 == f {print $2}' <<<"$headers")" = 4 ] || fail "$field is not 4"
done
grep -q 'Entry 9 00000000 00000000' <<<"$headers" || fail "has thread-local storage"
# No C runtime start-up or thread-local sections. (Constructor lists merge into .text here; the Linux
# build of the same sources is checked for them instead.)
sections=$($objdump -h "$file" | awk '$1 ~ /^[0-9]+$/ {print $2}' | tr '\n' ' ')
for section in $sections; do
    case $section in
        .CRT* | .tls*) fail "has a $section section: code that runs at load" ;;
    esac
done

exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | awk '/\[ *[0-9]+\]/ {print $NF}' | sort | tr '\n' ' ')
[ "$exports" = "ImportTable Linkage " ] || fail "exports '$exports', not exactly ImportTable and Linkage"

# Every imported function, as DLL:name or DLL:ordinal (objdump shows a function imported by ordinal with
# the name <none>).
imports=$(awk '
    /DLL Name:/ { dll = $3; next }
    dll != "" && /^$/ { dll = ""; next }
    dll != "" && /^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+/ {
        if (NF >= 3 && $3 != "<none>") print dll ":" $3; else print dll ":" $2
    }' <<<"$headers")
for import in $imports; do
    allowed=no
    for each in "$@"; do
        [ "${import,,}" = "${each,,}" ] && allowed=yes
    done
    [ $allowed = yes ] || fail "imports $import, which it may not"
done
echo "$file: PE32 i386 DLL, exports ImportTable and Linkage, imports: $(echo ${imports:-nothing})"
