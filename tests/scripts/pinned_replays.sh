#!/usr/bin/env bash
# Short recorded runs play back to the result and world digest pinned beside them. A rule that
# changes on purpose changes these: record them again (see tests/data/replays/README.md).
set -u
game=$1 data=$2 home=$3
rm -rf "$home"; mkdir -p "$home"
n=0
shopt -s nullglob
for rec in "$data"/*.mvr; do
  want=$(cat "${rec%.mvr}.result")
  got=$(MORVATH_HOME="$home" timeout 240 "$game" --replay "$rec" 2>"$home/err.txt" | tail -n1)
  [ "$got" = "$want" ] || { echo "$(basename "$rec"): got '$got', pinned '$want'"; cat "$home/err.txt"; exit 1; }
  n=$((n + 1))
done
[ "$n" -gt 0 ] || { echo "no pinned recordings found"; exit 1; }
echo "ok ($n recordings)"
