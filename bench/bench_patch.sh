#!/usr/bin/env bash
# A patch between two builds of a program (by default Quilvo2.exe of this build and of the
# build in PREVIOUS_BUILD_DIR, e.g. a clone two commits back), as quilvo-publish makes it:
# its size against zstd -19 of the whole new program (goal <= 0.2), and the time patcher.exe
# takes to apply it against copying the whole new program. Both programs are stripped first,
# as an installed one is.
#
# Usage: bench/bench_patch.sh BUILD_DIR PREVIOUS_BUILD_DIR [PROGRAM]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
previous=$(cd "$2" && pwd)
program=${3:-src/host/Quilvo2.exe}
work=$(mktemp -d /tmp/quilvo-bench-patch-XXXXXX)
trap 'rm -rf "$work"' EXIT
objcopy --strip-debug --strip-unneeded "$previous/$program" "$work/old"
objcopy --strip-debug --strip-unneeded "$build/$program" "$work/new"
cmp -s "$work/old" "$work/new" && { echo "the two programs are the same" >&2; exit 1; }

# The patch as quilvo-publish writes it: a release with the new program, --previous the old.
mkdir -p "$work/from" "$work/prev"
cp "$work/new" "$work/from/prog"
cp "$work/old" "$work/prev/prog"
printf '[update]\n[files]\ncount=1\n[file1]\nurl=prog\ntargetdir={APP}\n' > "$work/skeleton.inf"
"$build/src/publish/quilvo-publish" build "$work/skeleton.inf" "$work/from" "$work/out" \
  --previous "$work/prev" >/dev/null
zstd -q -19 "$work/new" -o "$work/new.zst"
patch_size=$(stat -c %s "$work/out/prog.PAT")
whole=$(stat -c %s "$work/new.zst")

best_apply=999999
best_copy=999999
for round in 1 2 3 4 5; do
  cp "$work/old" "$work/target"
  t0=$(date +%s.%N)
  "$build/src/patcher/patcher.exe" "$work/out/prog.PAT" "$work/target"
  t1=$(date +%s.%N)
  cmp -s "$work/target" "$work/new" || { echo "the patched program differs" >&2; exit 1; }
  rm -f "$work/copy"
  t2=$(date +%s.%N)
  cp "$work/new" "$work/copy" && sync "$work/copy"
  t3=$(date +%s.%N)
  best_apply=$(awk -v a="$t0" -v b="$t1" -v m="$best_apply" 'BEGIN { d = b - a; print (d < m ? d : m) }')
  best_copy=$(awk -v a="$t2" -v b="$t3" -v m="$best_copy" 'BEGIN { d = b - a; print (d < m ? d : m) }')
done
awk -v p="$patch_size" -v w="$whole" -v n="$(stat -c %s "$work/new")" -v a="$best_apply" \
    -v c="$best_copy" 'BEGIN {
  printf "patch %d bytes, zstd -19 of the whole %d-byte program %d bytes: ratio %.3f (target <= 0.2)\n",
         p, n, w, p / w
  printf "applying it %.1f ms, copying the whole program (flushed) %.1f ms, ratio %.2f\n",
         a * 1000, c * 1000, a / c }'
