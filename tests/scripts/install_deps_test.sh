#!/usr/bin/env bash
# scripts/install-deps over stand-ins for dpkg-query, dpkg, apt-get, sudo and id: its dry run
# lists a set's packages and installs nothing; the tools set leaves out what only the
# tests use; an install asks apt-get for the missing packages alone, non-interactively
# even through sudo.
# Usage: install_deps_test.sh SOURCE_DIR
set -euo pipefail
install_deps=$1/scripts/install-deps

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "install-deps: $*" >&2; exit 1; }

fakes=$scratch/bin
mkdir "$fakes"
calls=$scratch/calls
# Installed: the packages named in INSTALLED.
cat >"$fakes/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
for package in $INSTALLED; do
    [[ $package == "${*: -1}" ]] && { printf 'install ok installed'; exit 0; }
done
exit 1
FAKE
# sudo resets the environment, as the real one does by default.
cat >"$fakes/sudo" <<'FAKE'
#!/usr/bin/env bash
echo "sudo $*" >>"$CALLS"
exec env -i PATH="$PATH" CALLS="$CALLS" "$@"
FAKE
cat >"$fakes/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "apt-get $* (DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-})" >>"$CALLS"
FAKE
# A machine of one architecture, amd64, until one is added.
cat >"$fakes/dpkg" <<'FAKE'
#!/usr/bin/env bash
case $1 in
    --print-architecture) echo amd64 ;;
    --print-foreign-architectures) ;;
    *) echo "dpkg $*" >>"$CALLS" ;;
esac
FAKE
cat >"$fakes/id" <<'FAKE'
#!/usr/bin/env bash
echo "${USER_ID:-0}"
FAKE
chmod +x "$fakes"/*
export PATH=$fakes:$PATH CALLS=$calls INSTALLED=
unset DEBIAN_FRONTEND

# Packages that only the tests use, and some the tools cannot do without.
test_only=(libgtest-dev libbenchmark-dev wine g++-mingw-w64-x86-64-posix g++-aarch64-linux-gnu
           qemu-user clang clang-tidy groff-base python3 mosquitto mosquitto-clients strace)
tools_need=(cmake ninja-build g++ libcairo2-dev pkg-config libmosquitto-dev)

listed() { awk '$2 == "installed" || $2 == "missing" {print $1}' <<<"$1"; }
lists() { grep -qx -- "$2" <<<"$1"; }

tools_run=$("$install_deps" --dry-run tools) || fail "the dry run of the tools set failed"
tools=$(listed "$tools_run")
for package in "${tools_need[@]}"; do
    lists "$tools" "$package" || fail "the tools set lacks $package: $tools_run"
done
for package in "${test_only[@]}"; do
    ! lists "$tools" "$package" || fail "the tools set holds $package, which only the tests use"
done
grep -qx "would install: $(paste -sd ' ' <<<"$tools")" <<<"$tools_run" ||
    fail "the dry run does not say it would install the missing tools: $tools_run"

all_run=$("$install_deps" --dry-run) || fail "the dry run of the default set failed"
all=$(listed "$all_run")
for package in $tools "${test_only[@]}"; do
    lists "$all" "$package" || fail "the default set lacks $package"
done
[[ ! -e $calls ]] || fail "a dry run called $(cat "$calls")"

INSTALLED="$tools" "$install_deps" --dry-run tools >"$scratch/out" || fail "dry run failed"
! grep -q missing "$scratch/out" || fail "installed packages are reported missing"
! grep -q 'would install' "$scratch/out" || fail "a dry run with nothing missing would install"

# A user who is not root installs through sudo; only the missing packages are asked for.
first=$(head -n 1 <<<"$tools")
INSTALLED="$first" USER_ID=1000 "$install_deps" tools >/dev/null || fail "the install failed"
rest=$(tail -n +2 <<<"$tools" | paste -sd ' ')
expected="sudo apt-get update -q
apt-get update -q (DEBIAN_FRONTEND=)
sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $rest
apt-get install -y -q --no-install-recommends $rest (DEBIAN_FRONTEND=noninteractive)"
[[ $(cat "$calls") == "$expected" ]] || fail "the install ran:
$(cat "$calls")
instead of:
$expected"

# A package of another architecture: dpkg learns the architecture before apt-get updates.
rm -f "$calls"
everything_but_wine32=$(grep -vx 'wine32:i386' <<<"$all" | paste -sd ' ')
INSTALLED="$everything_but_wine32" "$install_deps" all >/dev/null || fail "the install of all failed"
expected="dpkg --add-architecture i386
apt-get update -q (DEBIAN_FRONTEND=)
apt-get install -y -q --no-install-recommends wine32:i386 (DEBIAN_FRONTEND=noninteractive)"
[[ $(cat "$calls") == "$expected" ]] || fail "the install of wine32 ran:
$(cat "$calls")
instead of:
$expected"

for arguments in "bogus" "tools all" "--dry-run bogus"; do
    status=0
    # shellcheck disable=SC2086
    "$install_deps" $arguments >/dev/null 2>&1 || status=$?
    ((status == 2)) || fail "'install-deps $arguments' exits $status, not 2 for a usage error"
done
echo "install-deps: the dry run lists the tools alone and installs nothing; installs ask for the missing"
