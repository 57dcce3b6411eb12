#!/usr/bin/env bash
# An error escaping the frame writes the crash log and the run's recording and ends the process
# with status 1, headless without any window.
set -u
bin=$1 home=$2
rm -rf "$home"; mkdir -p "$home"
MORVATH_HOME=$home MORVATH_CRASH_TEST=1 "$bin" --smoke >"$home/out.txt" 2>"$home/err.txt"
rc=$?
[ "$rc" = 1 ] || { echo "exit status $rc, expected 1"; cat "$home/err.txt"; exit 1; }
grep -q "Testabsturz" "$home/crash_log.txt" || { echo "crash log missing or incomplete"; exit 1; }
grep -q "Testabsturz" "$home/err.txt" || { echo "report not on stderr"; exit 1; }
# The run that crashed lies beside the log, named in it, and plays back.
[ -s "$home/crash_replay.mvr" ] || { echo "no recording beside the crash log"; exit 1; }
grep -q "crash_replay.mvr" "$home/crash_log.txt" || { echo "the crash log does not name the recording"; exit 1; }
MORVATH_HOME="$home/replay" "$bin" --replay "$home/crash_replay.mvr" >"$home/replay.txt" 2>&1 || { echo "the crash's recording does not play"; cat "$home/replay.txt"; exit 1; }
echo ok
