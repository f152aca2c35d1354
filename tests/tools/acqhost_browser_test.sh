#!/usr/bin/env bash
# The live page in a real browser: a headless Chromium opens it while a log of a drifting
# balance-sim runs, and its DOM, once the log has ended, shows the last mass of the CSV
# file, the counts, and a curve with a point for every reading. A screenshot of the page
# is kept in ARTEFACT_DIR. Skipped (77) when Chromium is missing.
# Usage: acqhost_browser_test.sh BIN_DIR LIBRARY ARTEFACT_DIR
set -euo pipefail
bin=$1
library=$2
artefacts=$3

browser=$(command -v chromium || command -v chromium-browser || true)
if [[ -z $browser ]]; then
    echo "browser test skipped: no chromium (scripts/install-deps all installs it)"
    exit 77
fi

fail() { echo "browser test: $*" >&2; exit 1; }

scratch=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

"$bin/balance-sim" --mass 250 --drift 3 >"$scratch/sim.out" &
pids+=($!)
for _ in $(seq 50); do
    [[ -s $scratch/sim.out ]] && break
    sleep 0.1
done
device=$(head -n 1 "$scratch/sim.out")
[[ -n $device ]] || fail "balance-sim gave no device"

readings=12
PESECOM_COM1=$device "$bin/acqhost" "$library" log --count "$readings" --interval 0.5 \
    --csv "$scratch/mass.csv" --http 0 --quiet 2>"$scratch/acqhost.err" &
acqhost=$!
pids+=("$acqhost")
url=
for _ in $(seq 100); do
    url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$scratch/acqhost.err" || true)
    [[ -n $url ]] && [[ -s $scratch/mass.csv ]] && break
    sleep 0.1
done
[[ -n $url ]] || fail "acqhost served no page: $(cat "$scratch/acqhost.err")"

# The browser comes once a few readings are in, and takes the rest as they come; it
# dumps the page once the events end with the log.
sandbox=()
[[ $(id -u) -ne 0 ]] || sandbox=(--no-sandbox)
run_browser() {
    "$browser" --headless --disable-gpu --no-first-run --disable-background-networking \
        --disable-component-update --disable-sync "${sandbox[@]}" \
        --user-data-dir="$(mktemp -d -p "$scratch")" --virtual-time-budget=20000 "$@" "$url" \
        2>>"$scratch/browser.err"
}
sleep 1.5
run_browser --dump-dom >"$scratch/page.html" &
dump=$!
pids+=("$dump")
run_browser --window-size=1280,800 --screenshot="$artefacts/live_page.png" &
shot=$!
pids+=("$shot")
wait "$acqhost" || fail "acqhost failed: $(cat "$scratch/acqhost.err")"
wait "$dump" || fail "chromium failed: $(tail -n 5 "$scratch/browser.err")"
wait "$shot" || fail "chromium took no screenshot: $(tail -n 5 "$scratch/browser.err")"

page=$(cat "$scratch/page.html")
last_grams=$(tail -n 1 "$scratch/mass.csv" | cut -d, -f3)
rows=$(($(wc -l <"$scratch/mass.csv") - 1))
((rows == readings)) || fail "the CSV file has $rows readings, not $readings"
mass=$(grep -o '<div id="mass">[^<]*</div>' <<<"$page" || true)
[[ $mass == "<div id=\"mass\">$last_grams "* ]] ||
    fail "the page shows '$mass', not the last mass $last_grams"
grep -q "<div id=\"counts\">$readings readings, 0 no reply</div>" <<<"$page" ||
    fail "the page's counts: $(grep -o '<div id="counts">[^<]*' <<<"$page")"
points=$(grep -o '<polyline id="curve" points="[^"]*"' <<<"$page" | sed 's/.*points="//; s/"$//')
count=$(wc -w <<<"$points")
((count == readings)) || fail "the curve has $count points, not $readings: $points"
[[ -s $artefacts/live_page.png ]] || fail "no screenshot in $artefacts/live_page.png"
echo "browser test: $readings readings shown, last $last_grams g; screenshot $artefacts/live_page.png"
