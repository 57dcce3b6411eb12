#!/usr/bin/env bash
# The bot plays the same run twice: the same lines come out but for the timings, the result is a
# known one, and a --god run writes no settings (it never reaches the game's menus). Its recording,
# the bot's clicks in the inventory included, plays back in the game to the same result and
# digest; a damaged recording is refused.
set -u
bin=$1 game=$2 home=$3
rm -rf "$home"; mkdir -p "$home"
strip_times() { sed 's/ step_mean_ms.* digest / digest /' "$1"; }
for i in 1 2; do
  MORVATH_HOME="$home" "$bin" 11 schurke --levels 2 --god --frames 20000 --record "$home/run$i.mvr" >"$home/run$i.txt" 2>"$home/err$i.txt"
  rc=$?
  [ "$rc" = 0 ] || { echo "autoplay exit status $rc"; cat "$home/err$i.txt"; exit 1; }
done
cat "$home/run1.txt"
diff <(strip_times "$home/run1.txt") <(strip_times "$home/run2.txt") || { echo "two runs differ"; exit 1; }
last=$(tail -n1 "$home/run1.txt")
[[ "$last" =~ ^result\ victory\ depth\ 2\ frames\ [0-9]+\ step_mean_ms\ [0-9.]+\ step_p99_ms\ [0-9.]+\ step_max_ms\ [0-9.]+\ digest\ [0-9a-f]{16}$ ]] \
  || { echo "unexpected result line: $last"; exit 1; }
[ "$(grep -c '^level ' "$home/run1.txt")" = 2 ] || { echo "not one line per level"; exit 1; }
grep -Eq '^panel_actions [1-9]' "$home/run1.txt" || { echo "the bot never clicked an item onto its hotbar"; exit 1; }
[ ! -e "$home/.morvath_settings.json" ] || { echo "the bot's run wrote settings"; exit 1; }
if MORVATH_HOME="$home" "$bin" 11 paladin >/dev/null 2>&1; then echo "an unknown class was taken"; exit 1; fi
if MORVATH_HOME="$home" "$bin" x krieger >/dev/null 2>&1; then echo "a bad seed was taken"; exit 1; fi

# The recording, played by the game in a process of its own, ends where the bot's run ended.
size=$(stat -c %s "$home/run1.mvr")
[ "$size" -lt 1048576 ] || { echo "recording too large: $size bytes"; exit 1; }
MORVATH_HOME="$home/replay" "$game" --replay "$home/run1.mvr" >"$home/replay.txt" 2>"$home/replay_err.txt"
rc=$?
[ "$rc" = 0 ] || { echo "replay exit status $rc"; cat "$home/replay_err.txt"; exit 1; }
cat "$home/replay.txt"
want=$(sed -E 's/^result ([a-z]+) depth ([0-9]+) frames ([0-9]+) .* digest ([0-9a-f]+)$/result \1 depth \2 frames \3 digest \4/' <<<"$last")
[ "$(tail -n1 "$home/replay.txt")" = "$want" ] || { echo "replay ended differently: $(tail -n1 "$home/replay.txt"), want $want"; exit 1; }
diff <(grep '^level ' "$home/run1.txt") <(grep '^level ' "$home/replay.txt") || { echo "replay levels differ"; exit 1; }
[ ! -e "$home/replay/replays" ] || { echo "playing a recording recorded over the player's own"; exit 1; }

# A co-op run: a second bot plays seat 1 through the gamepad's record. It too comes out the same
# twice, its level lines carry the second player, and its recording plays back alike.
for i in 1 2; do
  MORVATH_HOME="$home" "$bin" 11 schurke --coop magier --levels 2 --god --frames 20000 --record "$home/coop$i.mvr" >"$home/coop$i.txt" 2>"$home/cerr$i.txt" \
    || { echo "co-op autoplay failed"; cat "$home/cerr$i.txt"; exit 1; }
done
cat "$home/coop1.txt"
diff <(strip_times "$home/coop1.txt") <(strip_times "$home/coop2.txt") || { echo "two co-op runs differ"; exit 1; }
grep -Eq '^level 1 seconds [0-9.]+ kills [0-9]+ hp [0-9]+/[0-9]+ p2_kills [0-9]+ p2_hp [0-9]+/34$' "$home/coop1.txt" \
  || { echo "no second player in the level lines"; exit 1; }
grep -Eq ' p2_kills [1-9][0-9]* ' "$home/coop1.txt" || { echo "the second bot never killed anything"; exit 1; }
MORVATH_HOME="$home/replay" "$game" --replay "$home/coop1.mvr" >"$home/coop_replay.txt" 2>"$home/coop_replay_err.txt" \
  || { echo "co-op replay failed"; cat "$home/coop_replay_err.txt"; exit 1; }
diff <(grep '^level ' "$home/coop1.txt") <(grep '^level ' "$home/coop_replay.txt") || { echo "co-op replay levels differ"; exit 1; }
if MORVATH_HOME="$home" "$bin" 11 schurke --coop paladin >/dev/null 2>&1; then echo "an unknown second class was taken"; exit 1; fi

# Damaged recordings are refused with a reason and a non-zero status, never a crash or a hang.
head -c 40 "$home/run1.mvr" >"$home/cut.mvr"
printf 'NOPE' >"$home/foreign.mvr"
cp "$home/run1.mvr" "$home/flipped.mvr"
printf '\xff\xff\xff\xff' | dd of="$home/flipped.mvr" bs=1 seek=$((size - 20)) conv=notrunc 2>/dev/null
for bad in cut foreign flipped missing; do
  MORVATH_HOME="$home/replay" timeout 60 "$game" --replay "$home/$bad.mvr" >/dev/null 2>"$home/bad.txt"
  rc=$?
  { [ "$rc" != 0 ] && [ "$rc" -lt 124 ] && grep -q 'replay' "$home/bad.txt"; } || { echo "$bad recording: status $rc"; cat "$home/bad.txt"; exit 1; }
done
echo ok
