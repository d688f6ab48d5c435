#!/usr/bin/env bash
# Builds one program at two commits the same way, for bench/bench_patch.sh: the same source
# folder, the same build folder and the same configuration, so that the two differ only by
# what the commits changed (a build path or a build type of its own would shift every address
# and string after it, and the patch would measure that instead).
#
#   bench/build_program_pair.sh SRC_DIR OUT_DIR [OLD_REV] [NEW_REV] [TARGET] [PROGRAM]
#
# OLD_REV (default HEAD~2) is exported into SRC_DIR with `git archive` and TARGET (default
# quilvo_host_program) built in SRC_DIR/build (RelWithDebInfo, no tests or benchmarks); PROGRAM
# (default src/host/Quilvo2.exe) is copied to OUT_DIR/old/PROGRAM. Then only the files that
# NEW_REV (default HEAD) changed are written over the tree, the build is brought up to date and
# the program copied to OUT_DIR/new/PROGRAM. A step whose copy exists already is skipped. Then:
#   bench/bench_patch.sh build OUT_DIR/old PROGRAM OUT_DIR/new
# Long (a build of its own): run it in the background.
set -euo pipefail
src=$1
out=$2
old_rev=${3:-HEAD~2}
new_rev=${4:-HEAD}
target=${5:-quilvo_host_program}
program=${6:-src/host/Quilvo2.exe}
repo=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-2}

build() {
  nice -n 10 cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILVO_BUILD_TESTS=OFF -DQUILVO_BUILD_BENCH=OFF >/dev/null
  nice -n 10 cmake --build "$src/build" -j "$jobs" --target "$target"
}

if [ ! -f "$out/old/$program" ]; then
  rm -rf "$src"
  mkdir -p "$src"
  git -C "$repo" archive "$old_rev" | tar -x -C "$src"
  build
  mkdir -p "$(dirname "$out/old/$program")"
  cp "$src/build/$program" "$out/old/$program"
fi

if [ ! -f "$out/new/$program" ]; then
  # Files deleted by the new commit go; changed and added ones are written over.
  git -C "$repo" diff --name-only --diff-filter=D "$old_rev" "$new_rev" |
    while read -r f; do rm -f "$src/$f"; done
  changed=$(git -C "$repo" diff --name-only --diff-filter=d "$old_rev" "$new_rev")
  if [ -n "$changed" ]; then
    # -m: files dated now, not at the commit, so that the build sees them change.
    # shellcheck disable=SC2086
    git -C "$repo" archive "$new_rev" -- $changed | tar -x -m -C "$src"
  fi
  build
  mkdir -p "$(dirname "$out/new/$program")"
  cp "$src/build/$program" "$out/new/$program"
fi
echo "old: $out/old/$program ($old_rev), new: $out/new/$program ($new_rev)"
