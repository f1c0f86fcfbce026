#!/usr/bin/env bash
# Prints the ABI description of an installed ornCommon library, as kept in tests/abi/ for each
# Qt version: its SONAME and NEEDED entries, every exported symbol (objects with their size, so
# a grown virtual table shows), and the size and alignment of every exported class.
#   tests/abi/describe.sh LIBRARY INCLUDE_DIR QT_MAJOR
set -euo pipefail

library=$1 include_dir=$2 qt_major=$3

soname=$(LC_ALL=C readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
printf '# ABI of %s for Qt %s. Refresh with ./run abi-update; review every change.\n' \
    "$soname" "$qt_major"
printf 'soname %s\n' "$soname"
LC_ALL=C readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/needed \1/p' | LC_ALL=C sort

# nm -D -S: address, size (absent for some), type, name. A function is described by its name
# (its size is code), a data object (virtual table, type information, meta-object) by its name
# and size.
LC_ALL=C nm -D --defined-only -S "$library" | while read -r -a field; do
    name=${field[${#field[@]} - 1]}
    type=${field[${#field[@]} - 2]}
    case $name in _init | _fini | _edata | _end | __bss_start) continue ;; esac
    case $type in
    [TtWwi]) printf 'function %s  # %s\n' "$name" "$(c++filt "$name")" ;;
    *)
        size=0
        [ ${#field[@]} -eq 4 ] && size=$((16#${field[1]}))
        printf 'object %s size %s  # %s\n' "$name" "$size" "$(c++filt "$name")"
        ;;
    esac
done | LC_ALL=C sort -u -k2,2

# Classes: those with exported type information, in ornCommon's namespace.
mapfile -t classes < <(LC_ALL=C nm -D --defined-only "$library" | awk '{ print $NF }' \
    | grep '^_ZTI' | c++filt | sed -n 's/^typeinfo for \(ORN::.*\)$/\1/p' | LC_ALL=C sort -u)
[ ${#classes[@]} -gt 0 ] || exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
    (cd "$include_dir" && find ornCommon -name '*.h' | LC_ALL=C sort | sed 's/.*/#include <&>/')
    echo '#include <cstdio>'
    echo 'int main() {'
    for c in "${classes[@]}"; do
        printf '    std::printf("class %%s size %%zu align %%zu\\n", "%s",\n' "$c"
        printf '                sizeof(%s), alignof(%s));\n' "$c" "$c"
    done
    echo '}'
} >"$work/layout.cpp"
# shellcheck disable=SC2046
g++ -std=c++17 -fPIC -I"$include_dir" "$work/layout.cpp" -o "$work/layout" \
    $(pkg-config --cflags --libs "Qt${qt_major}Core")
"$work/layout"
