#!/usr/bin/env bash
# The bot plays the same run twice: the same lines come out but for the timings, the result is a
# known one, and a --god run writes no settings (it never reaches the game's menus).
set -u
bin=$1 home=$2
rm -rf "$home"; mkdir -p "$home"
strip_times() { sed 's/ step_mean_ms.*//' "$1"; }
for i in 1 2; do
  MORVATH_HOME="$home" "$bin" 11 schurke --levels 2 --god --frames 20000 >"$home/run$i.txt" 2>"$home/err$i.txt"
  rc=$?
  [ "$rc" = 0 ] || { echo "autoplay exit status $rc"; cat "$home/err$i.txt"; exit 1; }
done
cat "$home/run1.txt"
diff <(strip_times "$home/run1.txt") <(strip_times "$home/run2.txt") || { echo "two runs differ"; exit 1; }
last=$(tail -n1 "$home/run1.txt")
[[ "$last" =~ ^result\ victory\ depth\ 2\ frames\ [0-9]+\ step_mean_ms\ [0-9.]+\ step_p99_ms\ [0-9.]+\ step_max_ms\ [0-9.]+$ ]] \
  || { echo "unexpected result line: $last"; exit 1; }
[ "$(grep -c '^level ' "$home/run1.txt")" = 2 ] || { echo "not one line per level"; exit 1; }
[ ! -e "$home/.morvath_settings.json" ] || { echo "the bot's run wrote settings"; exit 1; }
if MORVATH_HOME="$home" "$bin" 11 paladin >/dev/null 2>&1; then echo "an unknown class was taken"; exit 1; fi
if MORVATH_HOME="$home" "$bin" x krieger >/dev/null 2>&1; then echo "a bad seed was taken"; exit 1; fi
echo ok
