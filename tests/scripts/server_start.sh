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
