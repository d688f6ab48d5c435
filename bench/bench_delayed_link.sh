#!/usr/bin/env bash
# Updates over a link with latency: nginx on loopback behind bench/delay_proxy.py, which adds
# DELAY_MS (default 20) each way to every chunk.
#
# 1. FILES files (default 200) totalling SIZE_MIB MiB (default 200): quilvo-update one file
#    after another and with --parallel 4, against curl fetching the same files one after
#    another on one connection and with --parallel --parallel-max 4. Both sides are durable:
#    quilvo-update runs all or nothing (--atomic), where its files are flushed once at the end,
#    and curl's files are flushed with one `sync -f` of their folder, inside the time. Ratios:
#    quilvo-update --parallel 4 : curl --parallel (target <= 1.05) and : curl one by one
#    (target <= 0.4).
# 2. A BIG_MIB MiB file (default 256) whose first transfer the proxy cuts at 90%: the first
#    quilvo-update run fails, the second is the retry. Prints what the server sent for the file
#    on the retry (nginx's $bytes_sent, head included) against the file's size (target <= 0.11).
#
# Usage: bench/bench_delayed_link.sh BUILD_DIR [FILES] [SIZE_MIB] [BIG_MIB]
#   ROUNDS (default 2): rounds of part 1, the best of each side is kept.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
files=${2:-200}
size_mib=${3:-200}
big_mib=${4:-256}
rounds=${ROUNDS:-2}
delay_ms=${DELAY_MS:-20}
here=$(cd "$(dirname "$0")" && pwd)
update="$build/src/cli/quilvo-update"
[ -x "$update" ] || { echo "build $update first (make build)" >&2; exit 1; }

work=$(mktemp -d /tmp/quilvo-bench-delayed-XXXXXX)
. "$here/../scripts/lib/loopback-nginx.sh"
proxy_pid=
stop_proxy() {
  if [ -n "$proxy_pid" ]; then
    kill "$proxy_pid" 2>/dev/null || true
    wait "$proxy_pid" 2>/dev/null || true
    proxy_pid=
  fi
}
cleanup() {
  stop_proxy
  loopback_nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT
chmod 0755 "$work"  # keep it readable for nginx workers of any user
mkdir -p "$work/server" "$work/install" "$work/curl" "$work/state"
# Journals and kept files of the runs stay in the work folder.
export XDG_STATE_HOME="$work/state"

# start_proxy [ARGS...]: the delaying proxy in front of nginx; sets PROXY_PORT.
start_proxy() {
  stop_proxy
  rm -f "$work/proxy.port"
  python3 "$here/delay_proxy.py" --target "127.0.0.1:$NGINX_PORT" --delay-ms "$delay_ms" \
    --log "$work/proxy.log" "$@" >"$work/proxy.port" &
  proxy_pid=$!
  local _
  for _ in $(seq 1 100); do
    [ -s "$work/proxy.port" ] && break
    sleep 0.05
  done
  PROXY_PORT=$(head -n1 "$work/proxy.port")
  [ -n "$PROXY_PORT" ] || { echo "the delaying proxy did not start" >&2; exit 1; }
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

loopback_nginx_start "$work/server" "$work/nginx" "$work/access.log" requests
start_proxy
base="http://127.0.0.1:$PROXY_PORT"

# ---- 1. many files ---------------------------------------------------------------------------
per_file_kib=$(( size_mib * 1024 / files ))
{
  printf '[update]\nunconditional=1\n[files]\ncount=%d\n' "$files"
  for i in $(seq 1 "$files"); do
    head -c "$((per_file_kib * 1024))" /dev/urandom > "$work/server/f$i.dat"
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

# run_update LOG [OPTIONS...]: one quilvo-update run of the many files; prints its seconds.
run_update() {
  local log=$1
  shift
  fresh_install
  local t0 t1
  t0=$(now)
  "$update" --yes --atomic "$@" --app-dir "$work/install" "$base/quilvo.inf" >"$log" 2>&1 ||
    { cat "$log" >&2; exit 1; }
  t1=$(now)
  cmp -s "$work/server/f$files.dat" "$work/install/data/f$files.dat" ||
    { echo "update incomplete" >&2; exit 1; }
  elapsed "$t0" "$t1"
}

# run_curl [OPTIONS...]: curl fetching every file, then one flush of their folder.
run_curl() {
  rm -rf "$work/curl"/*
  local t0 t1
  t0=$(now)
  (cd "$work/curl" && curl -sf --no-progress-meter "$@" --remote-name-all "${urls[@]}" && sync -f .)
  t1=$(now)
  cmp -s "$work/server/f$files.dat" "$work/curl/f$files.dat" ||
    { echo "curl incomplete" >&2; exit 1; }
  elapsed "$t0" "$t1"
}

parallel_ok=0
if "$update" --parallel 4 --help >/dev/null 2>&1; then parallel_ok=1; fi

best_curl=
best_curl_par=
best_seq=
best_par=
for _ in $(seq 1 "$rounds"); do
  t=$(run_curl)
  best_curl=$(min "$best_curl" "$t")
  t=$(run_curl --parallel --parallel-max 4)
  best_curl_par=$(min "$best_curl_par" "$t")
  t=$(run_update "$work/update.log")
  best_seq=$(min "$best_seq" "$t")
  if [ "$parallel_ok" = 1 ]; then
    t=$(run_update "$work/update-par.log" --parallel 4)
    best_par=$(min "$best_par" "$t")
  fi
done

printf '%d files, %d MiB over a link of %s ms each way (best of %d; all durable: quilvo-update --atomic, curl + sync -f):\n' \
  "$files" "$size_mib" "$delay_ms" "$rounds"
printf '  curl one by one %.2f s, curl --parallel-max 4 %.2f s, quilvo-update one by one %.2f s (ratio to curl one by one %.2f)\n' \
  "$best_curl" "$best_curl_par" "$best_seq" "$(awk -v a="$best_seq" -v b="$best_curl" 'BEGIN { print a / b }')"
if [ "$parallel_ok" = 1 ]; then
  awk -v p="$best_par" -v cp="$best_curl_par" -v c="$best_curl" 'BEGIN {
    printf "  quilvo-update --parallel 4 %.2f s: ratio to curl --parallel %.2f (target <= 1.05), to curl one by one %.2f (target <= 0.4)\n",
           p, p / cp, p / c }'
else
  echo "  quilvo-update --parallel 4: refused by this build (no --parallel option): ratios not measured"
fi

# ---- 2. a cut and the retry ------------------------------------------------------------------
big_bytes=$((big_mib * 1024 * 1024))
head -c "$big_bytes" /dev/urandom > "$work/server/big.bin"
cut_at=$((big_bytes * 9 / 10))
start_proxy --cut-path /big.bin --cut-after "$cut_at"
base="http://127.0.0.1:$PROXY_PORT"
printf '[update]\nunconditional=1\n[files]\ncount=1\n[file1]\nurl=%s/big.bin\nlocalversion={APP}\\big.bin\nnewsize=%d\ntargetdir={APP}\n' \
  "$base" "$big_bytes" > "$work/server/big.inf"
rm -rf "$work/install" "$work/state"/*
mkdir -p "$work/install"
printf 'old\n' > "$work/install/big.bin"
if "$update" --yes --app-dir "$work/install" "$base/big.inf" >"$work/cut.log" 2>&1; then
  echo "the first run was not cut (it reported success):" >&2
  tail -n 5 "$work/cut.log" >&2
  exit 1
fi
grep -q ' cut$' "$work/proxy.log" || { echo "the proxy cut nothing" >&2; exit 1; }
# Let the server log the cut request before the retry's lines are counted.
sleep 1
seen=$(wc -l < "$work/access.log")
"$update" --yes --app-dir "$work/install" "$base/big.inf" >"$work/retry.log" 2>&1 ||
  { cat "$work/retry.log" >&2; exit 1; }
cmp -s "$work/server/big.bin" "$work/install/big.bin" || { echo "retry incomplete" >&2; exit 1; }
stop_proxy
sleep 0.5
retry_bytes=$(tail -n +"$((seen + 1))" "$work/access.log" |
  awk '$1 == "/big.bin" { s += $3 } END { print s + 0 }')
awk -v r="$retry_bytes" -v n="$big_bytes" -v m="$big_mib" 'BEGIN {
  printf "%d MiB file cut at 90%%, then the retry: the server sent %d bytes for it, ratio %.3f of the file (target <= 0.11)\n",
         m, r, r / n }'
