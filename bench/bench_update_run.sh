#!/usr/bin/env bash
# A whole update of FILES files (default 200) totalling SIZE_MIB MiB (default 200) from nginx
# on loopback with quilvo-update, against curl fetching the same files in one run. Prints the
# ratio update : transfer alone; checking, moving and unpacking should stay within 1.3.
#
# Usage: bench/bench_update_run.sh BUILD_DIR [FILES] [SIZE_MIB]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
files=${2:-200}
size_mib=${3:-200}
work=$(mktemp -d /tmp/quilvo-bench-update-XXXXXX)
. "$(dirname "$0")/../scripts/lib/loopback-nginx.sh"
cleanup() {
  loopback_nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT
chmod 0755 "$work"  # keep it readable for nginx workers of any user
mkdir -p "$work/server" "$work/install/data" "$work/curl"

per_file_kib=$(( size_mib * 1024 / files ))
loopback_nginx_start "$work/server" "$work/nginx"
base="http://127.0.0.1:$NGINX_PORT"
{
  printf '[update]\nunconditional=1\n[files]\ncount=%d\n' "$files"
  for i in $(seq 1 "$files"); do
    head -c "$((per_file_kib * 1024))" /dev/urandom > "$work/server/f$i.dat"
    printf 'old\n' > "$work/install/data/f$i.dat"
    printf '[file%d]\nurl=%s/f%d.dat\nlocalversion={APP}\\data\\f%d.dat\nnewsize=%d\ntargetdir={APP}\\data\n' \
      "$i" "$base" "$i" "$i" "$((per_file_kib * 1024))"
  done
} > "$work/server/quilvo.inf"

urls=()
for i in $(seq 1 "$files"); do urls+=("$base/f$i.dat"); done

# Best of three rounds each, from the same old installation every time: short runs on a shared
# machine are noisy, and the best round is the least disturbed one.
best_curl=999999
best_update=999999
for round in 1 2 3; do
  rm -rf "$work/curl"/* "$work/install/data"
  mkdir -p "$work/install/data"
  for i in $(seq 1 "$files"); do printf 'old\n' > "$work/install/data/f$i.dat"; done
  t0=$(date +%s.%N)
  (cd "$work/curl" && curl -s --remote-name-all "${urls[@]}")
  t1=$(date +%s.%N)
  "$build/src/cli/quilvo-update" --yes --app-dir "$work/install" "$base/quilvo.inf" \
    >"$work/update.log" 2>&1 || { cat "$work/update.log" >&2; exit 1; }
  t2=$(date +%s.%N)
  cmp -s "$work/server/f$files.dat" "$work/install/data/f$files.dat" ||
    { echo "update incomplete" >&2; exit 1; }
  best_curl=$(awk -v a="$t0" -v b="$t1" -v m="$best_curl" 'BEGIN { d = b - a; print (d < m ? d : m) }')
  best_update=$(awk -v b="$t1" -v c="$t2" -v m="$best_update" 'BEGIN { d = c - b; print (d < m ? d : m) }')
done

awk -v curl="$best_curl" -v upd="$best_update" -v n="$files" -v m="$size_mib" 'BEGIN {
  printf "%d files, %d MiB (best of 3): curl %.2f s, quilvo-update %.2f s, ratio %.2f (target <= 1.3)\n",
         n, m, curl, upd, upd / curl }'
