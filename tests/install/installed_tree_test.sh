#!/usr/bin/env bash
# The installed tree as a user meets it: cmake --install into a fresh prefix, the
# example host built from its installed copy with make, cc and pkg-config, then run,
# with the Python example, against the installed simulated balance through both
# libraries; the guides installed as they are in docs/, beside the README.
# Usage: installed_tree_test.sh BUILD_DIR LIBDIR SOURCE_DIR
set -euo pipefail
build=$1
libdir=$2
source_dir=$3

scratch=$(mktemp -d)
sim_pid=
short_pid=
cleanup() {
    for pid in $sim_pid $short_pid; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "installed tree: $*" >&2; exit 1; }

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
librarydir=$(pkg-config --variable=librarydir pesecom)
[[ $librarydir == "$prefix/$libdir/pesecom" ]] || fail "librarydir is $librarydir"
read -r cflags < <(pkg-config --cflags pesecom)
[[ $cflags == "-I$prefix/include" ]] || fail "cflags: $cflags"
for file in bin/acqhost bin/balance-sim include/pesecom/exports.h "$libdir/pesecom/pesecom1.so" \
    "$libdir/pesecom/pesecom2.so" share/doc/pesecom/README.md share/doc/pesecom/user-guide.md \
    share/doc/pesecom/lab-network.md share/doc/pesecom/hosts.md share/doc/pesecom/developers.md \
    share/man/man1/acqhost.1.gz share/man/man1/balance-sim.1.gz; do
    [[ -f $prefix/$file ]] || fail "$file is not installed"
done

# Every guide of docs/ lies beside the README as it is in the source, and the guides'
# links to one another lead to files installed beside them.
doc=$prefix/share/doc/pesecom
for guide in "$source_dir"/docs/*.md; do
    cmp -s "$guide" "$doc/$(basename "$guide")" || fail "docs/$(basename "$guide") is not installed as it is"
done
while read -r target; do
    [[ -f $doc/$target ]] || fail "a guide links to $target, which is not installed beside it"
done < <(grep -ohE '\]\([a-z-]+\.md' "$source_dir"/docs/*.md | cut -c3- | sort -u)

# A Release install is stripped of symbols and debugging information.
release=$scratch/release
cmake --install "$build" --config Release --prefix "$release" >/dev/null
for file in bin/acqhost bin/balance-sim "$libdir/pesecom/pesecom1.so" "$libdir/pesecom/pesecom2.so"; do
    ! readelf -SW "$release/$file" | grep -qE ' \.(symtab|debug_[a-z]+) ' ||
        fail "the Release install of $file is not stripped"
done

cp -r "$prefix/share/doc/pesecom/examples" "$scratch/examples"
make -s -C "$scratch/examples" CC=cc CFLAGS="-Wall -Wextra -Wpedantic -Werror" ||
    fail "the example does not build"

exec 3< <(exec "$prefix/bin/balance-sim" --mass 42.5)
sim_pid=$!
read -r -t 10 device <&3 || fail "the simulated balance did not start"
# A balance whose reply is too short to be a reading: the library answers 777.0 at once.
exec 4< <(exec "$prefix/bin/balance-sim" --reply '12\r\n')
short_pid=$!
read -r -t 10 short <&4 || fail "the short-replying balance did not start"

one=$(PESECOM_COM1=$device "$scratch/examples/read_once")
[[ $one == "42.5 g" ]] || fail "read_once through pesecom1 printed '$one'"
two=$(PESECOM_COM2=$device "$scratch/examples/read_once" "$librarydir/pesecom2.so")
[[ $two == "42.5 g" ]] || fail "read_once through pesecom2 printed '$two'"
python=$scratch/examples/read_once.py
one=$(PESECOM_COM1=$device python3 "$python")
[[ $one == "42.5 g" ]] || fail "read_once.py through pesecom1 printed '$one'"
two=$(PESECOM_COM2=$device python3 "$python" "$librarydir/pesecom2.so")
[[ $two == "42.5 g" ]] || fail "read_once.py through pesecom2 printed '$two'"
# Without a reading, each example says so on standard error and exits with status 3, as
# acqhost does; standard output stays empty.
for example in "$scratch/examples/read_once" "python3 $python"; do
    status=0
    # shellcheck disable=SC2086 # the Python example is the interpreter and the script
    PESECOM_COM1=$short $example >"$scratch/out" 2>"$scratch/err" || status=$?
    ((status == 3)) || fail "$example exited $status on a short reply"
    [[ ! -s $scratch/out ]] || fail "$example printed '$(cat "$scratch/out")' on a short reply"
    grep -q 'no reply from the balance, or a short one' "$scratch/err" ||
        fail "$example said '$(cat "$scratch/err")' on a short reply"
done
host=$(PESECOM_COM1=$device "$prefix/bin/acqhost" "$librarydir/pesecom1.so" read)
# acqhost writes the mass with the balance's own decimals.
[[ $host == "42.50 grammes" ]] || fail "the installed acqhost printed '$host'"
# A bare name is found in the installed library folder.
bare=$("$prefix/bin/acqhost" pesecom2 read --device "$device")
[[ $bare == "42.50 grammes" ]] || fail "the installed acqhost printed '$bare' for pesecom2"
echo "installed tree: the example hosts and acqhost read 42.5 g through the installed libraries"
