#!/usr/bin/env bash
# The hourly check of an installation that is current, CHECKS times (default 1000), with
# quilvo-update --check against nginx on loopback. Prints what the server sent for the control
# file over all the checks, as a ratio to CHECKS whole control files (the goal is <= 0.1: an
# unchanged control file costs its headers only), and the time of one check against curl
# fetching the control file alone (goal <= 1.2).
#
# Usage: bench/bench_noop_checks.sh BUILD_DIR [CHECKS] [ENTRIES]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
checks=${2:-1000}
entries=${3:-20}
work=$(mktemp -d /tmp/quilvo-bench-checks-XXXXXX)
. "$(dirname "$0")/../scripts/lib/loopback-nginx.sh"
cleanup() {
  loopback_nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT
chmod 0755 "$work"
mkdir -p "$work/server" "$work/app/data" "$work/home" "$work/tmp"
loopback_nginx_start "$work/server" "$work/nginx" "$work/nginx/access.log" requests
base="http://127.0.0.1:$NGINX_PORT"

# A control file as quilvo-publish writes one for a release of ENTRIES files, every file
# already installed.
{
  printf '[update]\nsignature=DizUvoded\ndescr=Release 2.5.0.0\nserial=1765000000\n'
  printf '[files]\ncount=%d\n' "$entries"
  for i in $(seq 1 "$entries"); do
    printf 'installed file %d\n' "$i" > "$work/app/data/f$i.dat"
    size=$(stat -c %s "$work/app/data/f$i.dat")
    sum=$(sha256sum "$work/app/data/f$i.dat" | cut -d' ' -f1)
    printf '[file%d]\nurl=%s/f%d.dat\ndescr=Component %d\ntargetdir={APP}\\data\nlocalversion={APP}\\data\\f%d.dat\nnewsize=%d\nfilesize=%d\nsha256=%s\n' \
      "$i" "$base" "$i" "$i" "$i" "$size" "$size" "$sum"
  done
} > "$work/server/quilvo.inf"
control=$(stat -c %s "$work/server/quilvo.inf")

run_checks() {
  for _ in $(seq 1 "$checks"); do
    HOME="$work/home" XDG_STATE_HOME="$work/home/state" TMPDIR="$work/tmp" \
      "$build/src/cli/quilvo-update" --check --quiet --app-dir "$work/app" "$base/quilvo.inf" \
      >/dev/null 2>&1 || true
  done
}

: > "$work/nginx/access.log"
t0=$(date +%s.%N)
run_checks
t1=$(date +%s.%N)
sent=$(awk '$1 == "/quilvo.inf" { s += $3 } END { print s + 0 }' "$work/nginx/access.log")
answers=$(awk '$1 == "/quilvo.inf" { print $2 }' "$work/nginx/access.log" | sort | uniq -c | tr '\n' ' ')

t2=$(date +%s.%N)
for _ in $(seq 1 "$checks"); do curl -s -o /dev/null "$base/quilvo.inf"; done
t3=$(date +%s.%N)

awk -v sent="$sent" -v n="$checks" -v size="$control" -v answers="$answers" \
    -v q="$t1" -v q0="$t0" -v c="$t3" -v c0="$t2" 'BEGIN {
  printf "%d no-op checks of a %d-byte control file (%s): the server sent %d bytes, ratio %.3f (target <= 0.1)\n",
         n, size, answers, sent, sent / (n * size)
  printf "one check %.1f ms, curl fetching the control file %.1f ms, ratio %.2f (target <= 1.2)\n",
         (q - q0) * 1000 / n, (c - c0) * 1000 / n, (q - q0) / (c - c0) }'
