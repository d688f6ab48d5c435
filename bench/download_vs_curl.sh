#!/usr/bin/env bash
# Downloads one file from nginx on loopback with URLGetFile (a progress handler attached) and
# with `curl -s -o`, best of a few runs each, and prints the wall-time ratio and our peak RSS.
#
#   bench/download_vs_curl.sh [BUILD_DIR] [SIZES_MIB...]     (default: build 256 1024)
#
# Targets: ratio at most 1.15; peak RSS under 32 MiB and the same at every size.
set -euo pipefail

build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(256 1024)
reps=${REPS:-3}
prog="$build/bench/bench_url_download"
[ -x "$prog" ] || { echo "build $prog first (make build)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quilvo-bench-XXXXXX")
. "$(dirname "$0")/../scripts/lib/loopback-nginx.sh"
cleanup() {
  loopback_nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www" "$work/out" "$work/tmp"

chmod 0755 "$work"  # nginx workers run as the calling user; keep it readable for any user
loopback_nginx_start "$work/www" "$work/nginx"
port=$NGINX_PORT

now() { date +%s.%N; }

for mib in "${sizes[@]}"; do
  head -c "$((mib * 1024 * 1024))" /dev/urandom > "$work/www/file.bin"
  url="http://127.0.0.1:$port/file.bin"
  best_curl=
  best_ours=
  rss=
  for _ in $(seq "$reps"); do
    rm -f "$work/out/file.bin"
    t0=$(now)
    curl -s -o "$work/out/file.bin" "$url"
    t1=$(now)
    c=$(echo "$t1 - $t0" | bc -l)
    rm -f "$work/out/file.bin"
    t0=$(now)
    line=$("$prog" "$url" "$work/out" "$work/tmp")
    t1=$(now)
    o=$(echo "$t1 - $t0" | bc -l)
    cmp -s "$work/www/file.bin" "$work/out/file.bin" || { echo "download differs: $line"; exit 1; }
    r=$(sed -n 's/.*maxrss_kib=\([0-9]*\).*/\1/p' <<<"$line")
    [ -z "$best_curl" ] || [ "$(echo "$c < $best_curl" | bc -l)" = 1 ] && best_curl=$c
    [ -z "$best_ours" ] || [ "$(echo "$o < $best_ours" | bc -l)" = 1 ] && best_ours=$o
    [ -z "$rss" ] || [ "$r" -gt "$rss" ] && rss=$r
  done
  ratio=$(echo "$best_ours / $best_curl" | bc -l)
  printf '%5d MiB: URLGetFile %.3f s, curl -s -o %.3f s, ratio %.3f (target <= 1.15); peak RSS %.1f MiB (target < 32)\n' \
    "$mib" "$best_ours" "$best_curl" "$ratio" "$(echo "$rss / 1024" | bc -l)"
  rm -f "$work/www/file.bin" "$work/out/file.bin"
done
