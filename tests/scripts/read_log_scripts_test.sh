#!/usr/bin/env bash
# read-balance and log-balance as a user runs them from a folder of their own: a copy of
# the scripts whose build-release holds this build's tools, with cmake and dpkg-query
# stood in for. Paths given mean the caller's folder, and log-balance's other output
# follows the one given; options given add to the defaults or replace them; --device
# starts no simulated balance; standard output holds only the readings; cmake runs the
# release preset in the repository; the build shows its progress on one line of a
# terminal, and a failing build shows its errors.
# Usage: read_log_scripts_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
source_dir=$1
bin_dir=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "read and log scripts: $*" >&2; exit 1; }

repo=$scratch/repo
mkdir -p "$repo/build-release/bin" "$scratch/caller" "$scratch/bin"
cp -r "$source_dir/scripts" "$repo/scripts"
for file in acqhost balance-sim pesecom1.so; do
    ln -s "$bin_dir/$file" "$repo/build-release/bin/$file"
done
cat >"$scratch/bin/cmake" <<'FAKE'
#!/usr/bin/env bash
echo "$PWD: cmake $*" >>"$CMAKE_CALLS"
if [[ $1 == --preset ]]; then
    echo "-- Configuring done"
    exit 0
fi
echo "[1/2] Building CXX object tools/acqhost/main.cpp.o"
if [[ -n ${BUILD_ERROR:-} ]]; then
    echo "$BUILD_ERROR"
    exit 1
fi
echo "[2/2] Linking CXX executable bin/acqhost"
FAKE
cat >"$scratch/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
printf 'install ok installed'
FAKE
chmod +x "$scratch/bin"/*
export PATH=$scratch/bin:$PATH CMAKE_CALLS=$scratch/cmake-calls
unset PESECOM_COM1
cd "$scratch/caller"

# A count of the caller's replaces the minute; the CSV file lands in the caller's
# folder, and the plot beside it.
"$repo/scripts/log-balance" --count 2 --interval 0 --csv rel.csv --quiet >/dev/null 2>"$scratch/err" ||
    fail "log-balance --count 2 --csv rel.csv failed: $(cat "$scratch/err")"
[[ -f rel.csv ]] || fail "log-balance --csv rel.csv wrote no rel.csv in the caller's folder"
(($(wc -l <rel.csv) == 3)) || fail "rel.csv holds $(wc -l <rel.csv) lines, not a header and 2 rows"
[[ -s rel.svg ]] || fail "log-balance --csv rel.csv drew no rel.svg beside it"
[[ -z $(find "$repo" -name 'rel.*' -o -name 'balance-log.*') ]] ||
    fail "log-balance --csv rel.csv wrote in the repository: $(find "$repo" -name 'rel.*' -o -name 'balance-log.*')"
grep -q '^\[[0-9]' "$scratch/err" && fail "the build's progress shows where no terminal is: $(cat "$scratch/err")"
expected="$repo: cmake --preset release
$repo: cmake --build --preset release"
[[ $(cat "$CMAKE_CALLS") == "$expected" ]] ||
    fail "cmake ran as $(cat "$CMAKE_CALLS") instead of the release preset in the repository"
# The script's own plot, which acqhost would refuse without --force, is drawn again.
"$repo/scripts/log-balance" --count 1 --interval 0 --csv rel2.csv --quiet >/dev/null 2>"$scratch/err" ||
    fail "log-balance --csv rel2.csv was refused its own plot: $(cat "$scratch/err")"

# --name=VALUE replaces a default as --name VALUE does; the CSV file follows the plot.
mkdir plots
"$repo/scripts/log-balance" --duration=0.2 --interval 0.1 --plot=plots/mass.svg --quiet >/dev/null \
    2>"$scratch/err" || fail "log-balance --duration=0.2 failed: $(cat "$scratch/err")"
[[ -s plots/mass.svg && -s plots/mass.csv && ! -e $repo/build-release/balance-log.csv ]] ||
    fail "log-balance --plot=plots/mass.svg did not draw it and write plots/mass.csv beside it"
# A second run replaces the script's own CSV file; a file of the caller's is kept.
"$repo/scripts/log-balance" --count 1 --interval 0 --quiet >/dev/null 2>"$scratch/err" ||
    fail "a second log-balance was refused its own CSV file: $(cat "$scratch/err")"
(($(wc -l <"$repo/build-release/balance-log.csv") == 2)) ||
    fail "the second log-balance did not replace its own CSV file with one reading"
status=0
"$repo/scripts/log-balance" --count 1 --interval 0 --csv rel.csv --quiet >/dev/null 2>&1 || status=$?
((status != 0 && $(wc -l <rel.csv) == 3)) ||
    fail "log-balance replaced the caller's rel.csv (exit $status)"

# read-balance keeps its five readings when given other options. The simulated balance
# it starts drifts, so the mass is checked on one that does not.
"$bin_dir/balance-sim" --mass 123.45 --link "$scratch/balance" >/dev/null 2>&1 &
steady=$!
trap 'kill "$steady" 2>/dev/null || true; rm -rf "$scratch"' EXIT
for _ in $(seq 100); do [[ -e $scratch/balance ]] && break; sleep 0.05; done
readings=$(PESECOM_COM1=$scratch/balance "$repo/scripts/read-balance" --interval 0 --csv \
    2>"$scratch/err") || fail "read-balance --csv failed: $(cat "$scratch/err")"
rows=$(grep -c '^[0-9].*,123.45,0,.*,ok$' <<<"$readings" || true)
((rows == 5)) || fail "read-balance --interval 0 --csv gave $rows readings, not 5: $readings"
# --device is the balance read: no simulated one is started, nor spoken of.
for device in "--device=$scratch/balance" --device; do
    arguments=("$device")
    [[ $device == --device ]] && arguments+=("$scratch/balance")
    readings=$("$repo/scripts/read-balance" "${arguments[@]}" --count 1 2>"$scratch/err") ||
        fail "read-balance ${arguments[*]} failed: $(cat "$scratch/err")"
    [[ $readings == "123.45 grammes" ]] || fail "read-balance ${arguments[*]} printed: $readings"
    ! grep -q simulated "$scratch/err" ||
        fail "read-balance ${arguments[*]} spoke of a simulated balance: $(cat "$scratch/err")"
done
# On a terminal the build's progress is one line, redrawn and erased before the readings.
script -qec "$(printf '%q ' "$repo/scripts/read-balance" --count 1 --device "$scratch/balance") \
    >$(printf '%q' "$scratch/out")" /dev/null </dev/null >"$scratch/terminal" ||
    fail "read-balance on a terminal failed: $(cat "$scratch/terminal")"
terminal=$(cat -v "$scratch/terminal")
[[ $terminal == *'[1/2] Building CXX object'*'[2/2] Linking CXX executable bin/acqhost'*'^M^[[K' &&
    $terminal != *$'\n'* ]] || fail "the build's progress on a terminal was: $terminal"
[[ $(cat "$scratch/out") == "123.45 grammes" ]] ||
    fail "read-balance on a terminal printed: $(cat "$scratch/out")"
kill "$steady"
# Without PESECOM_COM1, what the script says of the simulated balance goes to standard
# error: standard output holds the reading alone.
readings=$("$repo/scripts/read-balance" --count 1 2>"$scratch/err") ||
    fail "read-balance --count 1 failed: $(cat "$scratch/err")"
[[ $readings =~ ^[0-9.]+\ grammes$ ]] || fail "read-balance --count 1 printed: $readings"
grep -q '^no PESECOM_COM1 set: reading a simulated balance on /dev/' "$scratch/err" ||
    fail "read-balance did not say it reads a simulated balance: $(cat "$scratch/err")"

error="tools/acqhost/main.cpp:3:10: error: expected ';' before 'int'"
status=0
BUILD_ERROR=$error "$repo/scripts/read-balance" >"$scratch/out" 2>"$scratch/err" || status=$?
((status != 0)) || fail "read-balance succeeded although the build failed"
grep -qxF "$error" "$scratch/err" || fail "a failing build does not show its error: $(cat "$scratch/err")"
[[ ! -s $scratch/out ]] || fail "read-balance read although the build failed: $(cat "$scratch/out")"
echo "read and log scripts: the caller's paths and options hold, --device is the balance read," \
    "the build's progress and errors show"
