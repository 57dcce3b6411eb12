#!/usr/bin/env bash
# A tool that starts the game's systems keeps to the game's data folder: menushots writes the
# generated sounds into MORVATH_HOME, not into the folder it was started from, and still puts its
# pictures where a relative OUTDIR points from there.
set -u
bin=$1 home=$2
rm -rf "$home"; mkdir -p "$home/start" "$home/data"
cd "$home/start"
MORVATH_HOME="$home/data" "$bin" shots >"$home/out.txt" 2>"$home/err.txt"
rc=$?
[ "$rc" = 0 ] || { echo "menushots exit status $rc"; cat "$home/err.txt"; exit 1; }
[ -f "$home/start/shots/title.png" ] || { echo "pictures not in the relative OUTDIR"; exit 1; }
[ -f "$home/data/snd/wind.wav" ] || { echo "sounds not in MORVATH_HOME"; exit 1; }
leftover=$(ls -A "$home/start" | grep -v '^shots$')
[ -z "$leftover" ] || { echo "written into the starting folder: $leftover"; exit 1; }
echo ok
