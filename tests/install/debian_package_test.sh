#!/usr/bin/env bash
# The Debian package: cpack builds it from the build tree; it holds the installed files
# under /usr, a pkg-config file naming /usr, and its dependencies.
# Usage: debian_package_test.sh BUILD_DIR LIBDIR
set -euo pipefail
build=$1
libdir=$2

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
echo "debian package: $(basename "$deb") holds the libraries, header, tools and example"
