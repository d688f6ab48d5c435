#!/bin/sh
# run_privileged.sh net|mount PROGRAM [ARGS...]
#
# Runs one test program that needs root's powers in namespaces of its own, so that `make test`
# passes for a normal user and never touches the machine's own network or mounts:
#   net    a network namespace with only its loopback, brought up here: the test may bind
#          127.0.0.1:80 without meeting whatever the machine itself serves on port 80;
#   mount  a mount namespace: the test may mount a tmpfs, and no mount outlives the test.
# A normal user is root inside a user namespace of its own (unshare -r). Where the kernel
# refuses that, the test is skipped: exit 77, ctest's SKIP_RETURN_CODE. Root whose kernel
# refuses even the plain namespace runs the program as it is.
set -eu

kind=$1
shift
case $kind in
  net) flags=n ;;
  mount) flags=m ;;
  *)
    echo "run_privileged.sh: unknown kind '$kind' (net or mount)" >&2
    exit 2
    ;;
esac
if [ "$(id -u)" -ne 0 ]; then flags="r$flags"; fi
flags=-$flags
PATH=$PATH:/usr/sbin:/sbin

if ! why=$(unshare "$flags" true 2>&1); then
  if [ "$(id -u)" -eq 0 ]; then exec "$@"; fi
  echo "SKIPPED: this test needs root's powers, and the kernel refuses a user namespace" \
       "(unshare $flags: $why)" >&2
  exit 77
fi

if [ "$kind" = net ]; then
  exec unshare "$flags" sh -c 'ip link set lo up && exec "$@"' run_privileged "$@"
fi
exec unshare "$flags" "$@"
