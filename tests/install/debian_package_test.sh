#!/usr/bin/env bash
# The Debian package: cpack builds it from the build tree; it holds the installed files
# under /usr, a pkg-config file naming /usr, its dependencies, the README and the
# guides (compressed as Debian's tools compress documentation), the licence, the release
# history and the manual pages, and no maintainer scripts; its description is wrapped
# as dpkg shows it; its binaries are hardened when the build is (HARDENED 1).
# Usage: debian_package_test.sh BUILD_DIR LIBDIR SOURCE_DIR HARDENED
set -euo pipefail
build=$1
libdir=$2
source_dir=$3
hardened=$4
licence=$source_dir/LICENSE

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
    usr/share/doc/pesecom/examples/Makefile usr/share/doc/pesecom/examples/read_once.py \
    usr/share/doc/pesecom/copyright usr/share/doc/pesecom/changelog.Debian.gz \
    usr/share/man/man1/acqhost.1.gz usr/share/man/man1/balance-sim.1.gz; do
    grep -qx "./$file" <<<"$contents" || fail "$file is not in the package"
done
# The description: a synopsis, then lines of at most 80 columns, each after a space, as
# dpkg and apt show them.
description=$(dpkg-deb -f "$deb" Description)
(($(wc -l <<<"$description") >= 3)) || fail "the description is not wrapped: $description"
while IFS= read -r line; do
    [[ $line == ' '* && ${#line} -le 80 ]] ||
        fail "a line of the description is not a continuation of 80 columns at most: '$line'"
done < <(tail -n +2 <<<"$description")
pc=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/$libdir/pkgconfig/pesecom.pc")
grep -qx 'prefix=/usr' <<<"$pc" || fail "the pkg-config file does not name /usr: $pc"
if command -v dpkg-shlibdeps >/dev/null; then
    depends=$(dpkg-deb -f "$deb" Depends)
    grep -q libcairo2 <<<"$depends" || fail "Depends does not name cairo"
    grep -q libmosquitto1 <<<"$depends" || fail "Depends does not name libmosquitto1, which acqhost links"
fi
[[ $(dpkg-deb -f "$deb" Maintainer) =~ ^The\ pesecom\ developers\ \<[^@\>]+@[^@\>]+\>$ ]] ||
    fail "the maintainer is $(dpkg-deb -f "$deb" Maintainer)"
# The libraries lie outside the loader's folders: nothing needs running at install.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'inst$|rm$' || true)
[[ -z $scripts ]] || fail "the package has maintainer scripts: $scripts"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
doc=$root/usr/share/doc/pesecom
# Only acqhost publishes over MQTT: a host that loads a library needs nothing of it.
for library in pesecom1.so pesecom2.so; do
    ! readelf -dW "$root/usr/$libdir/pesecom/$library" | grep '(NEEDED)' | grep -q mosquitto ||
        fail "$library links libmosquitto"
done

# The copyright file in Debian's machine-readable format: fields and their continuation
# lines, paragraphs apart, with LICENSE's permission notice as the Expat licence's text.
awk '!NF {field = 0; next} /^[A-Za-z-]+:( |$)/ {field = 1; next} !(/^ / && field) {bad = 1}
     END {exit bad}' "$doc/copyright" ||
    fail "the copyright file has lines that are neither fields nor their continuations"
head -n 1 "$doc/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file does not name its format"
grep -qx 'Files: \*' "$doc/copyright" || fail "the copyright file covers no files"
grep -qx 'Copyright: [0-9]\{4\} the pesecom developers' "$doc/copyright" ||
    fail "the copyright file does not name the pesecom developers"
sed -n '/^License: Expat$/,$p' "$doc/copyright" | tail -n +2 | sed 's/^ //; s/^\.$//' >"$scratch/notice"
sed -n '/^Permission is hereby granted/,$p' "$licence" | diff -u - "$scratch/notice" >&2 ||
    fail "the copyright file's licence text is not LICENSE's"

# The README and the guides, as dh_compress leaves them: a file of more than 4 KiB
# compressed with gzip -9n (no name, no time stamp: the same text makes the same
# package), a smaller one as it is; the examples and the copyright file as they are.
for guide in "$source_dir/README.md" "$source_dir"/docs/*.md; do
    name=$(basename "$guide")
    if (($(stat -c %s "$guide") > 4096)); then
        [[ -f $doc/$name.gz && ! -e $doc/$name ]] || fail "$name is not compressed in the package"
        gzip -dc "$doc/$name.gz" | cmp -s - "$guide" || fail "$name.gz is not $name compressed"
        # Bytes 3 to 7 of a gzip file: its flags (FNAME is 8) and its time stamp.
        read -r flags stamp < <(od -An -tu1 -j3 -N1 "$doc/$name.gz"; od -An -tu4 -j4 -N4 "$doc/$name.gz")
        (((flags & 8) == 0 && stamp == 0)) || fail "$name.gz keeps a name or a time stamp"
    else
        cmp -s "$doc/$name" "$guide" || fail "$name, small, is not in the package as it is"
    fi
done
for file in examples/read_once.c examples/Makefile examples/read_once.py copyright; do
    [[ -f $doc/$file ]] || fail "$file is compressed in the package"
done

# The release history, as dpkg reads it, at the package's version.
gzip -dc "$doc/changelog.Debian.gz" >"$scratch/changelog" || fail "changelog.Debian.gz is no gzip file"
changelog_version=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version) ||
    fail "dpkg-parsechangelog cannot read changelog.Debian"
[[ $changelog_version == "$(dpkg-deb -f "$deb" Version)" ]] ||
    fail "the changelog's last version is $changelog_version, the package's $(dpkg-deb -f "$deb" Version)"

# The manual pages, made from the same account of each tool as its --help (the
# manual_pages test reads them as man shows them): every option the help names is in
# the page.
for tool in acqhost balance-sim; do
    page=$(gzip -dc "$root/usr/share/man/man1/$tool.1.gz" | sed 's/\\-/-/g') ||
        fail "$tool.1.gz is no gzip file"
    grep -q "^\.TH ${tool^^} 1 " <<<"$page" || fail "$tool.1.gz is no page of section 1"
    for option in $("$root/usr/bin/$tool" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
        grep -qF -- "$option" <<<"$page" || fail "$tool.1 does not describe $option"
    done
done

summary="$(basename "$deb") holds the libraries, header, tools, example, guides, licence, changelog and manual pages"
if ((!hardened)); then
    echo "debian package: $summary; this build is not hardened"
    exit 0
fi

# Hardening: each program and library binds all its symbols at start behind read-only
# relocations, runs on a stack that is not executable and carries stack canaries; calls
# that fortification checks at run time go to libc's _chk functions.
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
