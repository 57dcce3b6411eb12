#!/usr/bin/env bash
# A bot pointed at a lobby that mails a code before an account counts says so on standard error
# and ends with status 2, within a minute, instead of waiting for a code it cannot read.
set -u
bin_dir=$1 home=$2
rm -rf "$home"; mkdir -p "$home/mail"
lobby_pid=""
cleanup() {
  [ -n "$lobby_pid" ] && kill -TERM -- "-$lobby_pid" 2>/dev/null && wait "$lobby_pid" 2>/dev/null
}
trap cleanup EXIT
unset MORVATH_SMTP_URL MORVATH_GAME_SERVERS MORVATH_GAME_SERVER_CMD MORVATH_SERVER_SECRET MORVATH_LOBBY_TLS_CERT MORVATH_LOBBY_TLS_KEY
export MORVATH_MAIL_DIR="$home/mail"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lobby_on_loopback.sh"
start_lobby "$bin_dir" "$home/lobby" "$home/lobby.log" || exit 1
MORVATH_HOME="$home/bot" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 \
  "$bin_dir/autoplay" 1 krieger --online "ws://127.0.0.1:$lobby_port" --name BotMia --password geheim1 --host \
  >"$home/out.txt" 2>"$home/err.txt"
rc=$?
cat "$home/err.txt"
[ "$rc" = 2 ] || { echo "exit status $rc, want 2"; cat "$home/out.txt"; exit 1; }
grep -q "mailed" "$home/err.txt" || { echo "no word of the mailed code"; exit 1; }
