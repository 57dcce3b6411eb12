#!/usr/bin/env bash
# Sourced by the scripts that need a real lobby on loopback.
# start_lobby BIN_DIR DATA_DIR LOG starts it on a port of the system's choosing, in a process group
# of its own (the game servers it starts end with the group), and waits until it listens. Sets
# lobby_pid and lobby_port; if it never listens, prints its log and returns 1. The rest of its
# settings come from the caller's environment.
start_lobby() {
  local bin=$1 data=$2 log=$3
  MORVATH_LOBBY_BIND=127.0.0.1 MORVATH_LOBBY_PORT=0 setsid "$bin/morvath-lobby" --data "$data" >"$log" 2>&1 &
  lobby_pid=$!
  lobby_port=""
  for _ in $(seq 1 300); do
    lobby_port="$(grep -o 'lauscht auf 127.0.0.1:[0-9]*' "$log" | head -n1 | sed 's/.*://')"
    [ -n "$lobby_port" ] && return 0
    sleep 0.1
  done
  echo "Lobby startet nicht:"; cat "$log"
  return 1
}
