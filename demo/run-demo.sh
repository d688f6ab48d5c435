#!/usr/bin/env bash
# The demo: a real update of a demo installation from a local update server.
#
# It lays out an installation of the demo program at version 2.4.2.0 with old report layouts,
# publishes version 2.5.0.0 with a cabinet of new layouts and a what's-new text on nginx
# (127.0.0.1, a free port), runs quilvo-update against it, and shows what changed. The server
# is stopped at the end, also when something fails.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../scripts/lib/loopback-nginx.sh"
run="$here/run"
rm -rf "$run"
mkdir -p "$run/install/reports" "$run/server" "$run/src/reports"

say() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

# --- the installation, as the user has it today ---------------------------------------------
install -m 0755 "$build/demo/demo_app_2_4_2_0" "$run/install/demo-app"
printf 'report index 2020\n' > "$run/install/reports/index.dat"
printf 'old monthly layout\n' > "$run/install/reports/monthly.rpt"

# --- the update server -------------------------------------------------------------------------
trap loopback_nginx_stop EXIT
loopback_nginx_start "$run/server" "$run/nginx" "$run/nginx/access.log"
base="http://127.0.0.1:$NGINX_PORT"
install -m 0644 "$build/demo/demo_app_2_5_0_0" "$run/server/demo-app"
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
cat > "$run/server/quilvo.inf" <<INF
[update]
signature=DizUvoded
descr=Quilvo demo 2.5.0.0\nFaster transfer of the files
newversion=2.5.0.0
localversion={APP}\demo-app

[whatsnew]
file=$base/whatsnew.txt
caption=What is new in the demo

[files]
count=2

[file1]
url=$base/demo-app
localversion={APP}\demo-app
newversion=2.5.0.0
descr=Demo program
targetdir={APP}
filesize=$(stat -c %s "$run/server/demo-app")

[file2]
url=$base/reports.cab
localversion={APP}\reports\index.dat
newsize=$newsize
descr=Report layouts
targetdir={APP}\reports
compressed=1
filesize=$(stat -c %s "$run/server/reports.cab")
INF

show_install() {
  "$run/install/demo-app"
  (cd "$run/install" && find . -type f -printf '  %-22p %6s bytes  %TY-%Tm-%Td %TH:%TM\n' | sort)
}

say "Installation before the update ($run/install)"
show_install

say "Update server: $base/quilvo.inf"
(cd "$run/server" && ls -l | tail -n +2 | awk '{printf "  %-14s %8s bytes\n", $9, $5}')

say "quilvo-update --yes --app-dir install $base/quilvo.inf"
status=0
"$build/src/cli/quilvo-update" --yes --app-dir "$run/install" "$base/quilvo.inf" || status=$?

say "Installation after the update"
show_install
printf '\n  reports/monthly.rpt: %s' "$(cat "$run/install/reports/monthly.rpt")"
printf '\n  reports/yearly.rpt:  %s\n' "$(cat "$run/install/reports/yearly.rpt" 2>/dev/null || echo missing)"

say "Requests the server saw"
awk '{print "  " $6, $7, $9, $10 " bytes"}' "$run/nginx/access.log" | tr -d '"'

if [ "$status" -ne 0 ]; then
  echo "quilvo-update failed with status $status" >&2
  exit "$status"
fi
say "A second run finds nothing new"
"$build/src/cli/quilvo-update" --yes --quiet --app-dir "$run/install" "$base/quilvo.inf"
