#!/usr/bin/env bash
# The Debian package: cpack builds it from the build tree; it holds the installed files
# under /usr, a pkg-config file naming /usr, and its dependencies; its binaries are
# hardened when the build is (HARDENED 1).
# Usage: debian_package_test.sh BUILD_DIR LIBDIR HARDENED
set -euo pipefail
build=$1
libdir=$2
hardened=$3

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "debian package: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch" >/dev/null
packages=("$scratch"/*.deb)
((${#packages[@]} == 1)) && [[ -f ${packages[0]} ]] || fail "cpack made no single .deb"
deb=${packages[0]}

[[ $(dpkg-deb -f "$deb" Package) == pesecom ]] || fail "the package is not named pesecom"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in usr/bin/acqhost usr/bin/balance-sim usr/include/pesecom/exports.h \
    "usr/$libdir/pesecom/pesecom1.so" "usr/$libdir/pesecom/pesecom2.so" \
    "usr/$libdir/pkgconfig/pesecom.pc" usr/share/doc/pesecom/examples/read_once.c \
    usr/share/doc/pesecom/examples/Makefile; do
    grep -qx "./$file" <<<"$contents" || fail "$file is not in the package"
done
pc=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/$libdir/pkgconfig/pesecom.pc")
grep -qx 'prefix=/usr' <<<"$pc" || fail "the pkg-config file does not name /usr: $pc"
if command -v dpkg-shlibdeps >/dev/null; then
    dpkg-deb -f "$deb" Depends | grep -q libcairo2 || fail "Depends does not name cairo"
fi

summary="$(basename "$deb") holds the libraries, header, tools and example"
if ((!hardened)); then
    echo "debian package: $summary; this build is not hardened"
    exit 0
fi

# Hardening: each program and library binds all its symbols at start behind read-only
# relocations, runs on a stack that is not executable and carries stack canaries; calls
# that fortification checks at run time go to libc's _chk functions.
root=$scratch/root
dpkg-deb -x "$deb" "$root"
checked_calls=()
for file in usr/bin/acqhost usr/bin/balance-sim usr/include/pesecom/exports.h \
    "usr/$libdir/pesecom/pesecom1.so" "usr/$libdir/pesecom/pesecom2.so" \
    "usr/$libdir/pkgconfig/pesecom.pc" usr/share/doc/pesecom/examples/read_once.c \
    usr/share/doc/pesecom/examples/Makefile; do
    grep -qx "./$file" <<<"$contents" || fail "$file is not in the package"
done
pc=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/$libdir/pkgconfig/pesecom.pc")
grep -qx 'prefix=/usr' <<<"$pc" || fail "the pkg-config file does not name /usr: $pc"
if command -v dpkg-shlibdeps >/dev/null; then
    dpkg-deb -f "$deb" Depends | grep -q libcairo2 || fail "Depends does not name cairo"
fi

# Hardening: each program and library binds all its symbols at start behind read-only
# relocations, runs on a stack that is not executable and carries stack canaries; calls
# that fortification checks at run time go to libc's _chk functions.
root=$scratch/root
dpkg-deb -x "$deb" "$root"
checked_calls=()
for file in usr/bin/acqhost usr/bin/balance-sim "usr/$libdir/pesecom/pesecom1.so" \
    "usr/$libdir/pesecom/pesecom2.so"; do
    dynamic=$(readelf -dW "$root/$file")
    headers=$(readelf -lW "$root/$file")
    imports=$(readelf --dyn-syms -W "$root/$file" | awk '$7 == "UND" {sub(/@.*/, "", $8); print $8}')
    grep -q '(FLAGS) .*BIND_NOW' <<<"$dynamic" || fail "$file is not linked with -z now"
    grep -q '^ *GNU_RELRO ' <<<"$headers" || fail "$file has no read-only relocations (-z relro)"
    grep -Eq '^ *GNU_STACK( +[^ ]+){5} +RW ' <<<"$headers" || fail "$file has an executable stack"
    grep -qx __stack_chk_fail <<<"$imports" || fail "$file has no stack canaries"
    mapfile -t -O "${#checked_calls[@]}" checked_calls < <(grep -E '^__.+_chk$' <<<"$imports" |
        grep -vx __stack_chk_fail)
done
# The compiler keeps a plain call where it proves the size safe, as all of the
# libraries' are; the tools format into fixed buffers.
((${#checked_calls[@]})) || fail "no binary calls a _chk function: built without _FORTIFY_SOURCE?"

echo "debian package: $summary, hardened (checked calls: ${checked_calls[*]})"
