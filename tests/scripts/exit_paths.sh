#!/usr/bin/env bash
# SIGTERM and SIGINT end the game (on a window) and the dedicated server like closing the window
# does: a clean shutdown, exit status 0, and nothing on standard error from the sanitizers or the
# C library's heap checks.
set -u
set -m  # background jobs keep SIGINT's default action, as a program started from a terminal does
bin=$1 home=$2
fail=0

# The program must end within this after the signal; only a hang comes near it.
DEADLINE=60

case_run() {
  local name=$1 sig=$2 ready=$3; shift 3
  local dir=$home/$name
  rm -rf "$dir"; mkdir -p "$dir"
  MORVATH_HOME=$dir MORVATH_PORT=$((20000 + RANDOM % 20000)) "$bin" "$@" >"$dir/out.txt" 2>"$dir/err.txt" &
  local pid=$!
  # Wait until start-up has passed the point where the signal handlers are in place.
  for _ in $(seq 1 $((DEADLINE * 10))); do
    [ -e "$dir/$ready" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "-$sig" "$pid" 2>/dev/null
  for _ in $(seq 1 $((DEADLINE * 10))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "$name: still running ${DEADLINE}s after SIG$sig"
    kill -KILL "$pid"; wait "$pid" 2>/dev/null
    fail=1; return
  fi
  wait "$pid"; local rc=$?
  if [ "$rc" != 0 ]; then
    echo "$name: exit status $rc after SIG$sig, expected 0"; cat "$dir/err.txt"; fail=1; return
  fi
  if grep -qE "Sanitizer|runtime error|corrupted|double free|free\(\)|malloc\(\)" "$dir/err.txt"; then
    echo "$name: reports on standard error"; cat "$dir/err.txt"; fail=1; return
  fi
  echo "$name: ok"
}

# The window comes from the offscreen driver the test environment names.
case_run game_term TERM snd/wind.wav
case_run game_int INT snd/wind.wav
case_run server_term TERM server_secret --server
case_run server_int INT server_secret --server
exit $fail
