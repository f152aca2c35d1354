# What read-balance and log-balance share: the libraries and tools built in
# build-release (the release preset), acqhost's defaults merged with the caller's
# options, and a simulated balance when no real one is mapped. Sourced with the
# script's arguments. The caller's working folder is left alone, so that the paths
# given mean what the caller meant. Standard output carries only what acqhost prints;
# everything the script says goes to standard error.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$repo/build-release
bin=$build/bin
arguments=("$@")
# The build's output is read by the loop of a pipeline, which then runs in this shell.
shopt -s lastpipe

# Installs what the build needs and builds quietly. On a terminal, one line on standard
# error follows the build (cmake's steps, then ninja's "[12/140] Building ..."), erased
# once it is done; a failing step shows all it printed, the compiler's errors included
# (ninja prints them on standard output).
build_tools() {
    "$repo/scripts/install-deps" tools >&2
    local output=() line columns=0 shown=false status=0
    if [[ -t 2 ]]; then
        columns=$(tput cols 2>/dev/null || echo 80)
    fi
    (cd "$repo" && { cmake --preset release && cmake --build --preset release; } 2>&1) |
        while IFS= read -r line; do
            output+=("$line")
            if ((columns > 1)) && [[ $line == '-- '* || $line =~ ^\[[0-9]+/[0-9]+\]\  ]]; then
                line="building build-release: ${line#-- }"
                printf '\r\033[K%s' "${line:0:columns-1}" >&2
                shown=true
            fi
        done || status=$?
    if $shown; then
        printf '\r\033[K' >&2
    fi
    if ((status != 0)); then
        printf '%s\n' "${output[@]}" >&2
        echo "$(basename "$0"): the build failed" >&2
        exit 1
    fi
}

# given OPTION...: whether the caller's arguments give one of the OPTIONs, as
# "--name VALUE" or "--name=VALUE".
given() {
    local option argument
    for option in "$@"; do
        for argument in "${arguments[@]}"; do
            [[ $argument == "$option" || $argument == "$option="* ]] && return 0
        done
    done
    return 1
}

# value_of OPTION: the value the caller's arguments give OPTION, the last one if several.
value_of() {
    local i value=''
    for ((i = 0; i < ${#arguments[@]}; ++i)); do
        if [[ ${arguments[i]} == "$1="* ]]; then
            value=${arguments[i]#"$1="}
        elif [[ ${arguments[i]} == "$1" ]] && ((i + 1 < ${#arguments[@]})); then
            value=${arguments[i + 1]}
        fi
    done
    printf '%s' "$value"
}

# with_extension PATH EXTENSION: PATH with its file name's extension, if any, replaced
# by EXTENSION (".svg").
with_extension() {
    local folder='' name=$1
    if [[ $1 == */* ]]; then
        folder=${1%/*}/
        name=${1##*/}
    fi
    [[ $name == ?*.* ]] && name=${name%.*}
    printf '%s' "$folder$name$2"
}

# default "OPTION..." ARGUMENT...: adds ARGUMENT... to the defaults unless the caller's
# arguments give one of the OPTIONs, so that the caller's options add to the defaults or
# replace them.
defaults=()
default() {
    # shellcheck disable=SC2086 # the OPTIONs are words
    given $1 && return 0
    shift
    defaults+=("$@")
}

# With neither PESECOM_COM1 set nor --device given, a simulated balance on a
# pseudo-terminal stands in for the real one, with balance-sim's OPTIONs (none for
# --help or --version, which read nothing); it stops when the script exits. It runs in a session of its own, so that a Ctrl-C at the terminal
# stops acqhost's readings after the one under way, which the balance still answers.
# simulate_balance_unless_mapped WHAT OPTION...
simulate_balance_unless_mapped() {
    [[ -z ${PESECOM_COM1:-} ]] && ! given --device --help -h --version || return 0
    local what=$1 device
    shift
    exec 3< <(exec setsid "$bin/balance-sim" "$@")
    sim_pid=$!
    trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
    read -r -t 10 device <&3 || { echo "the simulated balance did not start" >&2; exit 1; }
    export PESECOM_COM1=$device
    echo "no PESECOM_COM1 set: $what a simulated balance on $device" >&2
}

# run_acqhost COMMAND: acqhost on pesecom1 with the defaults and the caller's options; a
# mistyped option is answered with where the options are described.
run_acqhost() {
    local status=0
    "$bin/acqhost" "$bin/pesecom1.so" "$1" "${defaults[@]}" "${arguments[@]}" || status=$?
    if ((status == 2)); then
        echo "$(basename "$0") takes acqhost $1's options: see $bin/acqhost --help" >&2
    fi
    return "$status"
}
