#!/usr/bin/env bash
# A patch between two builds of a program (by default Quilvo2.exe of PREVIOUS_BUILD_DIR and of
# NEW_BUILD_DIR, itself BUILD_DIR unless given), as quilvo-publish makes it: its size against
# zstd -19 of the whole new program (goal <= 0.2), and the time patcher.exe takes to apply it
# against copying the whole new program. Both programs are stripped first, as an installed one
# is. For a fair figure the two must be built alike, from the same source and build folders,
# two commits apart: bench/build_program_pair.sh makes such a pair. The tools (quilvo-publish,
# patcher.exe) come from BUILD_DIR.
#
# Also printed, for comparison: what zstd's own --patch-from makes of the same pair with a long
# window, at -19 and at --ultra -22, the patch of the programs stripped of everything
# (strip --strip-all) rather than of debug and unneeded symbols only, and, for a program that
# carries the compressed restart helper, the patch with that image blanked in both: a helper
# that changed at all is a new compressed blob, which no patch can shrink.
#
# Usage: bench/bench_patch.sh BUILD_DIR PREVIOUS_BUILD_DIR [PROGRAM] [NEW_BUILD_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
previous=$(cd "$2" && pwd)
program=${3:-src/host/Quilvo2.exe}
newbuild=$(cd "${4:-$build}" && pwd)
work=$(mktemp -d /tmp/quilvo-bench-patch-XXXXXX)
trap 'rm -rf "$work"' EXIT
objcopy --strip-debug --strip-unneeded "$previous/$program" "$work/old"
objcopy --strip-debug --strip-unneeded "$newbuild/$program" "$work/new"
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

# The same pair through zstd's command line, and stripped of everything.
window=$(awk -v n="$(stat -c %s "$work/new")" 'BEGIN { w = 10; while (2 ^ w < 2 * n) w++; print w }')
zstd -q -19 --long="$window" --patch-from="$work/old" "$work/new" -o "$work/z19.pat"
zstd -q --ultra -22 --long="$window" --patch-from="$work/old" "$work/new" -o "$work/z22.pat"
strip --strip-all -o "$work/old.all" "$work/old"
strip --strip-all -o "$work/new.all" "$work/new"
zstd -q -19 --long="$window" --patch-from="$work/old.all" "$work/new.all" -o "$work/all.pat"
zstd -q -19 "$work/new.all" -o "$work/new.all.zst"
awk -v a="$(stat -c %s "$work/z19.pat")" -v b="$(stat -c %s "$work/z22.pat")" \
    -v c="$(stat -c %s "$work/all.pat")" -v d="$(stat -c %s "$work/new.all.zst")" -v w="$whole" 'BEGIN {
  printf "zstd --patch-from --long: -19 %d bytes (ratio %.3f), --ultra -22 %d bytes (ratio %.3f)\n",
         a, a / w, b, b / w
  printf "stripped of everything: patch %d bytes, zstd -19 of the whole %d bytes, ratio %.3f\n",
         c, d, c / d }'

# The same pair with the embedded helper image blanked (zeros in place, sizes kept).
blank_helper() {
  python3 - "$1" "$2" <<'PY'
import re, subprocess, sys
src, dst = sys.argv[1], sys.argv[2]
syms = {}
for line in subprocess.run(["nm", src], capture_output=True, text=True).stdout.splitlines():
    f = line.split()
    if len(f) == 3:
        syms[f[2]] = int(f[0], 16)
b, e = syms.get("quilvo_helper_image_begin"), syms.get("quilvo_helper_image_end")
if b is None or e is None:
    sys.exit(1)
data = bytearray(open(src, "rb").read())
for line in subprocess.run(["readelf", "-SW", src], capture_output=True, text=True).stdout.splitlines():
    m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+([0-9a-f]+)", line)
    if not m or m.group(2) == "NOBITS":
        continue
    addr, off, size = (int(x, 16) for x in m.groups()[2:])
    if addr and addr <= b < addr + size:
        data[off + b - addr:off + e - addr] = bytes(e - b)
open(dst, "wb").write(data)
PY
}
if blank_helper "$previous/$program" "$work/old.blank" && blank_helper "$newbuild/$program" "$work/new.blank"; then
  objcopy --strip-debug --strip-unneeded "$work/old.blank"
  objcopy --strip-debug --strip-unneeded "$work/new.blank"
  zstd -q -19 --long="$window" --patch-from="$work/old.blank" "$work/new.blank" -o "$work/blank.pat"
  zstd -q -19 "$work/new.blank" -o "$work/new.blank.zst"
  cmp -s "$work/old" "$work/old.blank" && echo "(the helper image was not found)"
  awk -v p="$(stat -c %s "$work/blank.pat")" -v w="$(stat -c %s "$work/new.blank.zst")" 'BEGIN {
    printf "without the embedded restart helper image: patch %d bytes, zstd -19 of the whole %d bytes, ratio %.3f\n",
           p, w, p / w }'
fi
