#!/bin/sh
# installed_example.sh BUILD SOURCE CMAKE GENERATOR: installs BUILD into a staging prefix,
# checks what went where, and builds the example program against the installed package only
# (the source tree's headers are out of its reach: it is given the staging prefix, nothing
# else).
set -eu
build=$1 source=$2 cmake=$3 generator=$4
examples=$source/examples
work=$(mktemp -d "${TMPDIR:-/tmp}/quilvo-installed-XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/stage

"$cmake" --install "$build" --prefix "$stage" >"$work/install.log" 2>&1 || {
  cat "$work/install.log"; exit 1; }

fail() { echo "FAIL $*"; exit 1; }
for program in Quilvo2.exe quilvo-update quilvo-publish patcher.exe; do
  [ -x "$stage/bin/$program" ] || fail "bin/$program not installed"
done
# The restart helper travels inside the engine; it is never a file of its own.
[ -z "$(find "$stage" -name 'wusetup*')" ] || fail "wusetup installed as a file"
for file in share/man/man1/quilvo-update.1.gz share/man/man1/quilvo-publish.1.gz \
            share/applications/br.com.quilvo.quilvo2.desktop \
            share/metainfo/br.com.quilvo.quilvo2.metainfo.xml \
            share/icons/hicolor/scalable/apps/quilvo.svg \
            share/icons/hicolor/48x48/apps/quilvo.png \
            include/quilvo/engine/dizuvoded.h include/quilvo/ui_qt/qt_ui_services.h; do
  [ -f "$stage/$file" ] || fail "$file not installed"
done
config=$(find "$stage" -name QuilvoConfig.cmake)
[ -n "$config" ] || fail "QuilvoConfig.cmake not installed"
# Relocatable: nothing of the build or source folders in the installed package files.
if grep -l -e "$build" -e "$source" "$(dirname "$config")"/*.cmake; then
  fail "the installed CMake package names the build or source folder"
fi

"$cmake" -S "$examples" -B "$work/example" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$stage" >"$work/configure.log" 2>&1 || {
  cat "$work/configure.log"; fail "the example does not configure"; }
nice -n 10 "$cmake" --build "$work/example" -j 2 >"$work/build.log" 2>&1 || {
  cat "$work/build.log"; fail "the example does not build"; }
[ -x "$work/example/embed_updater" ] || fail "no embed_updater"
echo "ok   installed into $stage and built the example against it"
