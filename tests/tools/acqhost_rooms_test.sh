#!/usr/bin/env bash
# acqhost's rooms keep to their order: a file includes acqhost headers of its own room and
# of the rooms that tools/acqhost/CMakeLists.txt adds before its own, never of a room
# added after it, so that no arrow points upward and no two rooms need each other. Every
# file of acqhost lives in a room. Prints each room's arrows.
# Usage: acqhost_rooms_test.sh SOURCE_DIR
set -euo pipefail
acqhost=$1/tools/acqhost

mapfile -t rooms < <(sed -n 's/^add_subdirectory(\([a-z_]*\))$/\1/p' "$acqhost/CMakeLists.txt")
declare -A rank
for i in "${!rooms[@]}"; do
    rank[${rooms[$i]}]=$i
done
faults=0
fault() { echo "acqhost rooms: $*" >&2; faults=$((faults + 1)); }

while IFS= read -r path; do
    name=${path#"$acqhost"/}
    [[ $name == CMakeLists.txt ]] && continue
    room=${name%%/*}
    if [[ $room == "$name" ]]; then
        fault "$name is in no room"
    elif [[ -z ${rank[$room]+set} ]]; then
        fault "$name is in $room, which tools/acqhost/CMakeLists.txt does not add"
    fi
done < <(find "$acqhost" -type f | sort)

for room in "${rooms[@]}"; do
    [[ -d $acqhost/$room ]] || fault "$room is added but has no folder"
    arrows=()
    while IFS=: read -r file included; do
        target=${included%%/*}
        if [[ -z ${rank[$target]+set} ]]; then
            fault "$room/${file##*/} includes tools/acqhost/$included, in no room"
        elif ((rank[$target] > rank[$room])); then
            fault "$room/${file##*/} includes tools/acqhost/$included, a room above its own"
        elif [[ $target != "$room" && " ${arrows[*]} " != *" $target "* ]]; then
            arrows+=("$target")
        fi
    done < <(grep -o '^#include "tools/acqhost/[^"]*"' "$acqhost/$room"/*.h "$acqhost/$room"/*.cpp 2>/dev/null |
        sed 's|^\([^:]*\):#include "tools/acqhost/\([^"]*\)"$|\1:\2|')
    mapfile -t arrows < <(for target in "${arrows[@]}"; do echo "${rank[$target]} $target"; done |
        sort -rn | cut -d' ' -f2)
    echo "$room -> ${arrows[*]:-(none)}"
done

((faults == 0)) || exit 1
