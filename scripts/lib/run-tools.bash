# What read-balance and log-balance share: the libraries and tools built in
# build-release (the release preset), acqhost's defaults merged with the caller's
# options, and a simulated balance when no real one is mapped. Sourced with the
# script's arguments. The caller's working folder is left alone, so that the paths
# given mean what the caller meant.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$repo/build-release
bin=$build/bin
arguments=("$@")

# Installs what the build needs and builds quietly; a failing step shows all it printed,
# the compiler's errors included (ninja prints them on standard output).
build_tools() {
    "$repo/scripts/install-deps" tools
    local output
    if ! output=$(cd "$repo" && { cmake --preset release && cmake --build --preset release; } 2>&1); then
        printf '%s\n' "$output" >&2
        echo "$(basename "$0"): the build failed" >&2
        exit 1
    fi
}

# default "OPTION..." ARGUMENT...: adds ARGUMENT... to the defaults unless the caller's
# arguments give one of the OPTIONs (as "--name VALUE" or "--name=VALUE"), so that the
# caller's options add to the defaults or replace them.
defaults=()
default() {
    local option argument
    for option in $1; do
        for argument in "${arguments[@]}"; do
            [[ $argument == "$option" || $argument == "$option="* ]] && return 0
        done
    done
    shift
    defaults+=("$@")
}

# With PESECOM_COM1 unset, a simulated balance on a pseudo-terminal stands in for the
# real one, with balance-sim's OPTIONs; it stops when the script exits.
# simulate_balance_unless_mapped WHAT OPTION...
simulate_balance_unless_mapped() {
    [[ -z ${PESECOM_COM1:-} ]] || return 0
    local what=$1 device
    shift
    exec 3< <(exec "$bin/balance-sim" "$@")
    sim_pid=$!
    trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
    read -r -t 10 device <&3 || { echo "the simulated balance did not start" >&2; exit 1; }
    export PESECOM_COM1=$device
    echo "no PESECOM_COM1 set: $what a simulated balance on $device"
}
