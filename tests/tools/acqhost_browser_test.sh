#!/usr/bin/env bash
# The live page in a real browser: a headless Chromium opens it while a log of a drifting
# balance-sim runs, and its DOM, once the log has ended, shows the last mass of the CSV
# file, the counts, and a curve with a point for every reading; then, of a balance that
# replies with each status in turn, the counts by status and the marks. A screenshot of
# the first page is kept in ARTEFACT_DIR. Skipped (77) when Chromium is missing.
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
grep -q "<div id=\"counts\">$readings readings, 0 no reply, 0 not a mass, 0 not in grams</div>" \
    <<<"$page" ||
    fail "the page's counts: $(grep -o '<div id="counts">[^<]*' <<<"$page")"
points=$(grep -o '<polyline points="[^"]*"' <<<"$page" | sed 's/.*points="//; s/"$//')
count=$(wc -w <<<"$points")
((count == readings)) || fail "the curve has $count points, not $readings: $points"
[[ -s $artefacts/live_page.png ]] || fail "no screenshot in $artefacts/live_page.png"

# A balance that replies with each status in turn: the page counts each, says the last
# reading's status, breaks the curve where a reading has no mass in grams and marks the
# one without reply below the time axis, as the plot does.
printf '%s\n' '+     100.00 g\r\n' '+     101.00 g\r\n' '' '+     102.00 g\r\n' \
    '+     102.00 kg\r\n' '+      ERROR g\r\n' >"$scratch/replies.txt"
"$bin/balance-sim" --script "$scratch/replies.txt" >"$scratch/statuses.out" &
pids+=($!)
for _ in $(seq 50); do
    [[ -s $scratch/statuses.out ]] && break
    sleep 0.1
done
device=$(head -n 1 "$scratch/statuses.out")
[[ -n $device ]] || fail "balance-sim gave no device for the statuses"
PESECOM_COM1=$device "$bin/acqhost" "$library" log --count 6 --interval 0.3 --http 0 --quiet \
    2>"$scratch/statuses.err" &
acqhost=$!
pids+=("$acqhost")
url=
for _ in $(seq 100); do
    url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$scratch/statuses.err" || true)
    [[ -n $url ]] && break
    sleep 0.1
done
[[ -n $url ]] || fail "acqhost served no page: $(cat "$scratch/statuses.err")"
run_browser --dump-dom >"$scratch/statuses.html" &
dump=$!
pids+=("$dump")
wait "$acqhost" || true
wait "$dump" || fail "chromium failed: $(tail -n 5 "$scratch/browser.err")"
page=$(cat "$scratch/statuses.html")
grep -q '<div id="counts">6 readings, 1 no reply, 1 not a mass, 1 not in grams</div>' \
    <<<"$page" || fail "the page's counts by status: $(grep -o '<div id="counts">[^<]*' <<<"$page")"
grep -q '<div id="status" class="no-reply">not a mass at [^<]*: +      ERROR g\\r\\n</div>' \
    <<<"$page" || fail "the page's last status: $(grep -o '<div id="status"[^<]*' <<<"$page")"
lines=$(grep -o '<polyline points="[^"]*"' <<<"$page" | sed 's/.*points="//; s/"$//' |
    awk '{ print NF }' | paste -sd ' ')
[[ $lines == "2 1" ]] || fail "the curve's lines have '$lines' points, not '2 1'"
marks=$(grep -o '<g id="marks">.*</g>' <<<"$page" | grep -o '<path d="M[0-9.]*,' | wc -l)
((marks == 1)) || fail "the page marks $marks readings without reply, not 1"
echo "browser test: $readings readings shown, last $last_grams g; each status counted and marked; screenshot $artefacts/live_page.png"
