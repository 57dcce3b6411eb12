#!/usr/bin/env bash
# Without a display, and without anyone asking for a window-less video driver, the game says that
# it cannot open its window and exits 1, instead of running unseen on SDL's offscreen fallback.
set -u
bin=$1 home=$2
rm -rf "$home"; mkdir -p "$home"
# A console with a DRM device is a display of its own; this test needs a machine without one.
if compgen -G "/dev/dri/card*" >/dev/null; then echo "skipped: this machine has a DRM display"; exit 77; fi
env -u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u XDG_RUNTIME_DIR \
  MORVATH_HOME="$home" timeout 120 "$bin" >"$home/out.txt" 2>"$home/err.txt"
rc=$?
[ "$rc" = 1 ] || { echo "exit status $rc, expected 1"; cat "$home/err.txt"; exit 1; }
grep -q "Fenster oder OpenGL-3.3-Kontext lassen sich nicht öffnen" "$home/err.txt" || { echo "no window error"; cat "$home/err.txt"; exit 1; }
grep -q "keine Anzeige" "$home/err.txt" || { echo "the reason is missing"; cat "$home/err.txt"; exit 1; }
echo ok
