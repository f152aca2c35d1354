#!/usr/bin/env bash
# The manual pages as man shows them, against each tool's --help: groff sets them without
# a warning; the sections come in order; SYNOPSIS holds every usage line; the help's
# headings are the page's sections and subsections, in the same order; every option,
# command and exit status the help lists is a tagged paragraph of the page, and the page
# tags no other; every option the help mentions is one it lists.
# Usage: manual_pages_test.sh BIN_DIR MAN_DIR
set -euo pipefail
bin=$1
man_dir=$2

fail() { echo "manual pages: $*" >&2; exit 1; }

# The page as text, without fonts: -ww for every warning, which fails the test.
render() {
    local warnings
    warnings=$(gzip -dc "$1" | groff -man -Tutf8 -P-cbou -ww -z 2>&1) ||
        fail "groff cannot set $1: $warnings"
    [[ -z $warnings ]] || fail "groff warns of $1: $warnings"
    gzip -dc "$1" | groff -man -Tutf8 -P-cbou
}

# The lines of section $2 (a heading at column 0) of the page text $1, without the heading.
section() {
    awk -v name="$2" '/^[A-Z][A-Z ]*[A-Z]$/ {inside = ($0 == name); next} inside' <<<"$1"
}

# The help's headings: a line at column 0 that ends in ':' after a blank line.
help_headings() {
    awk 'prior == "" && /^[^ ].*:$/ {print substr($0, 1, length($0) - 1)} {prior = $0}' <<<"$1"
}

# The lines of the help's block under heading $2, up to the next heading.
help_block() {
    awk -v name="$2" 'prior == "" && /^[^ ].*:$/ {inside = ($0 == name ":"); prior = $0; next}
                      inside {print} {prior = $0}' <<<"$1"
}

# The tags of the page's section $2, from its source $1: the line after each .TP, out of
# roff into text.
tags() {
    awk -v name="$2" '/^\.SH / {title = substr($0, 5); gsub(/"/, "", title); inside = (title == name); next}
                      inside && taken {print; taken = 0; next}
                      inside && /^\.TP/ {taken = 1}' <<<"$1" |
        sed -e 's/\\f[BIR]//g' -e 's/\\-/-/g' -e 's/\\ / /g' -e 's/^\\&//'
}

check_tool() {
    local tool=$1
    shift
    local expected_sections=("$@")
    local page=$man_dir/$tool.1.gz
    [[ -f $page ]] || fail "there is no $page"
    local source text help
    source=$(gzip -dc "$page")
    text=$(render "$page")
    help=$("$bin/$tool" --help)

    # The sections, in order, and nothing between NAME and the last.
    local sections
    sections=$(grep -E '^[A-Z][A-Z ]*[A-Z]$' <<<"$text")
    [[ $sections == "$(printf '%s\n' "${expected_sections[@]}")" ]] ||
        fail "$tool.1 has the sections $(paste -sd, <<<"$sections")"

    # Every usage line of the help, whole, as a line of SYNOPSIS, and no other line there.
    local usage synopsis
    usage=$(sed -n '1s/^Usage: //p; 2,$ {/^       [^ ]/!q; s/^       //p}' <<<"$help")
    synopsis=$(section "$text" SYNOPSIS | sed -n 's/^       //p')
    [[ $(wc -l <<<"$usage") -ge 2 ]] || fail "$tool --help gives one usage line: $usage"
    [[ $synopsis == "$usage" ]] ||
        fail "$tool.1's SYNOPSIS is not the help's usage lines:"$'\n'"$synopsis"$'\n'"---"$'\n'"$usage"

    # The help's headings are the page's sections and subsections, in order; the help
    # heads the description with none.
    local page_headings
    page_headings=$(sed -n '/^DESCRIPTION$/,$p' <<<"$text" | tail -n +2 |
        grep -E '^([A-Z][A-Z ]*[A-Z]|   [^ ].*)$' | sed 's/^   //' |
        awk '/^[A-Z][A-Z ]*[A-Z]$/ {$0 = substr($0, 1, 1) tolower(substr($0, 2))} 1')
    [[ $(help_headings "$help") == "$page_headings" ]] ||
        fail "$tool's help and page differ in their headings:"$'\n'"$(help_headings "$help")"$'\n'"---"$'\n'"$page_headings"

    # The options the help lists, and those the page tags in OPTIONS: the same.
    local help_options page_options
    help_options=$(grep -E '^  (-h, )?--[a-z][a-z-]*( [A-Z][A-Za-z_.]*)?(  |$)' <<<"$help" |
        grep -oE '^  (-h, )?--[a-z][a-z-]*' | sed 's/^  //' | sort)
    page_options=$(tags "$source" OPTIONS | grep -oE '^(-h, )?--[a-z][a-z-]*' | sort)
    [[ $(wc -l <<<"$page_options") -eq $(tags "$source" OPTIONS | wc -l) ]] ||
        fail "$tool.1 tags in OPTIONS what is no option: $(tags "$source" OPTIONS)"
    [[ -n $help_options ]] || fail "$tool --help lists no option"
    [[ $help_options == "$page_options" ]] ||
        fail "$tool's help and page list different options:"$'\n'"$help_options"$'\n'"---"$'\n'"$page_options"
    # Every option named anywhere in the help (--count=5, see --mqtt-user) is one listed.
    local named
    for named in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
        grep -qE -- "(^|, )$named\$" <<<"$help_options" ||
            fail "$tool --help names $named, which it does not list"
    done
    # As man shows them, the options are spelt with the hyphen-minus they are typed with.
    grep -q -- '^       -h, --help$' <<<"$(section "$text" OPTIONS)" ||
        fail "$tool.1 does not show -h, --help as typed"

    local statuses page_statuses
    statuses=$(help_block "$help" "Exit status" | sed -n 's/^  \([0-9][0-9+N]*\).*/\1/p')
    page_statuses=$(tags "$source" "EXIT STATUS")
    [[ -n $statuses && $statuses == "$page_statuses" ]] ||
        fail "$tool's exit statuses differ:"$'\n'"$statuses"$'\n'"---"$'\n'"$page_statuses"
}

check_tool acqhost NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS "EXIT STATUS" ENVIRONMENT FILES \
    EXAMPLES "SEE ALSO"
check_tool balance-sim NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES \
    "SEE ALSO"

# acqhost's commands: each a tagged paragraph of COMMANDS, named first in its tag.
commands=$(help_block "$("$bin/acqhost" --help)" Commands | sed -n 's/^  \([a-z][a-z]*\).*/\1/p')
page_commands=$(tags "$(gzip -dc "$man_dir/acqhost.1.gz")" COMMANDS | grep -oE '^[a-z]+')
[[ $(wc -l <<<"$commands") -eq 8 ]] || fail "acqhost --help lists the commands $(paste -sd, <<<"$commands")"
[[ $commands == "$page_commands" ]] ||
    fail "acqhost's help and page list different commands:"$'\n'"$commands"$'\n'"---"$'\n'"$page_commands"

echo "manual pages: acqhost.1 and balance-sim.1 agree with the tools' --help"
