#!/usr/bin/env bash
# An error escaping the frame writes the crash log and ends the process with status 1, headless
# without any window.
set -u
bin=$1 home=$2
rm -rf "$home"; mkdir -p "$home"
MORVATH_HOME=$home MORVATH_CRASH_TEST=1 "$bin" --smoke >"$home/out.txt" 2>"$home/err.txt"
rc=$?
[ "$rc" = 1 ] || { echo "exit status $rc, expected 1"; cat "$home/err.txt"; exit 1; }
grep -q "Testabsturz" "$home/crash_log.txt" || { echo "crash log missing or incomplete"; exit 1; }
grep -q "Testabsturz" "$home/err.txt" || { echo "report not on stderr"; exit 1; }
echo ok
