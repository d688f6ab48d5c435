#!/usr/bin/env bash
# Makes the seed corpus of the version-block fuzzer (fuzz/corpus/version_resource) with the
# real tools: the Windows cross toolchain's resource compiler and linker for PE files, objcopy for ELF objects, and
# our own block writer (build it first: cmake --build build --target quilvo_version_block).
#   tools/make_version_seeds.sh [build-folder]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
out="$here/fuzz/corpus/version_resource"
data="$here/tests/data/version"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

x86_64-w64-mingw32-windres "$data/library.rc" -o "$work/library.o"
x86_64-w64-mingw32-ld --dll -e 0 -o "$out/pe32plus-library.dll" "$work/library.o"
x86_64-w64-mingw32-objcopy -O pei-i386 "$out/pe32plus-library.dll" "$out/pe32-library.dll"
x86_64-w64-mingw32-windres "$data/noversion.rc" -o "$work/noversion.o"
x86_64-w64-mingw32-ld --dll -e 0 -o "$out/pe-no-version.dll" "$work/noversion.o"

"$build/tools/stamp_version/quilvo_version_block" "$work/block.bin" 2 4 2 0 Quilvo seed
cp "$work/block.bin" "$out/bare-block.bin"
for fmt in elf32-i386 elf64-x86-64 elf64-big; do
  (cd "$work" && objcopy -I binary -O "$fmt" --rename-section .data=.quilvo_version \
    block.bin "$out/$fmt.o")
done
# A PE image cut inside its resource section.
head -c 1200 "$out/pe32-library.dll" > "$out/pe32-truncated.dll"
