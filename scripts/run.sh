#!/usr/bin/env bash
# Installs the dependencies, builds the application when needed and starts it.
#   build/   the same build folder as scripts/test.sh
# Without a display (no DISPLAY or WAYLAND_DISPLAY) the window opens on a
# virtual X server of its own (scripts/xvfb.sh), which is enough to check
# that the program starts; the server ends with the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD=${QUILLMOSS_BUILD_DIR:-build}
if [[ ! -f "$BUILD/CMakeCache.txt" ]]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" -j "$(nproc)" --target quillmoss

APP="$BUILD/src/app/quillmoss"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display found; starting Quillmoss on a virtual X server" >&2
  source scripts/xvfb.sh
  trap stop_xvfb EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  start_xvfb
  status=0
  "$APP" "$@" || status=$?
  exit $status
fi
exec "$APP" "$@"
