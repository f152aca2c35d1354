#!/usr/bin/env bash
# Runs the Windows test programs, GoogleTest programs, under Wine against simulated
# balances.
#   run_wine_tests.sh win64|win32 WINDOWS_BIN_DIR BALANCE_SIM
# A throw-away Wine prefix of the given architecture maps COM1 and COM2 to balance-sim's
# pseudo-terminals before any program opens a port: left to itself, Wine would map COM1
# to /dev/ttyS0, which may be the machine's console. Every Wine run has a time limit, and
# the prefix's wineserver and the simulators are stopped however the script ends.
set -euo pipefail

arch=$1
bin_dir=$2
balance_sim=$3
case $arch in
    win64 | win32) ;;
    *) echo "usage: run_wine_tests.sh win64|win32 WINDOWS_BIN_DIR BALANCE_SIM" >&2; exit 2 ;;
esac
started=$SECONDS

work=$(mktemp -d "${TMPDIR:-/tmp}/pesecom-wine.XXXXXX")
export WINEPREFIX=$work/prefix
export WINEARCH=$arch
export WINEDEBUG=-all
# No Mono, no Gecko (the prefix needs neither, and their installers want a display) and
# no menu entries; and a home of its own, so that Wine leaves the user's alone.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME=$work/home
mkdir "$HOME"
dosdevices=$WINEPREFIX/dosdevices
sim_pids=()

stop_all() {
    local status=$?
    timeout 30 wineserver -k >/dev/null 2>&1 || true
    for pid in "${sim_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if ((status != 0)); then
        for log in "$work"/*.log; do
            [[ -s $log ]] && { echo "--- $log"; tail -n 20 "$log"; }
        done
    fi
    rm -rf "$work"
    exit "$status"
}
trap stop_all EXIT

# Starts balance-sim with the given options; sets sim_device to its terminal's path.
start_sim() {
    local name=$1
    shift
    "$balance_sim" "$@" >"$work/$name.out" 2>"$work/$name.log" &
    sim_pids+=($!)
    for _ in $(seq 100); do
        if [[ -s $work/$name.out ]]; then
            sim_device=$(head -n 1 "$work/$name.out")
            [[ $sim_device == /dev/pts/* ]] && return 0
        fi
        sleep 0.05
    done
    echo "balance-sim ($name) gave no device path" >&2
    return 1
}

map_port() {
    timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v "$1" /t REG_SZ /d "$2" /f >/dev/null
}

# Points the port's DOS device at the path and checks that it took.
link_port() {
    ln -sfn "$2" "$dosdevices/$1"
    [[ $(readlink "$dosdevices/$1") == "$2" ]] || { echo "$1 is not mapped to $2" >&2; return 1; }
}

failures=0
run_windows() {
    echo "== $*"
    timeout 120 wine "$@" || failures=$((failures + 1))
}

# COM1's balance shows 2195.668813 and COM2's 12.35, as the test programs expect.
start_sim com1 --mass 2195.668813 --decimals 6
com1_device=$sim_device
start_sim com2 --mass 12.35
com2_device=$sim_device
start_sim silent --silent
silent_device=$sim_device
absent_device=$work/no-such-device

timeout 120 wineboot --init >"$work/wineboot.log" 2>&1
map_port COM1 "$com1_device"
map_port COM2 "$absent_device"
# Wine writes the registry out when its server ends; the next server's device manager
# then makes COM1 and COM2 from these values (and moves the machine's own serial devices
# up to COM3 and beyond).
timeout 60 wineserver -w
timeout 30 wineserver -p >"$work/wineserver.log" 2>&1
timeout 60 wine cmd /c exit >>"$work/wineboot.log" 2>&1

# Whatever the device manager made, only COM1 and COM2 exist from here on, and both
# lead to paths of this run.
find "$dosdevices" -maxdepth 1 -name 'com*' -type l -delete
link_port com1 "$com1_device"
link_port com2 "$absent_device"
echo "$arch Wine prefix ready after $((SECONDS - started)) s: COM1 -> $com1_device, COM2 absent"

run_windows "$bin_dir/weighing_test.exe"
run_windows "$bin_dir/platform_win32_test.exe"
run_windows "$bin_dir/library_host_test.exe" --gtest_filter='Com2Absent.*'
run_windows "$bin_dir/reading_cpu_test.exe" --gtest_filter='Com2Absent.*'

map_port COM2 "$silent_device"
link_port com2 "$silent_device"
echo "COM2 -> $silent_device (silent)"
run_windows "$bin_dir/reading_cpu_test.exe" --gtest_filter='SilentCom2.*'
run_windows "$bin_dir/host_end_test.exe"

map_port COM2 "$com2_device"
link_port com2 "$com2_device"
echo "COM2 -> $com2_device"
run_windows "$bin_dir/library_host_test.exe" --gtest_filter='BothBalancesAttached.*:TracedBalances.*'
# The 32-bit host's calls through the directory, as a 32-bit program makes them.
if [[ $arch == win32 ]]; then
    run_windows "$bin_dir/stdcall_host_test.exe"
fi

echo "$arch Wine tests took $((SECONDS - started)) s"
((failures == 0))
