#!/usr/bin/env bash
# The dedicated server starts headless and prints its start line once, with build and port.
set -u
bin=$1 home=$2
rm -rf "$home"; mkdir -p "$home"
out=$home/out.txt
MORVATH_HOME=$home MORVATH_PORT=$((20000 + RANDOM % 20000)) "$bin" --server >"$out" 2>"$home/err.txt" &
pid=$!
for _ in $(seq 1 100); do
  grep -q "warte auf Spieler" "$out" 2>/dev/null && break
  sleep 0.1
done
sleep 1
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
cat "$out"
lines=$(grep -c "^MORVATH-SERVER (Build [0-9]*): headless auf Port [0-9]* — warte auf Spieler …$" "$out")
[ "$lines" = 1 ] || { echo "expected exactly one start line, got $lines"; cat "$home/err.txt"; exit 1; }
# The generated secret lives in an owner-only file and never appears on the console.
secret=$(cat "$home/server_secret" 2>/dev/null)
[ -n "$secret" ] || { echo "no generated secret file"; exit 1; }
[ "$(stat -c %a "$home/server_secret")" = 600 ] || { echo "secret file is not owner-only"; exit 1; }
if grep -qF "$secret" "$out" "$home/err.txt"; then echo "secret printed"; exit 1; fi

# A port that is taken: the error is said, no start line is printed, and the exit status is not 0.
port=$((20000 + RANDOM % 20000))
MORVATH_HOME=$home MORVATH_PORT=$port "$bin" --server >"$home/first.txt" 2>&1 &
first=$!
for _ in $(seq 1 100); do
  grep -q "warte auf Spieler" "$home/first.txt" 2>/dev/null && break
  sleep 0.1
done
MORVATH_HOME=$home MORVATH_PORT=$port timeout 20 "$bin" --server >"$home/second.txt" 2>&1
rc=$?
kill "$first" 2>/dev/null; wait "$first" 2>/dev/null
if grep -q "warte auf Spieler" "$home/second.txt"; then echo "start line on a taken port"; cat "$home/second.txt"; exit 1; fi
[ "$rc" != 0 ] && [ "$rc" != 124 ] || { echo "taken port: exit status $rc"; cat "$home/second.txt"; exit 1; }
grep -q "^SERVER: " "$home/second.txt" || { echo "taken port: no SERVER: line"; cat "$home/second.txt"; exit 1; }
exit 0
