#!/usr/bin/env bash
# The demo: a real update of a demo installation from a local update server.
#
# It lays out an installation of the demo program at version 2.4.2.0 with old report layouts
# and starts the program, which keeps running as an application in use does. It publishes
# version 2.5.0.0 with a cabinet of new layouts and a what's-new text on nginx (127.0.0.1, a
# free port) and runs quilvo-update against it. The layouts are installed at once; the running
# program is an application component: quilvo-update hands it to the restart helper, which
# waits for the program to end, puts the new one in place and starts it again with its
# parameter. The server and the programs are stopped at the end, also when something fails.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../scripts/lib/loopback-nginx.sh"
run="$here/run"
rm -rf "$run"
mkdir -p "$run/install/reports" "$run/server" "$run/src/reports" "$run/state" "$run/documents" \
  "$run/pictures"
# The hand-off file of the restart lies in the user's documents folder: the demo's own here.
export XDG_DOCUMENTS_DIR="$run/documents"
# The journals of all-or-nothing updates: the demo's own too.
export XDG_STATE_HOME="$run/state-home"

say() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

# --- the installation, as the user has it today ---------------------------------------------
install -m 0755 "$build/demo/demo_app_2_4_2_0" "$run/install/demo-app"
printf 'report index 2020\n' > "$run/install/reports/index.dat"
printf 'old monthly layout\n' > "$run/install/reports/monthly.rpt"

# The running application; the demo ends it as its user would close it.
app_pid() { cat "$run/state/demo-app.pid" 2>/dev/null; }
stop_app() {
  local pid
  pid=$(app_pid) || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.05; done
}
wait_for() {  # FILE TEXT: waits at most 20 s until FILE holds TEXT
  for _ in $(seq 400); do grep -qF -- "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  echo "timed out waiting for '$2' in $1" >&2
  return 1
}
cleanup() { stop_app; loopback_nginx_stop; }

# --- the update server -------------------------------------------------------------------------
trap cleanup EXIT
loopback_nginx_start "$run/server" "$run/nginx" "$run/nginx/access.log"
base="http://127.0.0.1:$NGINX_PORT"
install -m 0644 "$build/demo/demo_app_2_5_0_0" "$run/server/demo-app_NEW"
printf 'report index 2026, with the new yearly layout\n' > "$run/src/reports/index.dat"
printf 'new monthly layout\n' > "$run/src/reports/monthly.rpt"
printf 'new yearly layout\n' > "$run/src/reports/yearly.rpt"
touch -d '2026-12-01 09:00' "$run/src/reports/"*
(cd "$run/src/reports" && gcab -c -z "$run/server/reports.cab" index.dat monthly.rpt yearly.rpt)
cat > "$run/server/whatsnew.txt" <<TXT
Quilvo demo 2.5.0.0
- Faster transfer of the files
- New yearly report layout
TXT
newsize=$(stat -c %s "$run/src/reports/index.dat")
# The maker's side: a key pair, and a control-file skeleton with what a person decides; the
# publisher fills in versions, sizes, checksums and SHA-256 from the release's files, signs it
# and builds the folder that the server serves as it is.
publish="$build/src/publish/quilvo-publish"
mkdir -p "$run/release" "$run/keys"
"$publish" keygen -p "$run/keys/maker.pub" -s "$run/keys/maker.key" | sed 's/^/  /'
install -m 0644 "$build/demo/demo_app_2_5_0_0" "$run/release/demo-app_NEW"
mv "$run/server/reports.cab" "$run/release/reports.cab"
mv "$run/server/whatsnew.txt" "$run/release/whatsnew.txt"
rm -f "$run/server/demo-app_NEW"
mkdir -p "$run/maker"
cat > "$run/maker/quilvo.inf" <<INF
[update]
signature=DizUvoded
descr=Quilvo demo 2.5.0.0\nFaster transfer of the files
localversion={APP}\demo-app

[application]
appupdate=1
appname=demo-app
appparam=--serve $run/state
appcomps=demo-app_NEW

[whatsnew]
file=whatsnew.txt
caption=What is new in the demo

[files]
count=2

[file1]
url=demo-app_NEW
localversion={APP}\demo-app
descr=Demo program
targetdir={APP}

[file2]
url=reports.cab
localversion={APP}\reports\index.dat
newsize=$newsize
descr=Report layouts
targetdir={APP}\reports
compressed=1
INF
"$publish" build "$run/maker/quilvo.inf" "$run/release" "$run/server" --base-url "$base" \
  -s "$run/keys/maker.key" | sed 's/^/  /'

show_install() {
  "$run/install/demo-app"
  (cd "$run/install" && find . -type f -printf '  %-22p %6s bytes  %TY-%Tm-%Td %TH:%TM\n' | sort)
}

say "Installation before the update ($run/install)"
show_install

say "The demo program runs, as an application in use: demo-app --serve state"
(cd "$run/install" && setsid ./demo-app --serve "$run/state" </dev/null >/dev/null 2>&1 &)
wait_for "$run/state/demo-app.version" "2.4.2.0"
printf '  process %s, version %s\n' "$(app_pid)" "$(cat "$run/state/demo-app.version")"

say "Update server: $base/quilvo.inf"
(cd "$run/server" && ls -l | tail -n +2 | awk '{printf "  %-14s %8s bytes\n", $9, $5}')

say "The control file as quilvo-publish filled it in (signed: quilvo.inf.minisig)"
sed 's/^/  /' "$run/server/quilvo.inf"

# Someone between the maker and the user changes the release: refused, nothing installed.
refused() {  # TITLE: runs quilvo-update, which must refuse the release and change nothing
  say "$1"
  local before after status=0
  before=$(cd "$run/install" && find . -type f -exec md5sum {} + | sort)
  "$build/src/cli/quilvo-update" --yes --public-key "@$run/keys/maker.pub" \
    --app-dir "$run/install" "$base/quilvo.inf" 2>&1 | grep -E 'refused|did not complete' |
    sed 's/^/  /' || true
  after=$(cd "$run/install" && find . -type f -exec md5sum {} + | sort)
  if [ "$before" != "$after" ]; then
    echo "a refused release changed the installation" >&2
    exit 1
  fi
  printf '  the installation is unchanged\n'
}
cp "$run/server/quilvo.inf" "$run/quilvo.inf.signed"
printf '[action]\nrunbefore=/bin/sh\n' >> "$run/server/quilvo.inf"
refused "A control file changed after signing is refused"
cp "$run/quilvo.inf.signed" "$run/server/quilvo.inf"
cp "$run/server/reports.cab" "$run/reports.cab.signed"
printf 'X' | dd of="$run/server/reports.cab" bs=1 seek=100 conv=notrunc status=none
refused "A file whose bytes are not the ones signed is refused"
cp "$run/reports.cab.signed" "$run/server/reports.cab"

pid=$(app_pid)
say "quilvo-update --yes --atomic --public-key @maker.pub --log update.log --wait-pid $pid --app-dir install $base/quilvo.inf"
status=0
"$build/src/cli/quilvo-update" --yes --atomic --public-key "@$run/keys/maker.pub" \
  --log "$run/update.log" --wait-pid "$pid" --app-dir "$run/install" "$base/quilvo.inf" ||
  status=$?
if [ "$status" -ne 3 ]; then
  echo "quilvo-update did not hand the running program over (status $status)" >&2
  exit 1
fi

say "The layouts are installed; the running program waits for its restart"
show_install
printf '\n  reports/monthly.rpt: %s' "$(cat "$run/install/reports/monthly.rpt")"
printf '\n  reports/yearly.rpt:  %s\n' "$(cat "$run/install/reports/yearly.rpt" 2>/dev/null || echo missing)"
printf '  still running: process %s, version %s\n' "$pid" "$(cat "$run/state/demo-app.version")"
printf '  hand-off file: %s\n' "$(ls "$run/documents/ZARUVAV.INI")"

say "The user closes the program (SIGTERM to process $pid)"
stop_app
wait_for "$run/update.log" "UPD has EXE restarted"
wait_for "$run/state/demo-app.version" "2.5.0.0"

say "The restart helper's lines in update.log"
grep -a ' : \[000\] ' "$run/update.log" | tr -d '\r' | sed 's/^/  /'

say "The program runs again"
printf '  process %s, version %s\n' "$(app_pid)" "$(cat "$run/state/demo-app.version")"
show_install
if [ -e "$run/documents/ZARUVAV.INI" ]; then
  echo "the hand-off file is still there" >&2
  exit 1
fi
printf '  ZARUVAV.INI is gone: the helper read and deleted it\n'

say "Requests the server saw"
awk '{print "  " $6, $7, $9, $10 " bytes"}' "$run/nginx/access.log" | tr -d '"'

say "A second run finds nothing new"
"$build/src/cli/quilvo-update" --yes --quiet --public-key "@$run/keys/maker.pub" \
  --app-dir "$run/install" "$base/quilvo.inf"

# The update was all or nothing: its journal (the run's files and the helper's component) is
# kept, so the whole of it can be undone, and installed again.
say "quilvo-update --rollback --app-dir install: the last update is undone"
"$build/src/cli/quilvo-update" --rollback --app-dir "$run/install" | sed 's/^/  /'
show_install
if [ -e "$run/install/reports/yearly.rpt" ]; then
  echo "the undone update left a file it had added" >&2
  exit 1
fi

say "...and installed again (--no-restart: the running program is left as it is)"
status=0
"$build/src/cli/quilvo-update" --yes --quiet --atomic --no-restart \
  --public-key "@$run/keys/maker.pub" --log "$run/update2.log" --app-dir "$run/install" \
  "$base/quilvo.inf" || status=$?
[ "$status" -eq 3 ] || { echo "the update was not handed over again (status $status)" >&2; exit 1; }
again=0
for _ in $(seq 400); do
  if [ "$("$run/install/demo-app")" = "Quilvo demo program, version 2.5.0.0" ]; then
    again=1
    break
  fi
  sleep 0.05
done
[ "$again" -eq 1 ] || { echo "the restart helper did not install the program again" >&2; exit 1; }
show_install

# --- Quilvo2.exe, the tray program ---------------------------------------------------------------
# Its own installation, checked at /xml/quilvo.inf on the same server. The demo's server speaks
# http only, so "Usar HTTPS" starts unticked; its settings, autostart entry and lock stay in
# the demo's folders.
host="$run/host"
mkdir -p "$host" "$run/server/xml" "$run/runtime" "$run/config"
chmod 700 "$run/runtime"
install -m 0755 "$build/src/host/Quilvo2.exe" "$host/Quilvo2.exe"
printf 'manual of 2020\n' > "$host/manual.txt"
printf '[ATUALIZA]\r\nUSAR_HTTPS=0\r\n' > "$host/MORVANE.ini"
cat > "$host/MORVANE.EXE" <<'SH'
#!/bin/sh
echo "Morvane started with: $*" > "$(dirname "$0")/morvane.txt"
SH
chmod 755 "$host/MORVANE.EXE"
printf 'manual of 2026, for version 2.5.0.0\n' > "$run/server/xml/manual.txt"
cat > "$run/server/xml/quilvo.inf" <<INF
[update]
signature=DizUvoded
newsize=$(stat -c %s "$run/server/xml/manual.txt")
localversion={APP}\manual.txt

[files]
count=1

[file1]
url=$base/xml/manual.txt
targetdir={APP}
descr=Manual
INF

say "Quilvo2.exe, off screen: its first timed run against the same server"
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$run/runtime" XDG_CONFIG_HOME="$run/config" \
  QUILVO_UPDATE_HOST="127.0.0.1:$NGINX_PORT" \
  "$build/demo/quilvo_host_snapshot" "$host" "$run/pictures" 2>&1 |
  grep -v -e 'systemTrayWindowChanged' -e 'propagateSizeHints' | sed 's/^/  /'

say "LOG/logupdate.txt (written in Windows-1252 with CR LF; shown here in UTF-8)"
iconv -f CP1252 -t UTF-8 "$host/LOG/logupdate.txt" | tr -d '\r' | sed 's/^/  /'

say "MORVANE.ini as the host left it"
tr -d '\r' < "$host/MORVANE.ini" | sed 's/^/  /'
printf '  manual.txt: %s\n' "$(cat "$host/manual.txt")"
wait_for "$host/morvane.txt" "Morvane"
printf '  %s\n' "$(cat "$host/morvane.txt")"
