#!/usr/bin/env bash
# Builds the packages with scripts/package (release build, lintian) and checks what they hold:
# exactly the expected files, owned by root, programs stripped and free of the build machine's
# paths, the icon at the size its folder names, man pages that render cleanly, units that
# systemd accepts; then runs the game's --smoke and the dedicated server from the unpacked files.
set -u
root=$1 work=$2
rm -rf "$work"; mkdir -p "$work"
fail=0
bad() { echo "FEHLER: $*"; fail=1; }

out=${MORVATH_PACKAGE_OUT:-$root/build/packages}
pkg_build=${MORVATH_PACKAGE_BUILD_DIR:-$root/build-package}
"$root/scripts/package" || { echo "scripts/package failed"; exit 1; }

game_deb=$(ls "$out"/morvath_*.deb) && server_deb=$(ls "$out"/morvath-server_*.deb) \
  && tarball=$(ls "$out"/morvath-*-linux-*.tar.gz) || { echo "packages missing in $out"; exit 1; }

# Every file and link, nothing else: a stray file from the build tree or a home folder fails.
listing() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sort; }
expect() { printf '%s\n' "$@" | sort; }
check_list() {
  local name=$1 deb=$2; shift 2
  diff <(expect "$@") <(listing "$deb") >"$work/$name.diff" || { bad "$name holds other files:"; cat "$work/$name.diff"; }
  dpkg-deb -c "$deb" | awk '$2 != "root/root" { print "  " $0 }' | grep . && bad "$name: files not owned by root"
}
check_list morvath "$game_deb" \
  ./usr/games/morvath ./usr/lib/games/morvath/morvath-transfer.so \
  ./usr/share/applications/morvath.desktop ./usr/share/metainfo/org.example.morvath.metainfo.xml \
  ./usr/share/doc/morvath/changelog.gz ./usr/share/doc/morvath/copyright \
  ./usr/share/icons/hicolor/{32x32,48x48,64x64,128x128,256x256}/apps/morvath.png \
  ./usr/share/man/man6/morvath.6.gz
check_list morvath-server "$server_deb" \
  ./lib/systemd/system/morvath-lobby.service ./lib/systemd/system/morvath-server@.service \
  ./usr/libexec/morvath/morvath ./usr/libexec/morvath/morvath-lobby \
  ./usr/lib/sysusers.d/morvath-server.conf \
  ./usr/sbin/morvath-lobby \
  ./usr/share/doc/morvath-server/changelog.gz ./usr/share/doc/morvath-server/copyright \
  ./usr/share/doc/morvath-server/examples/game-server.env ./usr/share/doc/morvath-server/examples/lobby.env \
  ./usr/share/man/man8/morvath-lobby.8.gz
folder=$(basename "$tarball" .tar.gz)
diff <(expect "$folder/"{morvath,morvath-transfer.so,morvath.png,morvath.6,README.txt,LICENSE.txt}) \
  <(tar -tzf "$tarball" | grep -v '/$' | sort) || bad "the tarball holds other files"

# Runtime dependencies come from dpkg-shlibdeps.
for deb in "$game_deb" "$server_deb"; do
  dpkg-deb -f "$deb" Depends | grep -q 'libsdl2-2.0-0' || bad "$(basename "$deb"): Depends lacks the SDL library"
done
dpkg-deb -f "$server_deb" Depends | grep -q 'libsqlite3-0' || bad "morvath-server: Depends lacks SQLite"

sys=$work/root
dpkg-deb -x "$game_deb" "$sys"; dpkg-deb -x "$server_deb" "$sys"
tar -xzf "$tarball" -C "$work"
# What software centres and desktops read of the game: both checkers must accept it as installed.
appstreamcli validate --no-net "$sys/usr/share/metainfo/org.example.morvath.metainfo.xml" >"$work/metainfo.txt" 2>&1 \
  || { bad "appstreamcli validate:"; cat "$work/metainfo.txt"; }
desktop-file-validate "$sys/usr/share/applications/morvath.desktop" >"$work/desktop.txt" 2>&1 && ! [ -s "$work/desktop.txt" ] \
  || { bad "desktop-file-validate:"; cat "$work/desktop.txt"; }
programs=("$sys/usr/games/morvath" "$sys/usr/libexec/morvath/morvath" "$sys/usr/libexec/morvath/morvath-lobby" "$work/$folder/morvath")

# Stripped, and holding neither the source or build folder nor the home folder of the builder.
leaks=("$root" "$(cd "$pkg_build" && pwd -P)")
[ -n "${HOME:-}" ] && [ "$HOME" != / ] && leaks+=("$HOME/")
for p in "${programs[@]}"; do
  file -L "$p" | grep -q 'ELF.*, stripped' || bad "$p is not a stripped program"
  for l in "${leaks[@]}"; do grep -qaF "$l" "$p" && bad "$p contains the path $l"; done
done

# The game starts without the HTTPS and archive libraries: only its download module, installed
# where the program looks for it, links them, and finds them all.
for p in "$sys/usr/games/morvath" "$work/$folder/morvath"; do
  readelf -d "$p" | grep -Eq 'NEEDED.*(libcurl|libarchive)' && bad "$p links the download libraries itself"
done
for m in "$sys/usr/lib/games/morvath/morvath-transfer.so" "$work/$folder/morvath-transfer.so"; do
  nm -D --defined-only "$m" | grep -qw morvath_transfer_api || bad "$m has no entry point"
  ldd "$m" | grep -q 'not found' && bad "$m lacks a library: $(ldd "$m" | grep 'not found')"
done

# The lobby starts `morvath --server` from the folder its program file is in, through the link.
[ "$(readlink -f "$sys/usr/sbin/morvath-lobby")" = "$(readlink -f "$sys/usr/libexec/morvath/morvath-lobby")" ] \
  && [ -x "$(dirname "$(readlink -f "$sys/usr/sbin/morvath-lobby")")/morvath" ] || bad "morvath-lobby does not find morvath beside it"

# The icon: a PNG as large as its folder says.
for size in 32 48 64 128 256; do
  png=$sys/usr/share/icons/hicolor/${size}x${size}/apps/morvath.png
  head=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
  [ "${head:0:16}" = 89504e470d0a1a0a ] || { bad "$png is no PNG"; continue; }
  [ $((16#${head:32:8})) = "$size" ] && [ $((16#${head:40:8})) = "$size" ] || bad "$png is not ${size}x$size"
done

desktop=$sys/usr/share/applications/morvath.desktop
for line in Type=Application Name=Morvath Exec=morvath Icon=morvath Terminal=false; do
  grep -qx "$line" "$desktop" || bad "desktop entry lacks $line"
done

for page in "$sys/usr/share/man/man6/morvath.6.gz" "$sys/usr/share/man/man8/morvath-lobby.8.gz"; do
  LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >/dev/null 2>"$work/man.err" || bad "$page does not render"
  [ -s "$work/man.err" ] && { bad "$page renders with warnings:"; cat "$work/man.err"; }
done

# The units, as systemd would load them from the installed system: the programs they start and
# the man page they name must be there. systemd's own units come from this machine.
units=$work/units-root
mkdir -p "$units/lib/systemd/system"
cp -a "$sys/." "$units/"
cp -an /lib/systemd/system/. "$units/lib/systemd/system/"
for unit in morvath-lobby.service morvath-server@8765.service; do
  MANPATH=$units/usr/share/man systemd-analyze verify --root="$units" "$unit" >"$work/verify.txt" 2>&1 \
    && ! [ -s "$work/verify.txt" ] || { bad "systemd-analyze verify $unit:"; cat "$work/verify.txt"; }
done
grep -q '^u morvath ' "$sys/usr/lib/sysusers.d/morvath-server.conf" || bad "sysusers.d does not make the user"
for s in postinst prerm postrm; do
  dpkg-deb --ctrl-tarfile "$server_deb" | tar -xO "./$s" >"$work/$s" 2>/dev/null || { bad "no $s"; continue; }
  sh -n "$work/$s" || bad "$s is no valid shell script"
done

# The maintainer scripts for real, in a mount namespace over copies of /etc and sysusers.d (root
# only): the user is made, the secret is made once with its mode and kept on an upgrade, and
# purge removes it.
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null && command -v systemd-sysusers >/dev/null; then
  ns=$work/maint; mkdir -p "$ns"
  cp -a /etc "$ns/etc"; cp -a /usr/lib/sysusers.d "$ns/sysusers.d"
  cp "$sys/usr/lib/sysusers.d/morvath-server.conf" "$ns/sysusers.d/"
  cat >"$ns/run.sh" <<EOS
set -e
mount --bind "$ns/etc" /etc
mount --bind "$ns/sysusers.d" /usr/lib/sysusers.d
sh "$work/postinst" configure >/dev/null
getent passwd morvath >/dev/null || { echo "no user morvath"; exit 1; }
[ "\$(stat -c '%a %U %G' /etc/morvath/server-secret.env)" = "640 root morvath" ] || { echo "secret file mode"; exit 1; }
grep -Eqx 'MORVATH_SERVER_SECRET=[0-9a-f]{64}' /etc/morvath/server-secret.env || { echo "secret format"; exit 1; }
before=\$(cat /etc/morvath/server-secret.env)
sh "$work/postinst" configure 0.0.0 >/dev/null
[ "\$before" = "\$(cat /etc/morvath/server-secret.env)" ] || { echo "upgrade changed the secret"; exit 1; }
sh "$work/prerm" remove; sh "$work/postrm" remove
[ -e /etc/morvath/server-secret.env ] || { echo "remove took the secret"; exit 1; }
sh "$work/postrm" purge
[ ! -e /etc/morvath ] || { echo "purge left /etc/morvath"; exit 1; }
EOS
  unshare -m sh "$ns/run.sh" || bad "maintainer scripts"
else
  echo "maintainer scripts not run (needs root and mount namespaces)"
fi

# The game from its package and from the unpacked tarball (started from elsewhere), each with a
# folder of its own.
for bin in "$sys/usr/games/morvath" "$work/$folder/morvath"; do
  home=$(mktemp -d "$work/home.XXXXXX")
  (cd / && MORVATH_HOME=$home SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 240 "$bin" --smoke) \
    >"$home/out.txt" 2>&1 || { bad "$bin --smoke failed:"; tail -20 "$home/out.txt"; }
done

# The server package's dedicated server starts and stops cleanly.
home=$work/server; mkdir -p "$home"
MORVATH_HOME=$home MORVATH_BIND=127.0.0.1 MORVATH_PORT=$((20000 + RANDOM % 20000)) \
  "$sys/usr/libexec/morvath/morvath" --server >"$home/out.txt" 2>&1 &
pid=$!
for _ in $(seq 1 300); do grep -q "warte auf Spieler" "$home/out.txt" 2>/dev/null && break; sleep 0.1; done
grep -q "^MORVATH-SERVER (Build [0-9]*): headless auf Port" "$home/out.txt" || { bad "no server start line:"; cat "$home/out.txt"; }
kill -TERM "$pid" 2>/dev/null
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -KILL "$pid" 2>/dev/null
wait "$pid"; rc=$?
[ "$rc" = 0 ] || bad "the dedicated server ended with status $rc"

[ "$fail" = 0 ] && echo "packages ok"
exit $fail
