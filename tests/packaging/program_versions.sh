#!/bin/sh
# program_versions.sh VERSION PROGRAM...: each program prints "<its name> VERSION" (and maybe
# more after it) for --version and exits 0. No display is reachable, and the Qt platform is
# one that needs a display: a program that starts its windows' toolkit for --version fails.
set -u
version=$1
shift
status=0
for program in "$@"; do
  name=$(basename "$program")
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$program" --version 2>&1)
  rc=$?
  case "$out" in
    "$name $version"|"$name $version "*) ;;
    *) echo "FAIL $name --version printed: $out"; status=1 ;;
  esac
  if [ "$rc" -ne 0 ]; then
    echo "FAIL $name --version exited $rc"
    status=1
  fi
  [ "$status" -eq 0 ] && echo "ok   $out"
done
exit $status
