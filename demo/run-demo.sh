#!/usr/bin/env bash
# The demo: reads the worked example's control file the way the engine does and prints what
# the engine finds in it.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
"$build/demo/quilvo_demo_read" "$here/worked-example/quilvo.inf"
