#!/usr/bin/env bash
# A whole update of FILES files (default 200) totalling SIZE_MIB MiB (default 200) from nginx
# on loopback with quilvo-update, against curl fetching the same files in one run. Both sides
# are durable: curl's files are flushed with one `sync -f` of their folder, inside its time, and
# quilvo-update runs all or nothing (--atomic), where its files are flushed together once at
# the end of the run. Prints the ratio update : durable transfer alone for an all-or-nothing run
# that fetches four files at once (target <= 1.1; its transfers go on while the journal flushes
# the record and backup of each file it installs), against curl one by one and curl with four
# at once; and, for comparison, an all-or-nothing run one file at a time and a run file by file
# (without --atomic), which flushes each file before its rename.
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
mkdir -p "$work/server" "$work/install/data" "$work/curl" "$work/state"
# The journals of the all-or-nothing runs stay in the work folder.
export XDG_STATE_HOME="$work/state"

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

fresh_install() {
  rm -rf "$work/install/data" "$work/state"/*
  mkdir -p "$work/install/data"
  for i in $(seq 1 "$files"); do printf 'old\n' > "$work/install/data/f$i.dat"; done
}

# run_update [OPTIONS...]: one run from the same old installation; prints its seconds.
run_update() {
  fresh_install
  local t0 t1
  t0=$(date +%s.%N)
  "$build/src/cli/quilvo-update" --yes "$@" --app-dir "$work/install" "$base/quilvo.inf" \
    >"$work/update.log" 2>&1 || { cat "$work/update.log" >&2; exit 1; }
  t1=$(date +%s.%N)
  cmp -s "$work/server/f$files.dat" "$work/install/data/f$files.dat" ||
    { echo "update incomplete" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }'
}

# Best of three rounds each, from the same old installation every time: short runs on a shared
# machine are noisy, and the best round is the least disturbed one.
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b < a) ? b : a }'; }
best_curl=999999
best_curl4=999999
best_parallel=999999
best_atomic=999999
best_plain=999999
for round in 1 2 3; do
  rm -rf "$work/curl"/*
  t0=$(date +%s.%N)
  (cd "$work/curl" && curl -s --remote-name-all "${urls[@]}" && sync -f .)
  t1=$(date +%s.%N)
  cmp -s "$work/server/f$files.dat" "$work/curl/f$files.dat" || { echo "curl incomplete" >&2; exit 1; }
  best_curl=$(min "$best_curl" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  rm -rf "$work/curl"/*
  t0=$(date +%s.%N)
  (cd "$work/curl" && curl -s --no-progress-meter --parallel --parallel-max 4 --remote-name-all "${urls[@]}" &&
    sync -f .)
  t1=$(date +%s.%N)
  cmp -s "$work/server/f$files.dat" "$work/curl/f$files.dat" || { echo "curl incomplete" >&2; exit 1; }
  best_curl4=$(min "$best_curl4" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
  t=$(run_update --atomic --parallel 4)
  best_parallel=$(min "$best_parallel" "$t")
  t=$(run_update --atomic)
  best_atomic=$(min "$best_atomic" "$t")
  t=$(run_update)
  best_plain=$(min "$best_plain" "$t")
done

awk -v curl="$best_curl" -v curl4="$best_curl4" -v q="$best_parallel" -v a="$best_atomic" \
    -v p="$best_plain" -v n="$files" -v m="$size_mib" 'BEGIN {
  printf "%d files, %d MiB (best of 3): curl + sync -f %.2f s, curl --parallel-max 4 + sync -f %.2f s\n", n, m, curl, curl4
  printf "  quilvo-update --atomic --parallel 4 %.2f s, ratio %.2f to curl, %.2f to curl --parallel (target <= 1.1)\n", q, q / curl, q / curl4
  printf "  quilvo-update --atomic one file at a time (flushed once per run) %.2f s, ratio %.2f\n", a, a / curl
  printf "  quilvo-update file by file (each file flushed) %.2f s, ratio %.2f\n", p, p / curl }'
