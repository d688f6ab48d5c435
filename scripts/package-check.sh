#!/usr/bin/env bash
# package-check.sh BUILD: checks the Debian packages that `make package` left in
# BUILD/packages: lintian (its overrides, each with its reason, are in packaging/debian),
# then an installation with dpkg into a throwaway root (its own admin folder, so the
# machine's package database is never touched), where the installed programs must run and
# print the project's version (the tray program off screen) and be stripped, with their
# debugging information in the dbgsym package; then a purge, after which nothing of the
# packages may be left. Prints the sizes of the packages and of the installed programs.
# Runs as root, or as a normal user inside a user namespace of its own (unshare).
set -euo pipefail

build=$(cd "${1:?usage: package-check.sh BUILD}" && pwd)
if [ "$(id -u)" -ne 0 ] && [ -z "${QUILVO_IN_NAMESPACE:-}" ]; then
  exec env QUILVO_IN_NAMESPACE=1 unshare --map-root-user bash "$0" "$@"
fi

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
shopt -s nullglob
debs=("$build"/packages/quilvo_"$version"_*.deb "$build"/packages/quilvo-dev_"$version"_*.deb)
dbgsym=("$build"/packages/quilvo-dbgsym_"$version"_*.ddeb "$build"/packages/quilvo-dbgsym_"$version"_*.deb)
[ ${#debs[@]} -eq 2 ] || { echo "package-check: quilvo and quilvo-dev $version not in $build/packages"; exit 1; }
[ ${#dbgsym[@]} -ge 1 ] || { echo "package-check: no quilvo-dbgsym $version in $build/packages"; exit 1; }

fail() { echo "package-check: FAIL $*"; exit 1; }
started=$(date +%s)

echo "== lintian"
lintian --fail-on error,warning "${debs[@]}" \
  || fail "lintian found problems in ${debs[*]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/quilvo-package-check-XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
# The throwaway root holds only these packages: what they depend on is the machine's (the
# programs run with the machine's libraries), so dependencies are not asked for here.
dpkg_root=(dpkg --root="$root" --log="$work/dpkg.log" --force-depends --force-not-root)

echo "== dpkg -i into $root"
"${dpkg_root[@]}" -i "${debs[@]}" "${dbgsym[0]}" >"$work/install.log" 2>&1 \
  || { cat "$work/install.log"; fail "dpkg -i"; }

echo "== the installed programs"
for program in Quilvo2.exe quilvo-update quilvo-publish patcher.exe; do
  path=$root/usr/bin/$program
  [ -x "$path" ] || fail "/usr/bin/$program not installed"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$path" --version 2>&1) \
    || fail "$program --version: $out"
  case "$out" in "$program $version"|"$program $version "*) ;; *) fail "$program --version: $out" ;; esac
  # Stripped: no symbol table, no debugging sections; the version block stays.
  sections=$(readelf -S -W "$path")
  ! grep -q -e '\.debug_' -e '\.symtab' <<<"$sections" || fail "$program is not stripped"
  grep -q '\.quilvo_version' <<<"$sections" || fail "$program lost its version block"
  # Its debugging information is in the dbgsym package, under its build id.
  id=$(readelf -n "$path" | sed -n 's/.*Build ID: *//p')
  debug=$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  [ -n "$id" ] && [ -f "$debug" ] || fail "no debugging information for $program ($debug)"
  printf '  %-16s %9d bytes   %s\n' "$program" "$(stat -c %s "$path")" "$out"
done
[ -z "$(find "$root" -name 'wusetup*')" ] || fail "the restart helper is installed as a file"

echo "== dpkg -P"
"${dpkg_root[@]}" -P quilvo-dbgsym quilvo-dev quilvo >"$work/remove.log" 2>&1 \
  || { cat "$work/remove.log"; fail "dpkg -P"; }
left=$(cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' \
         -not -path './var/lib/dpkg' -not -path './var/lib/dpkg/*')
[ -z "$left" ] || fail "left after the purge: $left"
left=$(cd "$root/var/lib/dpkg/info" && find . -mindepth 1 -name 'quilvo*')
[ -z "$left" ] || fail "dpkg still lists: $left"

echo "== sizes"
for deb in "${debs[@]}" "${dbgsym[@]}"; do
  printf '  %-40s %9d bytes\n' "$(basename "$deb")" "$(stat -c %s "$deb")"
done
echo "package-check: ok in $(( $(date +%s) - started )) s"
