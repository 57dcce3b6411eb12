#!/bin/bash
# Two bots meet through a real lobby on loopback (which starts the real game server itself),
# play LEVELS levels of one online run together and must both end with a result at the same
# depth. Usage: online_play.sh BIN_DIR LEVELS MAX_FRAMES [extra autoplay arguments]
set -u
bin=$1 levels=$2 frames=$3; shift 3
tmp="$(mktemp -d)"
lobby_pid=""
cleanup() {
  if [ -n "$lobby_pid" ]; then
    kill -TERM -- "-$lobby_pid" 2>/dev/null
    for _ in $(seq 1 50); do kill -0 "$lobby_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$lobby_pid" 2>/dev/null
    wait "$lobby_pid" 2>/dev/null
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

unset MORVATH_SMTP_URL MORVATH_MAIL_DIR MORVATH_GAME_SERVERS MORVATH_GAME_SERVER_CMD MORVATH_SERVER_SECRET \
      MORVATH_LOBBY_TLS_CERT MORVATH_LOBBY_TLS_KEY
source "$(dirname "${BASH_SOURCE[0]}")/lobby_on_loopback.sh"
start_lobby "$bin" "$tmp/lobby" "$tmp/lobby.log" || exit 1
url="ws://127.0.0.1:$lobby_port"

bot() {  # HOME_NAME NAME CLASS ROLE...
  local home="$tmp/$1" name=$2 cls=$3; shift 3
  mkdir -p "$home"
  MORVATH_HOME="$home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 900 \
    "$bin/autoplay" 1 "$cls" --online "$url" --name "$name" --password geheim1 --levels "$levels" --frames "$frames" "$@"
}
bot a BotAnna krieger --host "$@" >"$tmp/a.out" 2>"$tmp/a.err" &
a_pid=$!
code=""
for _ in $(seq 1 600); do
  code="$(grep -o '^room [A-Z0-9]*' "$tmp/a.out" | head -n1 | cut -d' ' -f2)"
  [ -n "$code" ] && break
  kill -0 "$a_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$code" ] || { echo "Kein Raumcode:"; cat "$tmp/a.out" "$tmp/a.err"; kill "$a_pid" 2>/dev/null; exit 1; }
bot b BotBruno magier --join "$code" "$@" >"$tmp/b.out" 2>"$tmp/b.err" &
b_pid=$!
wait "$a_pid"; a_rc=$?
wait "$b_pid"; b_rc=$?

status=0
for who in a b; do
  echo "bot $who:"; sed 's/^/  /' "$tmp/$who.out"; sed 's/^/  ! /' "$tmp/$who.err"
  tail -n1 "$tmp/$who.out" | grep -Eq '^result (victory|death) depth [0-9]+ ' || { echo "bot $who: kein Ergebnis"; status=1; }
  grep -Eq '^net_sent_bytes_per_s [0-9]+ net_recv_bytes_per_s [0-9]+$' "$tmp/$who.out" || { echo "bot $who: keine Netzzahlen"; status=1; }
done
[ "$a_rc" = 0 ] && [ "$b_rc" = 0 ] || { echo "Abbruch: $a_rc $b_rc"; status=1; }
da="$(tail -n1 "$tmp/a.out" | awk '{print $4}')"
db="$(tail -n1 "$tmp/b.out" | awk '{print $4}')"
[ -n "$da" ] && [ "$da" = "$db" ] || { echo "verschiedene Tiefen: $da / $db"; status=1; }
# Both built every level they shared from the same seed: the same furniture in the same places.
la="$(grep '^layout ' "$tmp/a.out")"
lb="$(grep '^layout ' "$tmp/b.out")"
[ -n "$la" ] && [ "$la" = "$lb" ] || { echo "verschiedene Ebenen: $la / $lb"; status=1; }
[ "$status" = 0 ] || { echo "Lobby:"; sed 's/^/  /' "$tmp/lobby.log"; }
exit $status
